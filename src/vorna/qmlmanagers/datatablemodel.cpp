/*
 * Presents FileInfo records as a six-column Qt table. Each cell offers a display value, formatted
 * and with no_info_str for an absent field, and a raw sort value on SORT_ROLE where an absent
 * field is an invalid QVariant; Qt::UserRole carries the whole record and PATH_ROLE its path.
 * reset_data swaps all rows inside one model reset.
 */
#include "datatablemodel.h"

#include <vorna/common/numbertext.h>

#include <utility>

namespace vorna::managers::datatable {
namespace {

// An absent field becomes an invalid QVariant, which display_value shows as no_info_str.
QVariant text_or_none(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

QVariant number_or_none(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

}  // namespace

TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent) {}

int TableModel::rowCount(const QModelIndex& /*parent*/) const {
    return static_cast<int>(file_info_list.size());
}

int TableModel::columnCount(const QModelIndex& /*parent*/) const {
    return COLUMN_COUNT;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= COLUMN_COUNT) {
        return {};
    }
    return header_names[section];
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // An index of another model, such as the proxy, is refused, so callers must map it to the
    // source first.
    if (!index.isValid() || index.model() != this || index.row() >= rowCount() ||
        index.column() >= COLUMN_COUNT) {
        return {};
    }
    const FileInfo& info = file_info_list[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return display_value(info, index.column());
        case SORT_ROLE:
            return sort_value(info, index.column());
        case Qt::UserRole:
            return QVariant::fromValue(info);
        case PATH_ROLE:
            return info.path;
        default:
            return {};
    }
}

// Date, mileage and load get their own formatting; the other columns show their sort value.
QVariant TableModel::display_value(const FileInfo& info, int column) {
    QVariant value;
    switch (column) {
        case 0:
            if (info.date_time) {
                // Date and time are shown on two lines.
                value = info.date_time->toString(QStringLiteral("dd.MM.yyyy\nHH:mm:ss"));
            }
            break;
        case 3:
            if (info.mileage) {
                value = QString::fromStdString(number_text(*info.mileage));
            }
            break;
        case 5:
            if (info.load_level) {
                value = QString::fromStdString(number_text(*info.load_level));
            }
            break;
        default:
            value = sort_value(info, column);
            break;
    }
    return value.isValid() ? value : QVariant(no_info_str);
}

QVariant TableModel::sort_value(const FileInfo& info, int column) {
    switch (column) {
        case 0:
            if (!info.date_time) {
                return {};
            }
            // To the second: a stored fraction must not split equal times.
            return info.date_time->addMSecs(-info.date_time->time().msec());
        case 1:
            return text_or_none(info.train_type);
        case 2:
            return text_or_none(info.train_serial);
        case 3:
            return number_or_none(info.mileage);
        case 4:
            return text_or_none(info.work_mode);
        case 5:
            return number_or_none(info.load_level);
        default:
            return {};
    }
}

void TableModel::reset_data(QList<FileInfo> records) {
    // Views drop every index they hold between begin and end, so none outlives the old list.
    beginResetModel();
    file_info_list = std::move(records);
    endResetModel();
}

QVariant TableModel::getPath(const QModelIndex& index) const {
    // Through data, so an invalid or foreign index gives an invalid QVariant.
    return data(index, PATH_ROLE);
}

}  // namespace vorna::managers::datatable
