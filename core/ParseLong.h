// Decimal text to a 32-bit value, as every reader of our files and edits reads numbers.
#pragma once

#include <cstdint>
#include <string_view>

// The value of decimal text as the handheld's 32-bit wcstol gives it: leading white space, an
// optional sign, then digits up to the first other character; 0 without digits; saturated to
// -2147483648..2147483647.
int32_t parseLong(std::string_view text);

// The same, read as 64 bits: saturated to -9223372036854775808..9223372036854775807.
int64_t parseLongLong(std::string_view text);
