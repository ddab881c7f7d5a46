#pragma once

#include <vorna/acquisition/tavrohandler.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <array>
#include <cstdio>

namespace vorna::cli {

// Prints the outcome of every step of the connection sequence as it is
// reported, one Russian line per step and side, and keeps each side's outcome.
class ConnectionReport : public QObject {
    Q_OBJECT

public:
    ConnectionReport(acquisition::TavroHandler& handler, std::FILE* out, QObject* parent = nullptr);

    // Every enabled side passed the connection, its last clock try, the
    // configuration and the self-test.
    bool all_passed(const QList<bool>& enabled_sides) const;

private:
    struct SideOutcome {
        int connection = 0;
        int clock = 0;
        int clock_tries = 0;
        bool clock_pending = false;
        int configuration = 0;
        int test_information = 0;
    };

    void line(int side, const QString& text) const;
    // The clock step is retried: its line waits for the side's last try,
    // which is known once a later step reports.
    void flush_clock();

    void on_connection(int side, int code);
    void on_clock(int side, int code);
    void on_configuration(int side, int code);
    void on_test_information(int side, int code);
    void on_busy(int side, bool busy);
    void on_sensors(int side, const QVariantList& sensors);
    void on_faults(int side, const QVariantList& components, int time_sync_status);
    void on_temperature(int side, double temperature, int status);
    void on_battery(int percent, int status);
    void on_complete();

    std::FILE* out_;
    std::array<SideOutcome, 2> sides_{};
};

}  // namespace vorna::cli
