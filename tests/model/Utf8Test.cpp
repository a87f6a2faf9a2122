// Track names cross between UTF-16 (the song) and UTF-8 (the files): every well-formed text
// comes back as it was, and every ill-formed byte or unit becomes one U+FFFD, never a crash or
// a code point that was not there.
#include "model/Utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Utf8, WellFormedTextRoundTrips) {
    const std::u16string texts[] = {
        u"", u"Track 1", u"caf\u00E9", u"\u20AC\u4E2D", u"G \U0001F3B8 riff", u"\U0010FFFF",
    };
    for (const std::u16string& text : texts) {
        EXPECT_EQ(utf8::toUtf16(utf8::fromUtf16(text)), text);
    }
    EXPECT_EQ(utf8::fromUtf16(u"\u00E9\U0001F3B8"), "\xC3\xA9\xF0\x9F\x8E\xB8");
}

TEST(Utf8, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(utf8::fromUtf16(u"a\xD83C"), "a\xEF\xBF\xBD");
    EXPECT_EQ(utf8::fromUtf16(u"\xDF38"
                              u"b"),
              "\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8::fromUtf16(u"\xDF38\xD83C"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, EachByteOfAnIllFormedSequenceBecomesOneReplacementCharacter) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"a lone continuation byte",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"an overlong two-byte NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"an overlong three-byte slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"a sequence cut at the end", "x\xE2\x82", u"x\uFFFD\uFFFD"},
        {"a sequence cut by a plain byte",
         "\xE2\x82"
         "A",
         u"\uFFFD\uFFFDA"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a lead byte that never starts a sequence", "\xF5\xFF", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8::toUtf16(c.bytes), c.text);
    }
}

} // namespace
