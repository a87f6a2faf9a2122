#include "core/ParseLong.h"

#include <cstdint>

int64_t parseLongLong(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude is held up to 2^63, the largest a negative value takes, then saturated.
    constexpr uint64_t kCap = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        magnitude = magnitude > (kCap - digit) / 10 ? kCap : magnitude * 10 + digit;
        ++i;
    }
    if (negative) {
        return magnitude == kCap ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    return magnitude >= kCap ? INT64_MAX : static_cast<int64_t>(magnitude);
}

int32_t parseLong(std::string_view text) {
    // The 64-bit value saturates past the 32-bit range, so saturating it again is exact.
    const int64_t value = parseLongLong(text);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}
