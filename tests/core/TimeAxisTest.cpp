#include "core/TimeAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

TEST(TimeAxis, TimeToXAndBackTable) {
    // 16 s over 480 pixels: 3200 ticks a pixel.
    const TimeAxis axis(TimeTicks(kSecond), TimeTicks(16 * kSecond), 480);
    struct Case {
        int64_t ticks;
        int64_t x;
    };
    const Case cases[] = {
        {kSecond, 0},
        {kSecond + 3199, 0},
        {kSecond + 3200, 1},
        {17 * kSecond, 480},
        {kSecond - 1, 0}, // left of the view: toward 0, as the drawing always
                          // divided
        {kSecond - 3200, -1},
        {kSecond - 3201, -1},
        {0, -30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(axis.xOf(TimeTicks(c.ticks)), c.x) << c.ticks;
    }
    EXPECT_EQ(axis.timeAt(0), TimeTicks(kSecond));
    EXPECT_EQ(axis.timeAt(1), TimeTicks(kSecond + 3200));
    EXPECT_EQ(axis.timeAt(-1), TimeTicks(kSecond - 3200));
    EXPECT_EQ(axis.end(), TimeTicks(17 * kSecond));
    EXPECT_EQ(axis.durationOf(10), TimeTicks(32000));
}

// An axis whose time starts at x `left` (right of a header column) is the same axis moved:
// every x is left more, every time the same, and far times still saturate.
TEST(TimeAxis, ALeftEdgeMovesEveryXAndNoTime) {
    const TimeAxis plain(TimeTicks(kSecond), TimeTicks(16 * kSecond), 480);
    const TimeAxis moved(TimeTicks(kSecond), TimeTicks(16 * kSecond), 480, 112);
    EXPECT_EQ(moved.left(), 112);
    EXPECT_EQ(moved.right(), 592);
    EXPECT_EQ(moved.width(), 480);
    for (const int64_t ticks :
         {int64_t{0}, kSecond - 3201, kSecond, kSecond + 3200, 17 * kSecond, 100 * kSecond}) {
        EXPECT_EQ(moved.xOf(TimeTicks(ticks)), plain.xOf(TimeTicks(ticks)) + 112) << ticks;
    }
    for (const int64_t x : {int64_t{-40}, int64_t{0}, int64_t{1}, int64_t{480}, int64_t{1000}}) {
        EXPECT_EQ(moved.timeAt(x + 112), plain.timeAt(x)) << x;
        EXPECT_EQ(moved.xOf(moved.timeAt(x + 112)), x + 112) << "round trip at " << x;
    }
    EXPECT_EQ(moved.durationOf(10), plain.durationOf(10));
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const TimeAxis far(TimeTicks(0), TimeTicks(96), 100'000'000, 112);
    EXPECT_EQ(far.xOf(TimeTicks(kMax)), kMax) << "saturated, not wrapped";
    EXPECT_EQ(far.xOf(TimeTicks(-kMax)), std::numeric_limits<int64_t>::min() + 112);
    EXPECT_EQ(TimeAxis(TimeTicks(5), TimeTicks(0), 100, 112).xOf(TimeTicks(50)), 112)
        << "an empty axis puts every time at its left edge";
}

TEST(TimeAxis, NoMillisecondTruncation) {
    // One tick short of the next pixel at 1 tick a pixel, and 95 ticks that a millisecond
    // count would drop.
    const TimeAxis fine(TimeTicks(0), TimeTicks(1000), 1000);
    EXPECT_EQ(fine.xOf(TimeTicks(95)), 95);
    // 2 ms across 192 pixels: every tick is its own pixel.
    const TimeAxis zoomed(TimeTicks(0), TimeTicks(192), 192);
    EXPECT_EQ(zoomed.xOf(TimeTicks(191)), 191);
    EXPECT_EQ(zoomed.timeAt(57), TimeTicks(57));
}

TEST(TimeAxis, FarPositionsNeitherOverflowNorWrap) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // A year into the song at a million pixels a tick: the product passes 64 bits.
    const TimeAxis axis(TimeTicks(0), TimeTicks(96), 100'000'000);
    const int64_t year = 365LL * 24 * 3600 * kSecond;
    EXPECT_EQ(axis.xOf(TimeTicks(year)), year / 96 * 100'000'000);
    EXPECT_EQ(axis.xOf(TimeTicks(kMax)), kMax); // saturated
    EXPECT_EQ(axis.xOf(TimeTicks(-kMax)), std::numeric_limits<int64_t>::min());
    const TimeAxis wide(TimeTicks(0), TimeTicks(kMax), 2);
    EXPECT_EQ(wide.timeAt(4), TimeTicks(kMax)); // saturated
}

TEST(TimeAxis, EmptyAxisGivesTheStart) {
    for (const TimeAxis& axis : {TimeAxis(), TimeAxis(TimeTicks(5), TimeTicks(0), 100),
                                 TimeAxis(TimeTicks(5), TimeTicks(100), 0),
                                 TimeAxis(TimeTicks(5), TimeTicks(-100), 100)}) {
        EXPECT_TRUE(axis.isEmpty());
        EXPECT_EQ(axis.xOf(TimeTicks(1000)), 0);
        EXPECT_EQ(axis.timeAt(40), axis.start());
    }
}

TEST(TimeAxis, RoundTripWithinOnePixelAtEveryZoomAcrossADay) {
    // Every zoom of the track view (1 s to 30 min across, steps of root two) on windows from
    // the handheld's page to a wide desktop, scrolled anywhere into a day-long song.
    constexpr int64_t kDay = 24 * 3600 * kSecond;
    for (const int64_t width : {240, 480, 1400, 1920, 3840}) {
        for (double span = kSecond; span <= 1800.0 * kSecond; span *= std::sqrt(2.0)) {
            const TimeTicks across(static_cast<int64_t>(span));
            for (const int64_t start : {int64_t{0}, 61 * kSecond, kDay / 2, kDay - 1}) {
                const TimeAxis axis(TimeTicks(start), across, width);
                const int64_t pixel = (across.count() + width - 1) / width; // ticks a pixel
                for (const int64_t offset : {int64_t{0}, int64_t{1}, across.count() / 3,
                                             across.count() - 1, across.count(), 5 * kDay}) {
                    const TimeTicks t(start + offset);
                    const int64_t x = axis.xOf(t);
                    const TimeTicks back = axis.timeAt(x);
                    EXPECT_LE(back, t) << "x truncates, so the time comes back at or before t";
                    EXPECT_LT((t - back).count(), pixel)
                        << "width " << width << " span " << across.count() << " t " << t.count();
                    EXPECT_EQ(axis.xOf(back), x);
                }
            }
        }
    }
}

TEST(TimeAxis, ADayIntoTheSongAtTheClosestZoomNeitherOverflowsNorWraps) {
    constexpr int64_t kDay = 24 * 3600 * kSecond;
    // 1 s across 3840 pixels: a day lies 331 776 000 pixels to the right.
    const TimeAxis axis(TimeTicks(0), TimeTicks(kSecond), 3840);
    EXPECT_EQ(axis.xOf(TimeTicks(kDay)), int64_t{24} * 3600 * 3840);
    EXPECT_EQ(axis.timeAt(int64_t{24} * 3600 * 3840), TimeTicks(kDay));
    const TimeAxis far(TimeTicks(kDay), TimeTicks(kSecond), 3840);
    EXPECT_EQ(far.xOf(TimeTicks(0)), -int64_t{24} * 3600 * 3840);
    EXPECT_EQ(far.durationOf(3840), TimeTicks(kSecond));
}

} // namespace
