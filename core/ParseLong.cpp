#include "core/ParseLong.h"

int32_t parseLong(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Magnitudes are held up to just past the 32-bit range, then saturated.
    constexpr int64_t kCap = 2147483648LL + 1;
    int64_t magnitude = 0;
    bool anyDigit = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        anyDigit = true;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kCap) {
            magnitude = kCap;
        }
        ++i;
    }
    if (!anyDigit) {
        return 0;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) {
        return 2147483647;
    }
    if (value < -2147483648LL) {
        return -2147483647 - 1;
    }
    return static_cast<int32_t>(value);
}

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
