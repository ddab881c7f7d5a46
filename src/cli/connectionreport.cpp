/*
 * Prints the handler's connection sequence step by step, one line per step prefixed with the
 * side's name. The constructor subscribes every slot to the handler. The four pass/fail step codes
 * are kept per side in a two-element array, which all_passed reads. Clock results are buffered:
 * on_clock keeps the latest code and counts tries. flush_clock, called by every later step handler
 * and on completion, prints one line per pending side. Status handlers (busy, sensors, faults,
 * temperature, battery) print but store nothing.
 */
#include "connectionreport.h"

#include "cliengine.h"

#include <vorna/acquisition/stepresult.h>
#include <vorna/common/numbertext.h>

namespace vorna::cli {
namespace {

using acquisition::TavroHandler;

// Falls back to the bare number when socket_names has no entry for the side.
QString side_name(int side) {
    return TavroHandler::socket_names.value(side, QString::number(side));
}

// Codes outside the four named ones are printed as the plain number, so a new code still shows.
QString step_result(int code) {
    switch (code) {
        case acquisition::STEP_SUCCESS:
            return QStringLiteral("успешно");
        case acquisition::STEP_REFUSED:
            return QStringLiteral("отказ платы");
        case acquisition::STEP_FAILED:
            return QStringLiteral("ошибка");
        case acquisition::STEP_CONFIG_CRC:
            return QStringLiteral("ошибка CRC");
        default:
            return QStringLiteral("код %1").arg(code);
    }
}

// Only -1 and -2 have their own text; any other non-normal code gets the generic text.
QString sensor_fault(int code) {
    switch (code) {
        case -1:
            return QStringLiteral("короткое замыкание");
        case -2:
            return QStringLiteral("ошибка подключения");
        default:
            return QStringLiteral("неизвестная ошибка");
    }
}

// The board's component flags in the order of the self-test record.
const QStringList COMPONENT_NAMES = {
    QStringLiteral("MRAM"),        QStringLiteral("EEPROM"),
    QStringLiteral("питание 5V"),  QStringLiteral("питание 5VAV"),
    QStringLiteral("питание 7V"),  QStringLiteral("опорное напряжение"),
    QStringLiteral("питание 24V"), QStringLiteral("питание 12V"),
    QStringLiteral("питание 22V"), QStringLiteral("температура"),
};

}  // namespace

// Connections use this object as context, so Qt drops them when the report is destroyed; that is
// what the scoped block in run_collect relies on.
ConnectionReport::ConnectionReport(TavroHandler& handler, std::FILE* out, QObject* parent)
    : QObject(parent), out_(out) {
    connect(&handler, &TavroHandler::connection_step_signal, this,
            &ConnectionReport::on_connection);
    connect(&handler, &TavroHandler::time_sync_step_signal, this, &ConnectionReport::on_clock);
    connect(&handler, &TavroHandler::config_receiving_step_signal, this,
            &ConnectionReport::on_configuration);
    connect(&handler, &TavroHandler::test_information_step_signal, this,
            &ConnectionReport::on_test_information);
    connect(&handler, &TavroHandler::socket_busy_signal, this, &ConnectionReport::on_busy);
    connect(&handler, &TavroHandler::sensor_list_status_signal, this,
            &ConnectionReport::on_sensors);
    connect(&handler, &TavroHandler::error_list_status_signal, this, &ConnectionReport::on_faults);
    connect(&handler, &TavroHandler::temperature_status_signal, this,
            &ConnectionReport::on_temperature);
    connect(&handler, &TavroHandler::battery_status_signal, this, &ConnectionReport::on_battery);
    connect(&handler, &TavroHandler::connection_complete_signal, this,
            &ConnectionReport::on_complete);
}

// Only the two stored sides are checked. enabled_sides.value returns false past the list's end, so
// a shorter list skips the missing sides. For the clock, only the last try's code counts, because
// on_clock overwrites it.
bool ConnectionReport::all_passed(const QList<bool>& enabled_sides) const {
    for (std::size_t side = 0; side < sides_.size(); ++side) {
        if (!enabled_sides.value(static_cast<qsizetype>(side))) {
            continue;
        }
        const SideOutcome& s = sides_[side];
        if (s.connection != acquisition::STEP_SUCCESS || s.clock != acquisition::STEP_SUCCESS ||
            s.configuration != acquisition::STEP_SUCCESS ||
            s.test_information != acquisition::STEP_SUCCESS) {
            return false;
        }
    }
    return true;
}

void ConnectionReport::line(int side, const QString& text) const {
    write_line(out_, QStringLiteral("%1: %2").arg(side_name(side), text));
}

// Clearing the pending flag makes each clock line print once per burst of tries. With three tries
// the line ends in "(попыток: 3)". A single try prints no count.
void ConnectionReport::flush_clock() {
    for (std::size_t side = 0; side < sides_.size(); ++side) {
        SideOutcome& s = sides_[side];
        if (!s.clock_pending) {
            continue;
        }
        s.clock_pending = false;
        QString text = QStringLiteral("синхронизация времени — %1").arg(step_result(s.clock));
        if (s.clock_tries > 1) {
            text += QStringLiteral(" (попыток: %1)").arg(s.clock_tries);
        }
        line(static_cast<int>(side), text);
    }
}

void ConnectionReport::on_connection(int side, int code) {
    // Indices outside 0..1 would overrun the two-element sides_ array, so they are dropped without
    // a line.
    if (side < 0 || side > 1) {
        return;
    }
    sides_[static_cast<std::size_t>(side)].connection = code;
    line(side, QStringLiteral("подключение — %1").arg(step_result(code)));
}

void ConnectionReport::on_clock(int side, int code) {
    if (side < 0 || side > 1) {
        return;
    }
    SideOutcome& s = sides_[static_cast<std::size_t>(side)];
    s.clock = code;
    ++s.clock_tries;
    // No line yet: another try may follow, and a later step's flush prints the last result.
    s.clock_pending = true;
}

void ConnectionReport::on_configuration(int side, int code) {
    // The flush runs before the range check, so even an out-of-range report releases pending clock
    // lines.
    flush_clock();
    if (side < 0 || side > 1) {
        return;
    }
    sides_[static_cast<std::size_t>(side)].configuration = code;
    line(side, QStringLiteral("конфигурация — %1").arg(step_result(code)));
}

void ConnectionReport::on_test_information(int side, int code) {
    flush_clock();
    if (side < 0 || side > 1) {
        return;
    }
    sides_[static_cast<std::size_t>(side)].test_information = code;
    line(side, QStringLiteral("тестовая информация — %1").arg(step_result(code)));
}

void ConnectionReport::on_busy(int side, bool busy) {
    // Only the busy state is printed; false produces no line and nothing is stored.
    if (busy) {
        line(side, QStringLiteral("плата занята"));
    }
}

// Code 1 counts as normal, and positions are shown from 1. For [1, -1, 1] the line reads "датчики
// — 3: короткое замыкание"... no, "2: короткое замыкание", since the second entry is the fault.
void ConnectionReport::on_sensors(int side, const QVariantList& sensors) {
    flush_clock();
    QStringList faults;
    for (qsizetype k = 0; k < sensors.size(); ++k) {
        const int code = sensors[k].toInt();
        if (code != 1) {
            faults.append(QStringLiteral("%1: %2").arg(k + 1).arg(sensor_fault(code)));
        }
    }
    line(side, QStringLiteral("датчики — %1")
                   .arg(faults.isEmpty() ? QStringLiteral("норма") : faults.join(u", ")));
}

// Each non-1 flag is named from COMPONENT_NAMES by position, or numbered if past its end. A
// time-sync status other than 1 adds its own entry.
void ConnectionReport::on_faults(int side, const QVariantList& components, int time_sync_status) {
    flush_clock();
    QStringList faults;
    for (qsizetype k = 0; k < components.size(); ++k) {
        if (components[k].toInt() != 1) {
            faults.append(COMPONENT_NAMES.value(k, QString::number(k)));
        }
    }
    if (time_sync_status != 1) {
        faults.append(QStringLiteral("синхронизация времени"));
    }
    line(side, QStringLiteral("неисправности — %1")
                   .arg(faults.isEmpty() ? QStringLiteral("нет") : faults.join(u", ")));
}

void ConnectionReport::on_temperature(int side, double temperature, int status) {
    flush_clock();
    // Only status 1 shows the value, formatted by number_text; any other status prints a fault
    // instead of a number.
    line(side, status == 1 ? QStringLiteral("температура — %1 °C")
                                 .arg(QString::fromStdString(number_text(temperature)))
                           : QStringLiteral("температура — неисправность"));
}

void ConnectionReport::on_battery(int percent, int status) {
    flush_clock();
    // The battery signal carries no side, so its line goes under the handler's fixed
    // battery_status_socket_index.
    line(TavroHandler::battery_status_socket_index,
         status == 1 ? QStringLiteral("батарея — %1 %").arg(percent)
                     : QStringLiteral("батарея — ошибка"));
}

void ConnectionReport::on_complete() {
    // This releases clock results when nothing reported after the last clock try.
    flush_clock();
}

}  // namespace vorna::cli
