/*
 * Declares a read-only table model over log rows. Each Row holds time, type and message in
 * header_names' order, and the rows are const, so the table never changes after construction.
 */
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace vorna::managers::logview {

// A log text as a read-only table of (time, type, message) rows, fixed at
// creation.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using Row = std::array<QString, 3>;

    // The column count is taken from this list, so it has to stay as long as Row.
    static inline const QStringList header_names = {QStringLiteral("Время"), QStringLiteral("Тип"),
                                                    QStringLiteral("Сообщение")};

    explicit TableModel(std::vector<Row> rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Const, so the rows are set only through the constructor.
    const std::vector<Row> table_data_;
};

}  // namespace vorna::managers::logview
