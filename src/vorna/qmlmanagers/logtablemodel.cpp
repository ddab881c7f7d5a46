/*
 * Answers a table view from a fixed vector of three-string rows. The row count comes from the
 * vector and the column count from header_names. headerData and data answer only DisplayRole
 * within range and give an invalid QVariant for anything else.
 */
#include "logtablemodel.h"

#include <utility>

namespace vorna::managers::logview {

TableModel::TableModel(std::vector<Row> rows, QObject* parent)
    : QAbstractTableModel(parent), table_data_(std::move(rows)) {}

int TableModel::rowCount(const QModelIndex& /*parent*/) const {
    return static_cast<int>(table_data_.size());
}

int TableModel::columnCount(const QModelIndex& /*parent*/) const {
    return static_cast<int>(header_names.size());
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers are named; rows have no header text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= header_names.size()) {
        return {};
    }
    return header_names.at(section);
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 ||
        index.row() >= rowCount() || index.column() < 0 || index.column() >= columnCount()) {
        return {};
    }
    return table_data_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

}  // namespace vorna::managers::logview
