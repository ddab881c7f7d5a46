#pragma once

#include "boardsettings.h"

#include <optional>
#include <vector>

namespace vorna::sim {

// Decides, command by command, which of a board's configured faults fire:
// each fault counts the commands (or streams) it has spoilt and stops after
// its `times`, or never stops when `times` is 0.
class FaultPlan {
public:
    explicit FaultPlan(FaultSettings settings);

    // The error code to answer this command with, if any. Counts the command.
    std::optional<int> error_for(CommandKind kind);

    // The cut to apply to the reply of `kind`, or (absent kind) to a sample stream.
    std::optional<CutFault> cut_for(std::optional<CommandKind> kind);

private:
    FaultSettings settings_;
    std::vector<int> error_counts_;
    int cut_count_ = 0;
};

}  // namespace vorna::sim
