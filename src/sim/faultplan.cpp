/*
 * Keeps per-fault counters beside a board's FaultSettings so that error and cut faults fire a
 * limited number of times, with times 0 meaning every time.
 */
#include "faultplan.h"

#include <utility>

namespace vorna::sim {

FaultPlan::FaultPlan(FaultSettings settings)
    : settings_(std::move(settings)), error_counts_(settings_.errors.size(), 0) {}

// Returns the first matching error fault still under its limit; once that one is spent, the next
// fault listed for the same command takes over.
std::optional<int> FaultPlan::error_for(CommandKind kind) {
    for (std::size_t i = 0; i < settings_.errors.size(); ++i) {
        const ErrorFault& fault = settings_.errors[i];
        if (fault.command != kind) {
            continue;
        }
        if (fault.times == 0 || error_counts_[i] < fault.times) {
            ++error_counts_[i];
            return fault.code;
        }
    }
    return std::nullopt;
}

std::optional<CutFault> FaultPlan::cut_for(std::optional<CommandKind> kind) {
    if (!settings_.cut || settings_.cut->reply != kind) {
        return std::nullopt;
    }
    if (settings_.cut->times != 0 && cut_count_ >= settings_.cut->times) {
        return std::nullopt;
    }
    ++cut_count_;
    return settings_.cut;
}

}  // namespace vorna::sim
