/*
 * Builds the tachometer plan for a run. The active preset's entries, cut to the board's tachometer
 * count, are walked in order. Each enabled entry on a run side with a valid channel claims that
 * side's channel. A later claim on a taken channel logs a warning and clears the earlier entry's
 * stored flag, so in the end each channel's owner is the only entry stored for it.
 */
#include "tachometerplan.h"

#include "handleradapter.h"

#include "vorna/config/configfile.h"
#include "vorna/config/instances.h"

#include <algorithm>
#include <cstddef>

namespace vorna::acquisition {

using config::ConfigFile;

TachometerPlan plan_tachometers(const std::vector<int>& sides) {
    TachometerPlan plan;
    for (auto& side : plan.channel_owner) {
        // channel_owner has no initialiser, so every slot is set to -1 here before any claim.
        side.fill(-1);
    }
    plan.entries = config::tachometer_presets_file()
                       .get_preset(config::config_file().tachometer_preset())
                       .tachometers;
    // Entries past TACHOMETER_COUNT are dropped, so t always indexes stored and the name table
    // within range.
    plan.entries.resize(std::min(plan.entries.size(), std::size_t{board::TACHOMETER_COUNT}));
    const auto name = [](std::size_t t) { return ConfigFile::TACHOMETER_NAMES.value(int(t)); };

    for (std::size_t t = 0; t < plan.entries.size(); ++t) {
        const config::TachometerEntry& entry = plan.entries[t];
        if (!entry.enabled || std::find(sides.begin(), sides.end(), entry.side) == sides.end()) {
            continue;
        }
        const QString side_name = ConfigFile::SIDE_NAMES[entry.side];
        if (entry.sensor < 0 || entry.sensor >= board::CHANNELS) {
            // The message numbers channels from 1, so sensor 8 shows as channel 9.
            HandlerAdapter::warning(QStringLiteral("Тахометр \"%1\" назначен на несуществующий "
                                                   "канал %2, импульсы не сохранены")
                                        .arg(name(t))
                                        .arg(entry.sensor + 1),
                                    side_name);
            continue;
        }
        // Taken by reference, so the assignment below records the claim in the plan itself.
        int& owner = plan.channel_owner[entry.side][entry.sensor];
        if (owner >= 0) {
            HandlerAdapter::warning(QStringLiteral("Тахометры \"%1\" и \"%2\" назначены на один "
                                                   "канал %3, импульсы сохранены только для \"%2\"")
                                        .arg(name(owner), name(t))
                                        .arg(entry.sensor + 1),
                                    side_name);
            plan.stored[owner] = false;
        }
        owner = static_cast<int>(t);
        plan.stored[t] = true;
    }
    return plan;
}

}  // namespace vorna::acquisition
