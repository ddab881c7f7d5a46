#include "contextproperties.h"

#include <vorna/config/configfile.h>

#include <QQmlContext>
#include <QString>
#include <QVariantList>

#include <cmath>

namespace vorna::app {
namespace {

using vorna::config::ConfigFile;

constexpr int MIN_SAMPLE_SIZE_POWER = 10;
constexpr int MAX_SAMPLE_SIZE_POWER = 21;
constexpr int MARKER_AMOUNT = 2;
// Sensors a tachometer may be wired to.
constexpr int TACHOMETER_SENSOR_AMOUNT = 4;

template <typename T>
QVariantList to_variant_list(const std::vector<T>& values) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const T& value : values) {
        list.append(value);
    }
    return list;
}

QVariantList numbers_from_one(int amount) {
    QVariantList list;
    for (int n = 1; n <= amount; ++n) {
        list.append(n);
    }
    return list;
}

}  // namespace

std::vector<int> sample_sizes() {
    std::vector<int> sizes;
    for (int power = MIN_SAMPLE_SIZE_POWER; power <= MAX_SAMPLE_SIZE_POWER; ++power) {
        sizes.push_back(1 << power);
    }
    return sizes;
}

std::vector<double> sample_times(const std::vector<int>& sizes, int sample_rate) {
    std::vector<double> times;
    times.reserve(sizes.size());
    for (int size : sizes) {
        const double seconds = static_cast<double>(size) / sample_rate;
        times.push_back(seconds > 4 ? std::round(seconds) : std::round(seconds * 100) / 100);
    }
    return times;
}

void set_fixed_context_properties(QQmlContext& context, const std::filesystem::path& root) {
    const std::vector<int> sizes = sample_sizes();

    context.setContextProperty(QStringLiteral("applicationDirPath"),
                               QString::fromStdString(root.string()));
    context.setContextProperty(QStringLiteral("applicationName"), ConfigFile::APP_NAME);
    context.setContextProperty(QStringLiteral("applicationVersion"), ConfigFile::APP_VERSION);
    context.setContextProperty(QStringLiteral("organizationName"), ConfigFile::ORGANIZATION_NAME);
    context.setContextProperty(QStringLiteral("sideNames"), ConfigFile::SIDE_NAMES);
    context.setContextProperty(QStringLiteral("sensorAmount"), ConfigFile::SENSOR_AMOUNT);
    context.setContextProperty(QStringLiteral("sensorNames"),
                               numbers_from_one(ConfigFile::SENSOR_AMOUNT));
    context.setContextProperty(QStringLiteral("tachometerNames"), ConfigFile::TACHOMETER_NAMES);
    context.setContextProperty(QStringLiteral("tachometerValidSensors"),
                               numbers_from_one(TACHOMETER_SENSOR_AMOUNT));
    context.setContextProperty(QStringLiteral("markerAmount"), MARKER_AMOUNT);
    context.setContextProperty(QStringLiteral("sampleSizeList"), to_variant_list(sizes));
    context.setContextProperty(
        QStringLiteral("sampleTimesList"),
        to_variant_list(sample_times(sizes, ConfigFile::DEFAULT_SAMPLE_RATE)));
}

}  // namespace vorna::app
