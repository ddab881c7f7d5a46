#include "filenamesafe.h"

namespace vorna {

QString file_name_safe(const QString& text) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe = text;
    for (QChar& c : safe) {
        if (c.category() == QChar::Other_Control || refused.contains(c)) {
            c = u'_';
        }
    }
    return safe;
}

}  // namespace vorna
