#pragma once

#include "probeprotocol.h"

#include <functional>

namespace vorna::probe {

// The helper's side: greets, then answers request frames read from `in` on
// `out` until `in` ends. Returns the process exit code: 0 at the end of
// input, 1 for a malformed request or a broken channel. `before_request`, when
// given, runs before each request is handled.
int serve_requests(int in, int out, const std::function<void(const Request&)>& before_request = {});

// What one request makes the helper do: the library's own failures become
// an error reply; whatever crashes the library crashes the helper.
Reply handle_request(const Request& request);

}  // namespace vorna::probe
