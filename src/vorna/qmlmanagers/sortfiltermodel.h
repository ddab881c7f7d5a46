#pragma once

#include "fileinfo.h"

#include <QDate>
#include <QSortFilterProxyModel>
#include <QString>

#include <optional>
#include <utility>

namespace vorna::managers::datatable {

// A locomotive as the filter knows it: (train type, train number), either of
// which may be absent from a file.
using TypeSerial = std::pair<std::optional<QString>, std::optional<QString>>;

// The collection date of a record; an invalid date when it has no date-time.
QDate record_date(const FileInfo& info);
TypeSerial record_type_serial(const FileInfo& info);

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
