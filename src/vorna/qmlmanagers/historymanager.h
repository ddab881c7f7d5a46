#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace vorna::managers {

// The input fields' memory: the last value and the earlier ones of each field,
// kept in the input history file.
class HistoryManager : public QObject {
    Q_OBJECT

public:
    explicit HistoryManager(QObject* parent = nullptr);

public slots:
    // The field's most recent value, or "". A field seen for the first time is
    // registered in the file.
    QString getValue(const QString& field) const;
    // The field's values, the most recent first.
    QVariantList getList(const QString& field) const;
    void addValue(const QString& field, const QString& value);
};

}  // namespace vorna::managers
