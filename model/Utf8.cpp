/*
 * Converts text one code point at a time. From UTF-16, nextCodePoint joins surrogate pairs and
 * appendCodePoint encodes the result in one to four bytes. From UTF-8, toUtf16 decodes and checks
 * a whole sequence before it appends anything, so a bad sequence leaves no partial character
 * behind.
 */
#include "model/Utf8.h"

namespace utf8 {

void appendCodePoint(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

uint32_t nextCodePoint(std::u16string_view text, size_t& i) {
    const uint32_t c = text[i++];
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The size check comes before
    // text[i] is read, so a high surrogate at the very end counts as lone.
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
    }
    return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        appendCodePoint(out, nextCodePoint(text, i));
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t c = lead;
        // The smallest code point that needs this length, which exposes overlong forms: E0 80 80
        // decodes to 0, below 0x800. Two-byte sequences need no such limit, as leads C0 and C1 are
        // already refused.
        uint32_t least = 0;
        bool ok = true;
        if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
            least = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
        } else if (lead >= 0x80) {
            ok = false;
        }
        // The last continuation byte must lie inside the text, or the loop below would read past
        // its end.
        ok = ok && i + extra < text.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok || c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += u'\uFFFD';
            // Only the lead is skipped, so a good character after it survives: E2 41 becomes
            // U+FFFD and then "A".
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

} // namespace utf8
