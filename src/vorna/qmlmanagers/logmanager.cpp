/*
 * Reads log.txt from the working directory as UTF-8 and turns every line end into "\n". getLogText
 * returns that text, and getLogModel splits it into table rows. Each row leaves time and type
 * empty and holds one whole line in the message column.
 */
#include "logmanager.h"

#include "logtablemodel.h"

#include <QFile>

#include <vector>

namespace vorna::managers {

namespace {

const QString LOG_FILE_NAME = QStringLiteral("log.txt");

QString read_log_text() {
    QFile file(LOG_FILE_NAME);  // relative: the working directory's
    // A missing or unreadable file yields "", which makes a model with no rows.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // "\r\n" is replaced before a lone "\r", so "a\r\nb" gives one line break and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

}  // namespace

LogManager::LogManager(QObject* parent) : QObject(parent) {}

QString LogManager::getLogText() const {
    return read_log_text();
}

QAbstractTableModel* LogManager::getLogModel() {
    // deleteLater lets QML finish with the old model first; if it is already gone, the QPointer
    // reads null.
    if (table_model_ != nullptr) {
        table_model_->deleteLater();
    }
    const QString text = read_log_text();
    std::vector<logview::TableModel::Row> rows;
    qsizetype start = 0;
    // "a\nb" gives the rows "a\n" and "b"; a final "\n" adds no empty row, because start then
    // equals the text's size.
    while (start < text.size()) {
        const qsizetype end = text.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        // Lines stay whole, with their line end: the message column shows them as written.
        rows.push_back({QString(), QString(), text.mid(start, next - start)});
        start = next;
    }
    // Owned by the manager, so the model is also deleted along with it.
    table_model_ = new logview::TableModel(std::move(rows), this);
    return table_model_;
}

}  // namespace vorna::managers
