#pragma once

#include <vorna/acquisition/tavrohandler.h>
#include <vorna/store/catalogservice.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <cstdint>
#include <optional>

class QCoreApplication;

namespace vorna::managers {

// Rounds to the nearest whole number, ties to the even neighbour.
double round_half_even(double value);

// "hh:mm:ss" with every field at least two digits; hours keep all their
// digits (360000 s -> "100:00:00").
QString remaining_time_text(std::int64_t seconds);

// The UI's way to the boards: the connection sequence, collections, the live
// tachometer display, the repeated-collection period timer and the push
// notifications. Every board operation is the handler's; the manager relays
// its signals to the UI.
class ConnectionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList enabledSides READ enabledSides)
    Q_PROPERTY(int enabledSidesNumber READ enabledSidesNumber)
    Q_PROPERTY(int sampleSize READ sampleSize)
    Q_PROPERTY(double sampleRate READ sampleRate)
    Q_PROPERTY(double sampleTime READ sampleTime)
    Q_PROPERTY(QString periodTimerRemaining READ periodTimerRemaining)
    Q_PROPERTY(int periodTimerRemainingSeconds READ periodTimerRemainingSeconds)
    Q_PROPERTY(QString lastCollectionFile READ lastCollectionFile)

public:
    explicit ConnectionManager(QCoreApplication* application, QObject* parent = nullptr);

    QVariantList enabledSides() const;
    int enabledSidesNumber() const;
    int sampleSize() const;
    double sampleRate() const;
    double sampleTime() const;
    QString periodTimerRemaining() const;
    int periodTimerRemainingSeconds() const;
    // The measurement file written by the latest successful collection, so
    // that the operator is told its name; empty before one and after a
    // failed one.
    QString lastCollectionFile() const;

    // Files of successful collections are catalogued by `service` once
    // their collection has been reported; nothing is catalogued without one.
    void set_catalog(store::CatalogService* service) { catalog_ = service; }

    // The collection length in seconds shown for 2^power samples: one decimal
    // from 10 s on, two below.
    static double sample_time(int number_of_samples_power);

public slots:
    void connect_tavro();
    // The UI's name; it hides QObject::disconnect inside this class.
    void disconnect();
    void collectData(const QString& train_type, const QString& train_serial, const QString& mileage,
                     const QString& work_mode, const QString& load_level,
                     const QString& technical_condition);
    void getTachometers();
    void stopTachometers();
    void updateTachometer(int index, double value);
    void tachometerCollectionComplete(bool with_error);
    void set_progress(int value);
    void set_progress_text(const QString& text);
    void startPeriodTimer(int interval);
    void stopPeriodTimer();
    QString sampleTimeString() const;
    void collectionErrorNotification();
    void reconnectionSuccessfulNotification();
    void collectionRestoredNotification();
    void collectionCompleteNotification();

signals:
    void setProgress(int value);
    void setProgressLabel(const QString& text);
    void connectionComplete();
    void collectionComplete(bool with_error);
    void disconnected(int side);
    void collectionError();
    void fileError();
    void driveError();
    void connectionResult(int side, int code);
    void syncResult(int side, int code);
    void configResult(int side, int code);
    void testResult(int side, int code);
    void errorListSet(int side, const QVariantList& errors, int time_sync_status);
    void sensorListSet(int side, const QVariantList& sensors);
    void temperatureSet(int side, double temperature, int status);
    void batterySet(int percent, int status);
    void busySet(int side, bool busy);
    void tachometerUpdate(int index, double value);
    void tachometersEnded();
    void tachometersError();
    void timerEnded();

private:
    void process_pending_events();
    void collection_complete(bool error);

    QCoreApplication* application_;
    QTimer* period_timer_;
    acquisition::TavroHandler* tavro_handler_;
    store::CatalogService* catalog_ = nullptr;
};

}  // namespace vorna::managers
