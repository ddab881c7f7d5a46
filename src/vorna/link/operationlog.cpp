/*
 * Builds the log text for a test reply. Lists are first collected as strings, then each is wrapped
 * by joined and put into one multi-line template.
 */
#include "operationlog.h"

#include <vorna/common/numbertext.h>

#include <QStringList>

namespace vorna::link {
namespace {

// Puts the items between parentheses, separated by a comma and a space. For example, ["1.5", "2"]
// gives "(1.5, 2)", and an empty list gives "()".
QString joined(const QStringList& items) {
    return u'(' + items.join(QStringLiteral(", ")) + u')';
}

}  // namespace

QString test_information_text(const protocol::TestReply& reply, const TestResponse& response) {
    QStringList voltages;
    for (const float voltage : reply.voltage) {
        voltages << QString::fromStdString(number_text(static_cast<double>(voltage)));
    }
    QStringList flags;
    // The flags come from the raw reply, so they are logged in wire order. The reordered
    // response.errors is not used here.
    for (const auto* list : {&reply.errors.error_list_1, &reply.errors.error_list_2}) {
        for (const bool flag : *list) {
            flags << (flag ? QStringLiteral("True") : QStringLiteral("False"));
        }
    }
    QStringList sensors;
    for (const int code : reply.errors.sensor_errors) {
        sensors << QString::number(code);
    }
    return QStringLiteral(
               "Тестовая информация получена\n"
               "Datetime: %1, HVersion: %2, SVersion: %3, ID: %4,\n"
               "Voltage: %5,\nErrors: %6,\nSensors Errors: %7")
        .arg(response.mc_datetime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             QString::number(response.hardware_version), QString::number(response.software_version),
             response.microcontroller_id, joined(voltages), joined(flags), joined(sensors));
}

}  // namespace vorna::link
