// A rectangle in pixels: left and top included, right and bottom excluded.
#pragma once

#include <cstdint>

namespace platform {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    constexpr bool operator==(const Rect&) const = default;
};

} // namespace platform
