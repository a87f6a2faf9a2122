#include "model/Segment.h"
#include "model/Take.h"
#include "platform/core/Canvas.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::Colour;
using platform::Rect;

// Keeps every call, so that the geometry can be checked without a display.
class RecordingCanvas : public platform::Canvas {
public:
    struct RoundRect {
        Rect rect;
        int32_t cornerWidth;
        int32_t cornerHeight;
        Colour fill;
    };
    std::vector<RoundRect> roundRects;
    int otherCalls = 0;

    void setPenColour(Colour) override { ++otherCalls; }
    void fillRect(const Rect&, Colour) override { ++otherCalls; }
    void roundRect(const Rect& rect, int32_t w, int32_t h, Colour fill) override {
        roundRects.push_back({rect, w, h, fill});
    }
    std::vector<Rect> hollowRects;
    std::vector<Rect> lines; // from (left, top) to (right, bottom)
    void hollowRoundRect(const Rect& rect, int32_t, int32_t) override {
        hollowRects.push_back(rect);
    }
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        lines.push_back({x1, y1, x2, y2});
    }
    void textAt(int32_t, int32_t, std::u16string_view) override { ++otherCalls; }
    void textCentred(const Rect&, std::u16string_view) override { ++otherCalls; }
};

class SegmentDraw : public ::testing::Test {
protected:
    void SetUp() override { setDialogBaseUnits(8, 16); }

    // A segment at the position with a silent 44100 Hz take of that many frames.
    std::unique_ptr<Segment> segmentOf(TimeTicks position, uint32_t frames) {
        auto segment = std::make_unique<Segment>(position);
        const auto file = dir / ("take" + std::to_string(counter++) + ".wav");
        EXPECT_TRUE(takefile::write16(file, 44100, std::vector<int16_t>(frames, 0)));
        segment->setFile(file);
        EXPECT_TRUE(segment->hasAudio());
        return segment;
    }

    TempDir dir;
    int counter = 0;
    const Colour red{255, 128, 128};
};

TimeTicks ms(int64_t milliseconds) {
    return TimeTicks::fromMilliseconds(milliseconds);
}

TEST_F(SegmentDraw, MapsPositionAndLengthAcrossTheLaneWidthFromXZero) {
    struct Case {
        const char* what;
        Rect lane;
        TimeTicks viewStart, viewEnd;
        Rect expected;
    };
    // One second of audio from 2 s on; a lane of 200 pixels spans a view of 10 s.
    const Case cases[] = {
        {"tall lane: inset 4 pixels top and bottom",
         {0, 10, 200, 42},
         ms(0),
         ms(10000),
         {40, 14, 60, 38}},
        {"lane not at x = 0: x still counts from 0",
         {50, 10, 250, 42},
         ms(0),
         ms(10000),
         {40, 14, 60, 38}},
        {"exactly 6 units high is inset", {0, 0, 200, 12}, ms(0), ms(10000), {40, 4, 60, 8}},
        {"under 6 units high takes the full height",
         {0, 0, 200, 11},
         ms(0),
         ms(10000),
         {40, 0, 60, 11}},
        {"view after the segment's start: negative x",
         {0, 0, 200, 11},
         ms(5000),
         ms(15000),
         {-60, 0, -40, 11}},
        {"truncates toward zero", {0, 0, 100, 11}, ms(1000), ms(4000), {33, 0, 66, 11}},
        {"truncates toward zero below 0", {0, 0, 100, 11}, ms(2050), ms(5050), {-1, 0, 31, 11}},
    };
    auto segment = segmentOf(ms(2000), 44100);
    ASSERT_EQ(segment->length().count(), 96000);
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        segment->draw(canvas, red, c.lane, c.viewStart, c.viewEnd);
        ASSERT_EQ(canvas.roundRects.size(), 1u) << c.what;
        EXPECT_EQ(canvas.roundRects[0].rect, c.expected) << c.what;
        EXPECT_EQ(canvas.roundRects[0].cornerWidth, 8) << c.what;
        EXPECT_EQ(canvas.roundRects[0].cornerHeight, 8) << c.what;
        EXPECT_EQ(canvas.roundRects[0].fill, red) << c.what;
        EXPECT_EQ(canvas.otherCalls, 0) << c.what << ": the pen is the caller's";
    }
}

TEST_F(SegmentDraw, WorksAtMillisecondResolution) {
    // 95 ticks is under a millisecond: drawn at 0. The end is taken in ticks, then in
    // milliseconds: 95 + 2176 ticks (1000 frames) is 23.66 ms, so 23, not 0 + 22.
    auto segment = segmentOf(TimeTicks(95), 1000);
    RecordingCanvas canvas;
    segment->draw(canvas, red, {0, 0, 1000, 10}, ms(0), ms(1000));
    ASSERT_EQ(canvas.roundRects.size(), 1u);
    EXPECT_EQ(canvas.roundRects[0].rect, (Rect{0, 0, 23, 10}));
}

// A take that is missing or refused is marked where it was: an outline 12 units wide with no
// fill, crossed corner to corner. A segment with no take at all has nothing to mark.
TEST_F(SegmentDraw, ASegmentWhoseTakeIsMissingOrRefusedIsMarked) {
    takefile::writeAll(dir / "refused.wav", "not a wave file");
    for (const char* name : {"missing.wav", "refused.wav"}) {
        SCOPED_TRACE(name);
        Segment segment(ms(2000));
        segment.setFile(dir / name);
        EXPECT_FALSE(segment.hasAudio());
        RecordingCanvas canvas;
        segment.draw(canvas, red, {0, 0, 200, 40}, ms(0), ms(10000));
        EXPECT_TRUE(canvas.roundRects.empty()) << "not filled like a take that plays";
        ASSERT_EQ(canvas.hollowRects.size(), 1u);
        EXPECT_EQ(canvas.hollowRects[0], (Rect{40, 4, 40 + 24, 36})); // 12 units of 8 / 4 px
        EXPECT_EQ(canvas.lines, (std::vector<Rect>{{40, 4, 64, 36}, {40, 36, 64, 4}}));
    }
    Segment bare(ms(2000));
    RecordingCanvas canvas;
    bare.draw(canvas, red, {0, 0, 200, 40}, ms(0), ms(10000));
    ASSERT_EQ(canvas.roundRects.size(), 1u);
    EXPECT_EQ(canvas.roundRects[0].rect, (Rect{40, 4, 40, 36}));
}

TEST_F(SegmentDraw, CornersAndInsetFollowTheBaseUnits) {
    setDialogBaseUnits(6, 13); // 4 units: 6 and 6.5 → 7 pixels; 2 units high: 3.25 → 3
    auto segment = segmentOf(ms(0), 44100);
    RecordingCanvas canvas;
    segment->draw(canvas, red, {0, 0, 100, 10}, ms(0), ms(2000));
    ASSERT_EQ(canvas.roundRects.size(), 1u);
    EXPECT_EQ(canvas.roundRects[0].rect, (Rect{0, 3, 50, 7})); // 10 ≥ 6 units (9.75 → 10)
    EXPECT_EQ(canvas.roundRects[0].cornerWidth, 6);
    EXPECT_EQ(canvas.roundRects[0].cornerHeight, 7);
}

TEST_F(SegmentDraw, AnEmptyViewDrawsNothingInsteadOfDividingByZero) {
    auto segment = segmentOf(ms(0), 44100);
    RecordingCanvas canvas;
    segment->draw(canvas, red, {0, 0, 100, 10}, ms(5000), ms(5000));
    segment->draw(canvas, red, {0, 0, 100, 10}, ms(5000), ms(4000)); // ends before it starts
    EXPECT_TRUE(canvas.roundRects.empty());
    // A view shorter than a millisecond is a view all the same: time is not cut to whole
    // milliseconds on the way to x.
    segment->draw(canvas, red, {0, 0, 100, 10}, TimeTicks(0), TimeTicks(95));
    ASSERT_EQ(canvas.roundRects.size(), 1u);
    EXPECT_EQ(canvas.roundRects[0].rect, (Rect{0, 0, 100 * 96000 / 95, 10}));
}

// A take being converted for another rate is silent: its segment is an outline, with the word
// where it fits, and filled again once the copy is ready or has failed.
TEST_F(SegmentDraw, ATakeBeingConvertedIsAnOutlineThatSaysSo) {
    auto segment = segmentOf(ms(2000), 44100); // 1 s
    segment->take()->conversionStarted(48000);
    struct Case {
        const char* what;
        TimeTicks viewStart, viewEnd; // across 200 pixels
        bool text;
    };
    const Case cases[] = {
        {"20 px in a view of 10 s: under 48 units", ms(0), ms(10000), false},
        {"200 px in a view of 1 s", ms(2000), ms(3000), true},
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        segment->draw(canvas, red, {0, 0, 200, 40}, c.viewStart, c.viewEnd);
        EXPECT_TRUE(canvas.roundRects.empty()) << c.what;
        ASSERT_EQ(canvas.hollowRects.size(), 1u) << c.what;
        EXPECT_EQ(canvas.otherCalls, c.text ? 1 : 0) << c.what;
    }
    segment->take()->conversionFailed(48000);
    RecordingCanvas canvas;
    segment->draw(canvas, red, {0, 0, 200, 40}, ms(0), ms(10000));
    EXPECT_EQ(canvas.roundRects.size(), 1u);
    EXPECT_TRUE(canvas.hollowRects.empty());
}

} // namespace
