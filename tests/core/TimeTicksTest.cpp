/*
 * Checks a signed 64-bit count of ticks, 96000 to the second, against milliseconds, frames at a
 * sample rate, beats at a tempo and measure:beat text. Plain conversions drop the fraction toward
 * zero, while the nearest-frame and snap-to-beat ones round. Nearest frames are compared with a
 * second calculation in 128 bits, the rest with values written out in the tests. The tests share
 * no state, so their order does not matter.
 */
#include "core/TimeTicks.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

TEST(TimeTicks, ConversionsTruncate) {
    EXPECT_EQ(TimeTicks().count(), 0);
    EXPECT_EQ(TimeTicks::fromMilliseconds(1000).count(), 96000);
    EXPECT_EQ(TimeTicks::fromMilliseconds(-3).count(), -288);
    EXPECT_EQ(TimeTicks(95).toMilliseconds(), 0);
    EXPECT_EQ(TimeTicks(96).toMilliseconds(), 1);
    EXPECT_EQ(TimeTicks(-95).toMilliseconds(), 0);
    EXPECT_EQ(TimeTicks(-97).toMilliseconds(), -1);

    EXPECT_EQ(TimeTicks::fromFrames(44100, 44100).count(), 96000);
    // A frame is 96000 / 44100 = 2.17 ticks and keeps 2; in the other direction one tick is 0.46
    // of a frame and gives 0.
    EXPECT_EQ(TimeTicks::fromFrames(1, 44100).count(), 2);
    EXPECT_EQ(TimeTicks::fromFrames(8192, 22050).count(), 35665); // 35665.3 truncated
    EXPECT_EQ(TimeTicks::fromFrames(8192, 44100).count(), 17832); // 17832.65 truncated
    // The product is 64-bit: a day of frames at 44100 Hz does not overflow.
    EXPECT_EQ(TimeTicks::fromFrames(44100ull * 86400, 44100).count(), 86400 * kSecond);

    EXPECT_EQ(TimeTicks(96000).toFrames(44100), 44100);
    EXPECT_EQ(TimeTicks(1).toFrames(44100), 0);
    EXPECT_EQ(TimeTicks(123456789).toFrames(96000), 123456789);
    EXPECT_EQ(TimeTicks(-3).toFrames(44100), -1); // -1.37 toward zero
    EXPECT_EQ(TimeTicks::fromFrames(123456789, 96000).count(), 123456789);
}

TEST(TimeTicks, NearestFramesRoundHalvesAwayFromZeroAndNeverOverflow) {
    // The reference in 128 bits, saturated to the 64-bit range.
    auto nearest = [](int64_t ticks, uint32_t rate) {
        // Widening comes before the negation because INT64_MIN has no positive counterpart in 64
        // bits. Rounding the distance from zero and restoring the sign last sends halves away from
        // zero on both sides.
        const __int128 distance = ticks < 0 ? -static_cast<__int128>(ticks) : ticks;
        __int128 n = (distance * rate + kSecond / 2) / kSecond;
        // Reached at 192000 Hz, where a tick is two frames: INT64_MAX ticks stay at INT64_MAX, and
        // INT64_MIN ends at -INT64_MAX, one above the lowest value.
        n = n > INT64_MAX ? INT64_MAX : n;
        return static_cast<int64_t>(ticks < 0 ? -n : n);
    };
    const int64_t ticks[] = {0,
                             1,
                             -1,
                             17832,
                             -17832,
                             48000 / 441,
                             1000,
                             int64_t{1} << 60,
                             -(int64_t{1} << 60),
                             INT64_MAX,
                             INT64_MIN + 1,
                             INT64_MIN};
    for (const uint32_t rate : {8000u, 44100u, 48000u, 192000u}) {
        for (const int64_t t : ticks) {
            EXPECT_EQ(TimeTicks(t).toNearestFrames(rate), nearest(t, rate))
                << t << " ticks at " << rate << " Hz";
        }
    }
    // 17832 ticks are 8191.58 frames, so rounding recovers the 8192 that toFrames would cut to
    // 8191.
    EXPECT_EQ(TimeTicks(17832).toNearestFrames(44100), 8192) << "8192 frames, truncated to ticks";
    EXPECT_EQ(TimeTicks(1000).toNearestFrames(44100), 459) << "459.4 frames";
}

TEST(TimeTicks, BeatsTruncateTheBeatLengthFirst) {
    EXPECT_EQ(TimeTicks::fromBeats(32, 120).count(), 16 * kSecond);
    EXPECT_EQ(TimeTicks::beatLength(7), 822857u);
    EXPECT_EQ(TimeTicks::fromBeats(4, 7).count(), 4 * 822857);
    // The product is unsigned 32-bit: it wraps, then widens without sign.
    EXPECT_EQ(TimeTicks::fromBeats(1000, 1).count(), static_cast<int64_t>(1000u * 5760000u));
}

TEST(TimeTicks, SnapToBeatRoundsHalfUp) {
    struct Case {
        int64_t in;
        uint32_t tempo;
        int64_t out;
    };
    // A beat at 120 is 5760000 / 120 = 48000 ticks: 23999 falls back to 0 and 24000 moves on to
    // 48000.
    const Case cases[] = {
        {0, 120, 0},
        {kSecond / 4 - 1, 120, 0},
        {kSecond / 4, 120, kSecond / 2},
        {kSecond / 2, 120, kSecond / 2},
        {3 * kSecond / 4 - 1, 120, kSecond / 2},
        {3 * kSecond / 4, 120, kSecond},
        // At 7 bpm the beat is odd (822857): (L - 1) / 2 is the first remainder to round up.
        {411427, 7, 0},
        {411428, 7, 822857},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeTicks(c.in).snapToBeat(c.tempo).count(), c.out)
            << "position " << c.in << " at tempo " << c.tempo;
    }
}

std::u16string measureBeat(int64_t position, uint32_t tempo, uint32_t beatsPerMeasure) {
    char16_t text[24];
    // The string returned below is built from the array up to its terminator, so the formatted
    // text has to end with one.
    TimeTicks(position).formatMeasureBeat(text, tempo, beatsPerMeasure);
    return text;
}

TEST(TimeTicks, FormatsMeasureAndBeatFromOne) {
    EXPECT_EQ(measureBeat(0, 120, 4), u"1:1");
    EXPECT_EQ(measureBeat(kSecond / 2 - 1, 120, 4), u"1:1");
    EXPECT_EQ(measureBeat(kSecond / 2, 120, 4), u"1:2");
    EXPECT_EQ(measureBeat(2 * kSecond, 120, 4), u"2:1");
    // 240000 ticks are five beats of 48000, which is one full measure and one beat over; counting
    // both from one gives 2:2.
    EXPECT_EQ(measureBeat(5 * kSecond / 2, 120, 4), u"2:2");
    EXPECT_EQ(measureBeat(3 * kSecond, 60, 3), u"2:1");
    // Past 2^31 ticks (6.2 hours) the 32-bit product is still exact.
    const int64_t late = 3000000000; // 31250 s = 15625 measures of 2 s at 120 in 4/4
    EXPECT_EQ(measureBeat(late, 120, 4), u"15626:1");
}

TEST(TimeTicks, ComparesAllSixtyFourBitsSigned) {
    EXPECT_TRUE(TimeTicks(-1) < TimeTicks(0));
    // The low 32 bits alone are 0 and 4294967295, so a comparison that dropped the upper half
    // would answer the other way round.
    EXPECT_TRUE(TimeTicks(4294967296) > TimeTicks(4294967295));
    EXPECT_TRUE(TimeTicks(5) <= TimeTicks(5));
    EXPECT_TRUE(TimeTicks(5) >= TimeTicks(5));
    EXPECT_TRUE(TimeTicks(5) == TimeTicks(5));
    TimeTicks t(10);
    t += TimeTicks(5);
    EXPECT_EQ(t.count(), 15);
    EXPECT_EQ((t - TimeTicks(20)).count(), -5);
    EXPECT_EQ((t + TimeTicks(1)).count(), 16);
    static_assert(sizeof(TimeTicks) == 8);
}

} // namespace
