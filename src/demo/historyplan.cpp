#include "historyplan.h"

#include <sim/splitmix.h>

#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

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

// Velocity of the fault's own vibration (mm/s) on each faulty channel at
// the last collection; it grows with the square of the collections since
// it appeared.
constexpr std::array<double, FAULT_CHANNELS.size()> FAULT_LAST_VELOCITY{16.0, 15.0};

// The train types of the synthetic fleet beyond the demo's three, with their
// diesels' nominal speeds.
struct FleetType {
    const char* type;
    double nominal_rpm;
};
constexpr std::array<FleetType, 6> FLEET_TYPES{{
    {"ТЭ10М", 850},
    {"2ТЭ116", 1000},
    {"ЧМЭ3", 750},
    {"2ТЭ10У", 850},
    {"ТЭМ2", 750},
    {"2М62", 750},
}};

// A developing fault: the velocity (mm/s) of its own vibration on side A
// channels at the last collection.
struct Fault {
    std::vector<std::pair<int, double>> channels;  // (channel index, velocity)
};

// Past the 11 mm/s of zone D on the last two collections of each setting,
// however few collections the fault grows over: an alarm.
constexpr double ALARM_FAULT_VELOCITY = 30.0;
// Well above a baseline of a few mm/s, yet below zone D: a warning.
constexpr double WARNING_FAULT_VELOCITY = 6.0;

struct PlannedLocomotive {
    QString type;
    QString serial;
    double nominal_rpm = 0;
    std::uint64_t draws_seed = 0;
    std::uint64_t engine_seed = 0;
    std::optional<double> first_mileage;  // drawn when absent
    Fault fault;
    // How far a level strays from one collection to the next (a share), and
    // how much it rises over the year as the engine wears. The synthetic
    // fleet is steadier, so that its healthy locomotives stay normal against
    // baselines of five collections.
    double scatter = 0.08;
    double wear = 0.06;
};

// The demo's three locomotives, then the synthetic fleet.
std::vector<PlannedLocomotive> plan_locomotives(std::uint64_t seed, int count) {
    std::vector<PlannedLocomotive> out;
    std::set<std::pair<QString, QString>> taken;
    for (int l = 0; l < count; ++l) {
        PlannedLocomotive p;
        const auto index = static_cast<std::uint64_t>(l);
        if (l < static_cast<int>(LOCOMOTIVES.size())) {
            const Locomotive& locomotive = LOCOMOTIVES[static_cast<std::size_t>(l)];
            p.type = QString::fromUtf8(locomotive.type);
            p.serial = QString::fromUtf8(locomotive.serial);
            p.nominal_rpm = locomotive.nominal_rpm;
            p.first_mileage = locomotive.first_mileage;
            p.draws_seed = seed * 16 + index;
            p.engine_seed = seed * 16 + 8 + index;
            if (std::string_view(locomotive.type) == FAULT_TRAIN_TYPE &&
                std::string_view(locomotive.serial) == FAULT_TRAIN_SERIAL) {
                for (std::size_t f = 0; f < FAULT_CHANNELS.size(); ++f) {
                    p.fault.channels.emplace_back(FAULT_CHANNELS[f], FAULT_LAST_VELOCITY[f]);
                }
            }
        } else {
            const int g = l - static_cast<int>(LOCOMOTIVES.size());
            const FleetType& type = FLEET_TYPES[static_cast<std::size_t>(g) % FLEET_TYPES.size()];
            p.type = QString::fromUtf8(type.type);
            p.nominal_rpm = type.nominal_rpm;
            // Streams of their own, apart from the demo's.
            std::uint64_t state = seed ^ (0xF1EE7000ULL + index);
            p.draws_seed = sim::splitmix64(state);
            p.engine_seed = sim::splitmix64(state);
            // Serials spread over 1000..9999 (379 is prime to 9000).
            int serial = 1000 + (g * 379) % 9000;
            while (taken.contains({p.type, QString::number(serial)})) {
                serial = serial == 9999 ? 1000 : serial + 1;
            }
            p.serial = QString::number(serial);
            p.scatter = 0.03;
            p.wear = 0.0;
            const int channel = g % board::CHANNELS;
            if (g % 8 == 5) {
                p.fault.channels.emplace_back(channel, ALARM_FAULT_VELOCITY);
            } else if (g % 5 == 2) {
                p.fault.channels.emplace_back(channel, WARNING_FAULT_VELOCITY);
            }
        }
        taken.emplace(p.type, p.serial);
        out.push_back(std::move(p));
    }
    return out;
}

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

std::vector<PlannedCollection> plan_history(std::uint64_t seed, const QDate& last_day,
                                            const HistoryShape& shape) {
    std::vector<PlannedCollection> plan;
    const QDate first_day = last_day.addDays(-DAYS);
    const int N = std::max(shape.collections, 2);
    // The fault grows over the last collections, after the baselines (the
    // first five of each setting) where the history is long enough.
    const int fault_collections = std::clamp(N * 3 / 8, 1, FAULT_COLLECTIONS);
    for (const PlannedLocomotive& locomotive : plan_locomotives(seed, shape.locomotives)) {
        Draws draw(locomotive.draws_seed);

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

        const double first_mileage = locomotive.first_mileage
                                         ? *locomotive.first_mileage
                                         : std::round(draw.between(100000, 900000));
        double mileage = std::round(first_mileage + draw.between(0, 1000));
        for (int k = 0; k < N; ++k) {
            PlannedCollection collection;
            collection.train_type = locomotive.type;
            collection.train_serial = locomotive.serial;
            collection.engine_seed = locomotive.engine_seed;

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
            const double wear = 1.0 + locomotive.wear * k / (N - 1);
            for (int side = 0; side < board::SIDE_COUNT; ++side) {
                for (int c = 0; c < board::CHANNELS; ++c) {
                    const double healthy = nominal[side][c] * (idling ? idle_share[side][c] : 1.0);
                    collection.velocity[side][c] =
                        healthy * wear *
                        draw.between(1.0 - locomotive.scatter, 1.0 + locomotive.scatter);
                }
            }
            const int since_fault = k - (N - fault_collections);
            if (since_fault >= 0) {
                const double growth = (since_fault + 1.0) / fault_collections;
                for (const auto& [channel, last_velocity] : locomotive.fault.channels) {
                    double& v = collection.velocity[0][static_cast<std::size_t>(channel)];
                    const double fault = last_velocity * growth * growth * draw.between(0.95, 1.05);
                    v = std::hypot(v, fault);
                }
            }
            plan.push_back(std::move(collection));
        }
    }
    return plan;
}

}  // namespace vorna::demo
