/*
 * Checks the values the app module hands to QML: sample sizes with their durations at a given
 * rate, and the fixed context properties on a QML engine's root context. The first test pins
 * twelve sizes and their times. Those times are rounded to two decimals up to about four seconds
 * and to whole seconds above. The second test sets the properties with a folder path in Cyrillic
 * and reads each one back by name. It also checks element types where QML's strict equality
 * depends on them.
 */
#include <vorna/app/contextproperties.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SampleTimes, AreRoundedToTwoDecimalsUpToFourSecondsAndWholeAbove) {
    const std::vector<int> sizes = vorna::app::sample_sizes();
    const std::vector<int> expected_sizes = {1024,  2048,   4096,   8192,   16384,   32768,
                                             65536, 131072, 262144, 524288, 1048576, 2097152};
    EXPECT_EQ(sizes, expected_sizes);

    const std::vector<double> expected_times = {0.04, 0.08, 0.16, 0.31, 0.62, 1.24,
                                                2.49, 5,    10,   20,   40,   80};
    // Each time is the size divided by 26367. For example, 1024/26367 ≈ 0.0388 gives 0.04, and
    // 65536/26367 ≈ 2.486 gives 2.49. But 131072/26367 ≈ 4.97 is above four, so it becomes the
    // whole number 5.
    EXPECT_EQ(vorna::app::sample_times(sizes, 26367), expected_times);
}

// Builds a QVariantList of int variants, the form the number lists are expected to take.
QVariantList ints(std::initializer_list<int> values) {
    QVariantList list;
    for (int v : values) {
        list.append(v);
    }
    return list;
}

TEST(FixedContextProperties, HoldTheValuesQmlExpects) {
    QQmlEngine engine;
    QQmlContext& context = *engine.rootContext();
    // A path with non-ASCII letters shows that the folder text passes through unchanged.
    vorna::app::set_fixed_context_properties(context, "/opt/ворна");

    const auto property = [&](const char* name) {
        return context.contextProperty(QString::fromLatin1(name));
    };
    EXPECT_EQ(property("applicationDirPath").toString(), QStringLiteral("/opt/ворна"));
    EXPECT_EQ(property("applicationName").toString(), QStringLiteral("Ворна"));
    EXPECT_EQ(property("applicationVersion").toString(), QStringLiteral("1.3"));
    EXPECT_EQ(property("organizationName").toString(), QStringLiteral("ВЕРАНТИС"));
    EXPECT_EQ(property("sideNames").toStringList(), QStringList({"A", "B"}));
    EXPECT_EQ(property("sensorAmount").toInt(), 8);
    EXPECT_EQ(property("tachometerNames").toStringList(),
              QStringList({"Коленвал 1", "Коленвал 2", "Распредвал 1", "Распредвал 2"}));
    EXPECT_EQ(property("markerAmount").toInt(), 2);

    // Lists of numbers, not of texts: QML compares them with ===.
    const QVariantList sensor_names = property("sensorNames").toList();
    EXPECT_EQ(sensor_names, ints({1, 2, 3, 4, 5, 6, 7, 8}));
    for (const QVariant& name : sensor_names) {
        // Equal lists alone do not prove the element type, so each element's type id is checked
        // directly.
        EXPECT_EQ(name.typeId(), QMetaType::Int);
    }
    EXPECT_EQ(property("tachometerValidSensors").toList(), ints({1, 2, 3, 4}));

    const QVariantList sizes = property("sampleSizeList").toList();
    const QVariantList times = property("sampleTimesList").toList();
    // ASSERT rather than EXPECT, so that front and back below are never read from an empty or
    // mismatched list.
    ASSERT_EQ(sizes.size(), 12);
    ASSERT_EQ(times.size(), sizes.size());
    EXPECT_EQ(sizes.front().toInt(), 1024);
    EXPECT_EQ(sizes.back().toInt(), 2097152);
    // Doubles are compared exactly, so the property must hold the already rounded values.
    EXPECT_EQ(times.front().toDouble(), 0.04);
    EXPECT_EQ(times.back().toDouble(), 80);
}

}  // namespace
