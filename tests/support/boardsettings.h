#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace vorna::test_support {

// The settings map for boards at these loopback ports (no value: side
// disabled), collections of 2^power samples and every coefficient 707, as the
// UI hands it to set_config_parameters.
inline QVariantMap loopback_board_settings(const QString& save_path, std::optional<int> port_a,
                                           std::optional<int> port_b, int power) {
    const QVariantList coefficients(8, 707.0);
    return {
        {QStringLiteral("savePath"), save_path},
        {QStringLiteral("externalDrive"), QVariant()},
        {QStringLiteral("sampleSize"), power},
        {QStringLiteral("masterID"), 0},
        {QStringLiteral("tachometerPreset"), 0},
        {QStringLiteral("enabledList"), QVariantList{port_a.has_value(), port_b.has_value()}},
        {QStringLiteral("ipList"),
         QVariantList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}},
        // A disabled side keeps the default port; nothing connects to it.
        {QStringLiteral("portList"), QVariantList{port_a.value_or(2125), port_b.value_or(2125)}},
        {QStringLiteral("coefficientsList"), QVariantList{coefficients, coefficients}},
    };
}

}  // namespace vorna::test_support
