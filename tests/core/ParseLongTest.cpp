// Decimal text to numbers, as the readers of our files take them.
#include "core/ParseLong.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(ParseLongLong, ReadsSixtyFourBitsAndSaturatesBeyond) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"0", 0},
        {"2147483648", 2147483648LL}, // where the 32-bit reading saturates
        {"  +1152921504606846976x", int64_t{1} << 60},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"99999999999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999999999", INT64_MIN},
        {"-12", -12},
        {"", 0},
        {"x1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLongLong(c.text), c.value) << c.text;
    }
    EXPECT_EQ(parseLong("2147483648"), 2147483647);
}

} // namespace
