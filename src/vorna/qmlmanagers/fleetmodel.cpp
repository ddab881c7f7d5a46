/*
 * Presents the Парк page's locomotives as a flat QML list model. data answers by role from the
 * held vector of FleetEntry, and roleNames gives each role the name QML uses. set_entries compares
 * the new list with the current one by train. If the trains match, it keeps the rows and signals
 * only the changed ones; otherwise it resets the whole model.
 */
#include "fleetmodel.h"

#include <algorithm>
#include <utility>

namespace vorna::managers {

int FleetModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is an item, and a flat list has no children under it.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant FleetModel::data(const QModelIndex& index, int role) const {
    // Any index outside the held rows yields an invalid QVariant.
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= entries_.size()) {
        return {};
    }
    const FleetEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        // DisplayRole falls through to the train, so a plain view shows the locomotive text.
        case TrainRole:
            return entry.train;
        case TrainTypeRole:
            return entry.train_type;
        case CollectionsRole:
            return entry.collections;
        case LastDateRole:
            return entry.last_date;
        case MileageRole:
            return entry.mileage;
        case StateRole:
            return entry.state;
        case StateTextRole:
            return entry.state_text;
        case WarningsRole:
            return entry.warnings;
        case AlarmsRole:
            return entry.alarms;
        default:
            return {};
    }
}

QHash<int, QByteArray> FleetModel::roleNames() const {
    return {
        {TrainRole, "train"},
        {TrainTypeRole, "trainType"},
        {CollectionsRole, "collections"},
        {LastDateRole, "lastDate"},
        {MileageRole, "mileage"},
        {StateRole, "state"},
        {StateTextRole, "stateText"},
        {WarningsRole, "warnings"},
        {AlarmsRole, "alarms"},
    };
}

void FleetModel::set_entries(std::vector<FleetEntry> entries) {
    // The four-iterator std::equal is false when the lengths differ, so adding or removing a
    // locomotive always resets the model.
    const bool same_rows =
        std::equal(entries.begin(), entries.end(), entries_.begin(), entries_.end(),
                   [](const FleetEntry& a, const FleetEntry& b) { return a.train == b.train; });
    if (!same_rows) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
        return;
    }
    // Only the rows that changed.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Uses the defaulted ==, which compares every field. If only row 1's alarm count changed
        // in [A, B], only row 1 gets dataChanged.
        if (!(entries[i] == entries_[i])) {
            entries_[i] = std::move(entries[i]);
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
    }
}

}  // namespace vorna::managers
