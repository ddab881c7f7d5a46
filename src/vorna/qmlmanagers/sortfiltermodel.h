#pragma once

#include <vorna/store/fileinfo.h>

#include <QDate>
#include <QSortFilterProxyModel>
#include <QString>

#include <optional>
#include <utility>

namespace vorna::managers::datatable {

using store::FileInfo;
using store::record_date;
using store::record_type_serial;
using store::TypeSerial;

// The table as the UI shows it: filtered by date and locomotive, sorted by
// the source's sort values (rows without one last in ascending order).
class SortFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit SortFilterModel(QObject* parent = nullptr);

    // An invalid date keeps only the rows without a date-time.
    void set_date_filter(std::optional<QDate> date);
    void set_type_serial_filter(std::optional<TypeSerial> type_serial);
    // Removes both filters with a single re-filtering.
    void clear_filters();

    const std::optional<QDate>& date_filter() const { return date_filter_; }
    const std::optional<TypeSerial>& type_serial_filter() const { return type_serial_filter_; }

    // The path of the file behind a row of this model.
    Q_INVOKABLE QVariant getPath(const QModelIndex& index) const;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    std::optional<QDate> date_filter_;
    std::optional<TypeSerial> type_serial_filter_;
};

}  // namespace vorna::managers::datatable
