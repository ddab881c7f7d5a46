#pragma once

#include "vorna/protocol/structs.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace vorna::protocol::testing {

// "AB 04 30" -> {0xAB, 0x04, 0x30}
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return out;
}

// A frame of `size` bytes: the bytes of `head`, then `fill`.
inline Bytes frame(const std::string& head, std::uint8_t fill = 0x00, std::size_t size = 250) {
    Bytes out(size, fill);
    const Bytes h = hex(head);
    std::copy(h.begin(), h.end(), out.begin());
    return out;
}

inline void put(Bytes& frame, std::size_t offset, const std::string& bytes) {
    const Bytes b = hex(bytes);
    std::copy(b.begin(), b.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace vorna::protocol::testing
