#pragma once

#include "fleetmodel.h"

#include <vorna/catalog/catalog.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

namespace vorna::store {
class CatalogService;
}

namespace vorna::managers {

// The "Парк" page's bridge: every catalogued locomotive with its latest
// collection and the worst state of its channels, worst first, filtered by
// train type. The list is made on a worker thread with a catalogue
// connection of its own; only the latest request answers, through a queued
// call back to the thread of the manager.
class FleetManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The locomotives of the chosen type (all without one); see FleetModel.
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    // The train types present, in order.
    Q_PROPERTY(QStringList types READ types NOTIFY typesChanged)
    // The type shown; "" for all.
    Q_PROPERTY(QString typeFilter READ typeFilter WRITE setTypeFilter NOTIFY typeFilterChanged)
    // {total (locomotives of every type), shown, alarm, warning, normal,
    // none (of those shown, by state)}
    Q_PROPERTY(QVariantMap counts READ counts NOTIFY countsChanged)
    // Why the latest request could not be answered, for the operator.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit FleetManager(QObject* parent = nullptr);
    ~FleetManager() override;
    FleetManager(const FleetManager&) = delete;
    FleetManager& operator=(const FleetManager&) = delete;

    // Reloads the list once asked for whenever the catalogue has changed;
    // files catalogued one after another are taken together.
    void set_catalog(store::CatalogService* service);

    bool busy() const { return busy_; }
    QAbstractItemModel* rows() { return &model_; }
    const FleetModel& model() const { return model_; }
    const QStringList& types() const { return types_; }
    const QString& typeFilter() const { return type_filter_; }
    void setTypeFilter(const QString& type);
    const QVariantMap& counts() const { return counts_; }
    const QString& error() const { return error_; }

public slots:
    // Asks for the list (again).
    void refresh();
    // Asks again when the list was asked for before.
    void reload();
    // Asks the UI to open the Тренды of the locomotive shown in `row`.
    void openLocomotive(int row);

signals:
    void busyChanged();
    void typesChanged();
    void typeFilterChanged();
    void countsChanged();
    void errorChanged();
    void locomotiveRequested(const QString& locomotive);

private:
    // The catalogue on the worker thread, opened at first need and again
    // after a failure; nothing when it cannot be had.
    catalog::Catalog* worker_catalog();
    void finish(unsigned generation, std::vector<FleetEntry> entries, const QString& error);
    // Shows the locomotives of the chosen type.
    void apply_filter();
    void set_busy(bool value);
    void set_error(const QString& text);

    QThread worker_;
    std::unique_ptr<QObject> worker_context_;
    // Used on the worker thread only.
    std::unique_ptr<catalog::Catalog> worker_catalog_;
    // The latest request; the worker skips any older one still queued, and
    // the answer of an older one is dropped.
    std::shared_ptr<std::atomic<unsigned>> generation_ = std::make_shared<std::atomic<unsigned>>(0);
    QTimer coalesce_;

    bool asked_ = false;
    bool busy_ = false;
    std::vector<FleetEntry> all_;
    FleetModel model_;
    QStringList types_;
    QString type_filter_;
    QVariantMap counts_;
    QString error_;
};

}  // namespace vorna::managers
