#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace vorna::managers {

// One locomotive of the Парк page, as shown.
struct FleetEntry {
    QString train;  // "ТЭ10 1234"
    QString train_type;
    int collections = 0;
    QString last_date;  // "dd.MM.yyyy HH:mm", empty without one
    QString mileage;    // "452 300", empty without one
    int state = 0;      // 0 none .. 3 alarm
    QString state_text;
    int warnings = 0;
    int alarms = 0;
    friend bool operator==(const FleetEntry&, const FleetEntry&) = default;
};

// The rows of the Парк page, in the order given. Roles by name: train,
// trainType, collections, lastDate, mileage, state, stateText, warnings,
// alarms.
class FleetModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TrainRole = Qt::UserRole + 1,
        TrainTypeRole,
        CollectionsRole,
        LastDateRole,
        MileageRole,
        StateRole,
        StateTextRole,
        WarningsRole,
        AlarmsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes `entries`: the same locomotives in the same order change their
    // rows in place (a list being read keeps its place while the catalogue
    // grows); anything else resets the model.
    void set_entries(std::vector<FleetEntry> entries);
    const std::vector<FleetEntry>& entries() const { return entries_; }

private:
    std::vector<FleetEntry> entries_;
};

}  // namespace vorna::managers
