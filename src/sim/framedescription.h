#pragma once

#include <vorna/protocol/structs.h>

#include <string>

namespace vorna::sim {

// One line naming a received command and its decoded fields, for the
// simulator's verbose log, e.g. "data collection N=16 synchronous=1 master=0 slave=1".
std::string describe_command(protocol::ByteView command);

}  // namespace vorna::sim
