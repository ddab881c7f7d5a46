/*
 * Sits over a TableModel: it sorts by the source's SORT_ROLE and keeps only rows that pass both
 * optional filters, by date and by type/serial. Each filter setter stores its value and calls
 * invalidateFilter, so filterAcceptsRow runs again over every source row.
 */
#include "sortfiltermodel.h"

#include "datatablemodel.h"

#include <utility>

namespace vorna::managers::datatable {

SortFilterModel::SortFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(TableModel::SORT_ROLE);
}

void SortFilterModel::set_date_filter(std::optional<QDate> date) {
    date_filter_ = std::move(date);
    invalidateFilter();
}

void SortFilterModel::set_type_serial_filter(std::optional<TypeSerial> type_serial) {
    type_serial_filter_ = std::move(type_serial);
    invalidateFilter();
}

void SortFilterModel::clear_filters() {
    date_filter_.reset();
    type_serial_filter_.reset();
    invalidateFilter();
}

QVariant SortFilterModel::getPath(const QModelIndex& index) const {
    const auto* table = qobject_cast<const TableModel*>(sourceModel());
    // The index must come from this proxy, because mapToSource only translates proxy indices.
    // Anything else returns a null variant.
    if (!table || !index.isValid() || index.model() != this) {
        return {};
    }
    return table->getPath(mapToSource(index));
}

bool SortFilterModel::filterAcceptsRow(int source_row, const QModelIndex& /*source_parent*/) const {
    const auto* table = qobject_cast<const TableModel*>(sourceModel());
    // Without a TableModel source, or for a row outside its records, the row is hidden.
    if (!table || source_row < 0 || source_row >= table->records().size()) {
        return false;
    }
    const FileInfo& info = table->records()[source_row];
    // An unset filter accepts every row, and a set one needs an exact match.
    if (date_filter_ && record_date(info) != *date_filter_) {
        return false;
    }
    if (type_serial_filter_ && record_type_serial(info) != *type_serial_filter_) {
        return false;
    }
    return true;
}

}  // namespace vorna::managers::datatable
