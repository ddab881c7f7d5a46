#include "historyplan.h"

#include <sim/splitmix.h>

#include <QTime>

#include <cmath>
#include <cstddef>
#include <string_view>

namespace vorna::demo {
namespace {

struct Locomotive {
    const char* type;
    const char* serial;
    double nominal_rpm;    // the diesel's speed at the nominal setting
    double first_mileage;  // km at the first collection of the year
};

constexpr std::array<Locomotive, 3> LOCOMOTIVES{{
    {"ТЭ10М", "1234", 850, 612400},
    {FAULT_TRAIN_TYPE, FAULT_TRAIN_SERIAL, 1000, 438900},
    {"ЧМЭ3", "5521", 750, 287300},
}};

struct Setting {
    const char* working_mode;
    double load_level;
    double rpm;  // 0: the locomotive's nominal speed
};

// Idling is at 400 rpm everywhere: at 2^15 samples that still gives the eight
// revolutions an order spectrum needs.
constexpr std::array<Setting, 2> SETTINGS{{
    {"Холостой ход", 0, 400},
    {"Номинальный режим", 100, 0},
}};

constexpr int DAYS = 365;

// Velocity of the fault's own vibration (mm/s) on each faulty channel at
// the last collection; it grows with the square of the collections since
// it appeared.
constexpr std::array<double, FAULT_CHANNELS.size()> FAULT_LAST_VELOCITY{16.0, 15.0};

class Draws {
public:
    explicit Draws(std::uint64_t seed) : state_(seed) {}
    // Evenly in [low, high).
    double between(double low, double high) {
        return low + (high - low) * sim::unit_interval(state_);
    }

private:
    std::uint64_t state_;
};

}  // namespace

std::vector<PlannedCollection> plan_history(std::uint64_t seed, const QDate& last_day) {
    std::vector<PlannedCollection> plan;
    const QDate first_day = last_day.addDays(-DAYS);
    constexpr int N = COLLECTIONS_PER_LOCOMOTIVE;
    for (std::size_t l = 0; l < LOCOMOTIVES.size(); ++l) {
        const Locomotive& locomotive = LOCOMOTIVES[l];
        const bool faulty = std::string_view(locomotive.type) == FAULT_TRAIN_TYPE &&
                            std::string_view(locomotive.serial) == FAULT_TRAIN_SERIAL;
        Draws draw(seed * 16 + l);

        // Each channel's healthy level at the nominal setting, and its share
        // of it at idle.
        ChannelLevels nominal{};
        ChannelLevels idle_share{};
        for (int side = 0; side < board::SIDE_COUNT; ++side) {
            for (int c = 0; c < board::CHANNELS; ++c) {
                nominal[side][c] = draw.between(1.8, 4.3);
                idle_share[side][c] = draw.between(0.6, 0.8);
            }
        }

        double mileage = std::round(locomotive.first_mileage + draw.between(0, 1000));
        for (int k = 0; k < N; ++k) {
            PlannedCollection collection;
            collection.train_type = QString::fromUtf8(locomotive.type);
            collection.train_serial = QString::fromUtf8(locomotive.serial);
            collection.engine_seed = seed * 16 + 8 + l;

            // Every nine days or so, a couple of days either way; the last
            // collection on the last day.
            const double spacing = static_cast<double>(DAYS) / (N - 1);
            const double jitter = k == N - 1 ? 0.0 : draw.between(-2, 2);
            const auto day = static_cast<qint64>(std::lround(k * spacing + jitter));
            const QTime at = QTime(8, 0).addSecs(static_cast<int>(draw.between(0, 9 * 3600)));
            collection.time = QDateTime(first_day.addDays(std::max<qint64>(day, 0)), at);
            if (k > 0) {
                mileage += std::round(draw.between(300, 800) * 10) / 10;
            }
            // As an odometer reads it: whole tenths, without the sum's binary residue.
            collection.mileage = std::round(mileage * 10) / 10;

            const Setting& setting = SETTINGS[static_cast<std::size_t>(k % 2)];
            const bool idling = setting.rpm > 0;
            collection.working_mode = QString::fromUtf8(setting.working_mode);
            collection.load_level = setting.load_level;
            collection.technical_condition = QStringLiteral("Норма");
            collection.rpm =
                (idling ? setting.rpm : locomotive.nominal_rpm) * draw.between(0.99, 1.01);

            // A few per cent more over the year as the engine wears.
            const double wear = 1.0 + 0.06 * k / (N - 1);
            for (int side = 0; side < board::SIDE_COUNT; ++side) {
                for (int c = 0; c < board::CHANNELS; ++c) {
                    const double healthy = nominal[side][c] * (idling ? idle_share[side][c] : 1.0);
                    collection.velocity[side][c] = healthy * wear * draw.between(0.92, 1.08);
                }
            }
            const int since_fault = k - (N - FAULT_COLLECTIONS);
            if (faulty && since_fault >= 0) {
                const double growth = (since_fault + 1.0) / FAULT_COLLECTIONS;
                for (std::size_t f = 0; f < FAULT_CHANNELS.size(); ++f) {
                    double& v = collection.velocity[0][FAULT_CHANNELS[f]];
                    const double fault =
                        FAULT_LAST_VELOCITY[f] * growth * growth * draw.between(0.95, 1.05);
                    v = std::hypot(v, fault);
                }
            }
            plan.push_back(std::move(collection));
        }
    }
    return plan;
}

}  // namespace vorna::demo
