#include "pgaddress.h"

#include <QRegularExpression>

namespace vorna::catalog {

bool is_server_address(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://"));
}

QString masked_address(const QString& uri) {
    // "scheme://user:secret@host" and "...?password=secret&..." both carry one.
    static const QRegularExpression in_user_info(
        QStringLiteral("^(postgres(?:ql)?://[^:@/?]*:)([^@/?]*)(@)"));
    static const QRegularExpression in_parameter(QStringLiteral("([?&]password=)[^&]*"));
    QString masked = uri;
    masked.replace(in_user_info, QStringLiteral("\\1***\\3"));
    masked.replace(in_parameter, QStringLiteral("\\1***"));
    return masked;
}

}  // namespace vorna::catalog
