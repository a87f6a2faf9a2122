// A colour as red, green and blue components, 0..255 each.
#pragma once

#include <cstdint>

namespace platform {

struct Colour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    constexpr bool operator==(const Colour&) const = default;
};

} // namespace platform
