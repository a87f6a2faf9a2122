// UTF-8 and UTF-16 conversions for the texts of the song's files: track names are UTF-16 in the
// song and UTF-8 on disk. Neither direction ever fails: what cannot be converted becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// Appends the code point c (at most U+10FFFF) as UTF-8.
void appendCodePoint(std::string& out, uint32_t c);
// The code point at text[i], moving i past it: a surrogate pair is one code point, a lone
// surrogate is U+FFFD.
uint32_t nextCodePoint(std::u16string_view text, size_t& i);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);
// UTF-8 to UTF-16; each byte of a malformed or overlong sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view text);

} // namespace utf8
