#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QCoreApplication;

namespace vorna::managers {

// The UI's way to the settings and the tachometer presets: every setting as a
// property, the settings page as one map, the drives that can take a copy of
// each measurement file, and the preset operations.
class SettingsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString savePath READ savePath)
    Q_PROPERTY(QVariant driveName READ driveName)
    Q_PROPERTY(int numberOfSamples READ numberOfSamples)
    Q_PROPERTY(double numberOfSamplesSeconds READ numberOfSamplesSeconds)
    Q_PROPERTY(int masterId READ masterId)
    Q_PROPERTY(int tachometerPreset READ tachometerPreset)
    Q_PROPERTY(QVariantList enabledSides READ enabledSides)
    Q_PROPERTY(QVariantList ips READ ips)
    Q_PROPERTY(QVariantList ports READ ports)
    Q_PROPERTY(QVariantList coefficients READ coefficients)
    Q_PROPERTY(QVariantList driveList READ driveList)

public:
    explicit SettingsManager(QCoreApplication* application, QObject* parent = nullptr);

    QString savePath() const;
    // The external drive's path, or a null value when none is set.
    QVariant driveName() const;
    int numberOfSamples() const;
    double numberOfSamplesSeconds() const;
    int masterId() const;
    int tachometerPreset() const;
    QVariantList enabledSides() const;
    QVariantList ips() const;
    QVariantList ports() const;
    QVariantList coefficients() const;
    // Refills the drive list that driveIndex refers to, and returns it.
    QVariantList driveList();

public slots:
    bool savePathValid() const;
    bool driveValid() const;
    // driveIndex: position in the last drive list, -1 when not in it.
    QVariantMap allSettings() const;
    // driveIndex: 0 no external drive, k the k-th entry of the last drive list.
    void changeSettings(const QVariantMap& map);
    QVariantMap repeatedSettings() const;
    void changeRepeatedSettings(const QVariantMap& map);
    void resetSettings();

    void loadPresets();
    void savePresets();
    QVariantMap getPreset(int index) const;
    void createPreset(const QVariantMap& preset);
    void editPreset(int index, const QVariantMap& preset);
    void deletePreset(int index);
    QVariantList presetNames() const;
    QVariantList enabledTachometers() const;

private:
    [[maybe_unused]] QCoreApplication* application_;
    QStringList external_drive_list_;
};

}  // namespace vorna::managers
