#pragma once

#include "responses.h"

#include "vorna/protocol/configrecord.h"

#include <optional>

namespace vorna::link {

// What a link has learnt from its board: the last record of each kind that an
// exchange returned. A later successful exchange of a kind replaces its
// record, a failed one keeps it; all are kept across disconnects. The link
// hands out copies, so a run reads the state it was started with whichever
// thread it runs on.
struct BoardState {
    std::optional<TestResponse> test_information;
    std::optional<CoefficientsResponse> coefficients_information;
    std::optional<protocol::ConfigRecord> configuration;
    std::optional<DataCollectionResponse> collection_info;

    friend bool operator==(const BoardState&, const BoardState&) = default;
};

}  // namespace vorna::link
