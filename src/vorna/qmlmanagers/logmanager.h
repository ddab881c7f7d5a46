#pragma once

#include <QAbstractTableModel>
#include <QObject>
#include <QPointer>
#include <QString>

namespace vorna::managers {

namespace logview {
class TableModel;
}

// Shows "log.txt" of the working directory, as one text or as a table with
// one row per line; the file is read anew on every call.
class LogManager : public QObject {
    Q_OBJECT

public:
    explicit LogManager(QObject* parent = nullptr);

public slots:
    // The whole file with every line end as "\n"; "" when there is no file.
    QString getLogText() const;
    // A new model of the file's lines; the previous one is deleted once
    // control returns to the event loop.
    QAbstractTableModel* getLogModel();

private:
    QPointer<logview::TableModel> table_model_;
};

}  // namespace vorna::managers
