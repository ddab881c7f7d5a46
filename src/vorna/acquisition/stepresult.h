#pragma once

// The codes that the per-side step signals of the connection sequence carry.
namespace vorna::acquisition {

inline constexpr int STEP_SUCCESS = 1;
inline constexpr int STEP_REFUSED = -1;      // the board answered negatively
inline constexpr int STEP_FAILED = -10;      // the exchange failed
inline constexpr int STEP_CONFIG_CRC = -11;  // the configuration's CRC did not match

}  // namespace vorna::acquisition
