#pragma once

#include "responses.h"

#include "vorna/protocol/structs.h"

#include <QString>

// The texts a link writes to the run log about what a board told it, beside
// the step texts of each operation.
namespace vorna::link {

// "Тестовая информация получена" with the board's clock, versions, identity,
// voltages, fault flags and sensor codes as the reply carried them.
QString test_information_text(const protocol::TestReply& reply, const TestResponse& response);

}  // namespace vorna::link
