// Where the track view puts its lanes and what lies under a point, worked out without a
// widget: the lane heights for the number of tracks, the lanes under a row, the track headers'
// boxes, where time starts, and which segment (and which edge of a selected one) a column hits.
#include "ui/song/trackview/TrackLayout.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"
#include "ui/framework/FingerSizes.h"
#include "ui/song/trackview/SegmentSelection.h"

#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

TEST(TrackLayout, LanesShareTheHeightWithinTheirBoundsAndScrollWhenTheyDoNotFit) {
    struct Case {
        int heightUnits;
        int tracks;
        int laneHeight;
        int visible;
        bool scroll;
    };
    // 100 units high: 80 for the lanes between the measure strip and the scroll bar.
    const Case cases[] = {
        {100, 0, 32, 2, false}, {100, 1, 32, 2, false}, {100, 2, 32, 2, false},
        {100, 3, 26, 3, false}, {100, 4, 20, 4, false}, {100, 6, 13, 6, false},
        {100, 7, 12, 6, true},  {100, 40, 12, 6, true}, {30, 1, 12, 1, false},
        {30, 2, 12, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heightUnits << " units, " << c.tracks << " tracks");
        const TrackLayout layout(1000, 500, c.heightUnits, c.tracks, 0, TimeTicks(),
                                 TimeTicks(kSecond));
        EXPECT_EQ(layout.laneHeight(), c.laneHeight);
        EXPECT_EQ(layout.visibleLanes(), c.visible);
        EXPECT_EQ(layout.lanesScroll(), c.scroll);
        EXPECT_EQ(layout.lanesWidthPixels(),
                  c.scroll ? unitsToPixelsX(500 - TrackLayout::kLaneBarWidth) : 1000);
        // Time runs from the header column's right edge to the lanes' right edge.
        EXPECT_EQ(layout.axis().left(), TrackLayout::headerWidthPixels());
        EXPECT_EQ(layout.axis().right(), layout.lanesWidthPixels());
        EXPECT_EQ(layout.laneRect(0).right, layout.lanesWidthPixels());
        EXPECT_EQ(layout.laneTimeRect(0).left, TrackLayout::headerWidthPixels());
    }
}

// Each lane's header: "M" from 2 to 10 units, "S" from 12 to 20, both 2 to 10 units below the
// lane's top (edges included), the name after them; the whole column is the header's, and no
// segment is hit there. The boxes in pixels are the same boxes.
TEST(TrackLayout, TheHeaderHitsItsMuteAndSoloBoxes) {
    const TrackLayout layout(1000, 500, 100, 2, 0, TimeTicks(), TimeTicks(kSecond));
    const int top = TrackLayout::kHeaderHeight;
    const int lane = layout.laneHeight(); // 32: two tracks
    struct Case {
        int x, y; // dialog units
        bool mute, solo, header;
    };
    const Case cases[] = {
        {2, top + 2, true, false, true},        {10, top + 10, true, false, true},
        {11, top + 5, false, false, true},      {12, top + 2, false, true, true},
        {20, top + 10, false, true, true},      {21, top + 5, false, false, true},
        {15, top + 11, false, false, true},     {15, top + 1, false, false, true},
        {5, top + lane + 5, true, false, true}, {16, top + lane + 9, false, true, true},
        {30, top + 5, false, false, true},      {55, top + 5, false, false, true},
        {56, top + 5, false, false, false},     {300, top + 5, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(layout.inMuteBox(c.x, c.y), c.mute);
        EXPECT_EQ(layout.inSoloBox(c.x, c.y), c.solo);
        EXPECT_EQ(TrackLayout::inTrackHeader(c.x), c.header);
    }
    EXPECT_EQ(layout.muteBoxRect(1),
              (platform::Rect{unitsToPixelsX(2), unitsToPixelsY(top + lane + 2), unitsToPixelsX(10),
                              unitsToPixelsY(top + lane + 10)}));
    EXPECT_EQ(layout.soloBoxRect(0),
              (platform::Rect{unitsToPixelsX(12), unitsToPixelsY(top + 2), unitsToPixelsX(20),
                              unitsToPixelsY(top + 10)}));
    EXPECT_EQ(layout.headerRect(1).right, TrackLayout::headerWidthPixels());
    EXPECT_LT(unitsToPixelsX(TrackLayout::kNameLeft), TrackLayout::headerWidthPixels());
}

// Given a taller lane than the default, few tracks share the height up to it; many still
// share it down to kMinLaneHeight and scroll.
TEST(TrackLayout, FewTracksGrowUpToTheTallestLane) {
    const struct {
        int tracks;
        int tallest;
        int laneHeight;
    } cases[] = {
        {0, 60, 60}, {1, 60, 60}, {2, 60, 40}, {4, 60, 20}, {40, 60, 12}, {1, 5, 12}, {1, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tracks << " tracks, up to " << c.tallest);
        // 100 units high: 80 for the lanes.
        const TrackLayout layout(1000, 500, 100, c.tracks, 0, TimeTicks(), TimeTicks(kSecond),
                                 c.tallest);
        EXPECT_EQ(layout.laneHeight(), c.laneHeight);
    }
}

TEST(TrackLayout, RowsFindTheirLaneFromTheFirstLaneShown) {
    // Ten lanes of 12 units from lane 2 on; the lanes end 8 units above the bottom.
    const TrackLayout layout(1000, 500, 100, 10, 2, TimeTicks(), TimeTicks(kSecond));
    const int top = TrackLayout::kHeaderHeight;
    struct Case {
        int y; // dialog units
        int lane;
    };
    const Case taps[] = {{top, 2},      {top + 11, 2}, {top + 12, 3},
                         {top + 71, 7}, {top + 79, 8}, {100 - TrackLayout::kScrollBarHeight, -1}};
    for (const Case& c : taps) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(layout.laneAtUnits(c.y), c.lane);
        if (c.lane >= 0) {
            EXPECT_EQ(layout.laneAtPixel(unitsToPixelsY(c.y)), c.lane) << "the same in pixels";
            const platform::Rect lane = layout.laneRect(c.lane - 2);
            EXPECT_LE(lane.top, unitsToPixelsY(c.y));
            EXPECT_GE(lane.bottom, unitsToPixelsY(c.y));
        }
    }
    EXPECT_EQ(layout.laneAtPixel(-50), 0) << "kept within the tracks";
    EXPECT_EQ(layout.laneAtPixel(100000), 9);
    const TrackLayout few(1000, 500, 100, 2, 0, TimeTicks(), TimeTicks(kSecond));
    EXPECT_EQ(few.laneAtUnits(top + 2 * 32), -1) << "below the last lane";
    EXPECT_TRUE(few.inMuteBox(2, top + 32 + 2));
    EXPECT_TRUE(few.inMuteBox(10, top + 32 + 10));
    EXPECT_FALSE(few.inMuteBox(11, top + 32 + 5));
    EXPECT_FALSE(few.inMuteBox(5, top + 32 + 11));
}

// Four tracks in a view of 100 units (80 for the lanes); the second's strip opened into three
// lanes and the fourth's into two: nine lanes, which share the height like tracks' and scroll,
// and the tracks below an opened strip move down by its lanes. Closed (or with no strip given)
// the lanes are one per track.
TEST(TrackLayout, OpenedStripsAddALanePerTakeBelowTheirTrack) {
    const int top = TrackLayout::kHeaderHeight;
    struct Case {
        std::vector<int> strips;
        int firstLane;
        int rows;
        int laneHeight;
        std::vector<int> shown; // shownOf each track
        int y;                  // dialog units
        int lane;               // laneAtUnits(y)
        int takeLane;           // takeLaneAtUnits(y)
        bool mute;              // inMuteBox(2, y)
    };
    const std::vector<int> opened{0, 3, 0, 2};
    const Case cases[] = {
        {{}, 0, 4, 20, {0, 1, 2, 3}, top + 2, 0, -1, true},
        {{0, 0, 0, 0}, 0, 4, 20, {0, 1, 2, 3}, top + 42, 2, -1, true},
        {opened, 0, 9, 12, {0, 1, 5, 6}, top + 14, 1, -1, true},
        {opened, 0, 9, 12, {0, 1, 5, 6}, top + 26, 1, 0, false},
        {opened, 0, 9, 12, {0, 1, 5, 6}, top + 40, 1, 1, false},
        {opened, 3, 9, 12, {-3, -2, 2, 3}, top + 2, 1, 1, false},
        {opened, 3, 9, 12, {-3, -2, 2, 3}, top + 14, 1, 2, false},
        {opened, 3, 9, 12, {-3, -2, 2, 3}, top + 26, 2, -1, true},
        {opened, 3, 9, 12, {-3, -2, 2, 3}, top + 62, 3, 1, false},
        {opened, 3, 9, 12, {-3, -2, 2, 3}, 100 - TrackLayout::kScrollBarHeight, -1, -1, false},
        {{2}, 0, 6, 13, {0, 3, 4, 5}, top + 41, 1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from lane " << c.firstLane << ", " << c.strips.size()
                                        << " strips given, at " << c.y);
        TrackLayout layout(1000, 500, 100, 4, c.firstLane, TimeTicks(), TimeTicks(kSecond));
        layout.setStripLanes(c.strips);
        EXPECT_EQ(layout.rows(), c.rows);
        EXPECT_EQ(layout.laneHeight(), c.laneHeight);
        EXPECT_EQ(layout.lanesScroll(), c.rows > layout.visibleLanes());
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(layout.shownOf(t), c.shown[static_cast<size_t>(t)]) << "track " << t;
            const int lanes = t < static_cast<int>(c.strips.size()) ? c.strips[size_t(t)] : 0;
            EXPECT_EQ(layout.stripLanes(t), lanes);
        }
        EXPECT_EQ(layout.laneAtUnits(c.y), c.lane);
        EXPECT_EQ(layout.takeLaneAtUnits(c.y), c.takeLane);
        EXPECT_EQ(layout.inMuteBox(2, c.y), c.mute);
        if (c.lane >= 0) {
            EXPECT_EQ(layout.laneAtPixel(unitsToPixelsY(c.y)), c.lane) << "the same in pixels";
            // The lane under the tap is the track's own or the one of its strip.
            const platform::Rect lane = layout.laneRect(layout.shownOf(c.lane) + 1 + c.takeLane);
            EXPECT_LE(lane.top, unitsToPixelsY(c.y));
            EXPECT_GE(lane.bottom, unitsToPixelsY(c.y));
        }
        EXPECT_EQ(layout.laneAtPixel(100000), 3) << "kept within the tracks";
    }
    // Nine lanes of 12 units: six show, and the lanes scroll over the nine.
    TrackLayout layout(1000, 500, 100, 4, 0, TimeTicks(), TimeTicks(kSecond));
    layout.setStripLanes(opened);
    EXPECT_EQ(layout.visibleLanes(), 6);
    EXPECT_TRUE(layout.lanesScroll());
    layout.setStripLanes({});
    EXPECT_FALSE(layout.lanesScroll()) << "closed again";
}

// An opened strip has a lane per take of the alternatives, and within a take a further lane
// for each that would overlap another: the passes of a loop recording share one take file and
// one span, and each is reached in a lane of its own.
TEST(TrackLayout, APassThatOverlapsAnotherOfItsTakeGetsALaneOfItsOwn) {
    TempDir dir;
    Song song(dir / "demo.zelproj");
    const auto passes = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(passes, 48000, std::vector<int16_t>(48000 * 3, 3)));
    const auto punch = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(punch, 48000, std::vector<int16_t>(48000, 3)));
    Track* track = song.addTrack();
    // At (seconds, from the take's frame, seconds long), of the loop's take or the other.
    const struct {
        double at;
        uint32_t offset;
        bool loopTake;
    } alternatives[] = {
        {0, 0, true},  {0.5, 0, false},  {0, 48000, true},
        {2, 0, false}, {0, 96000, true}, {2.5, 0, true},
    };
    std::vector<Segment*> made;
    for (const auto& a : alternatives) {
        auto s = std::make_unique<Segment>(TimeTicks(static_cast<int64_t>(a.at * kSecond)),
                                           song.takes().takeFor(a.loopTake ? passes : punch),
                                           a.offset, 48000 / 2);
        s->setAlternative(true);
        made.push_back(track->addSegment(std::move(s)));
    }
    auto s = std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(punch), 0, 48000);
    track->addSegment(std::move(s)); // playing: in no lane of the strip
    const std::vector<std::vector<Segment*>> lanes = TrackLayout::takeLanes(*track);
    const std::vector<std::vector<Segment*>> expected = {
        {made[0], made[5]}, {made[2]}, {made[4]}, {made[1], made[3]}};
    EXPECT_EQ(lanes, expected);
    // 3 s across 3000 pixels: each lane finds its own under the same column.
    const int h = TrackLayout::headerWidthPixels();
    const TrackLayout layout(3000 + h, 1500 + TrackLayout::kTrackHeaderWidth, 100, 1, 0,
                             TimeTicks(), TimeTicks(3 * kSecond));
    EXPECT_EQ(layout.alternativeAt(*track, h + 100, 0), made[0]);
    EXPECT_EQ(layout.alternativeAt(*track, h + 100, 1), made[2]);
    EXPECT_EQ(layout.alternativeAt(*track, h + 100, 2), made[4]);
    EXPECT_EQ(layout.alternativeAt(*track, h + 100, 3), nullptr) << "the other take's starts later";
    EXPECT_EQ(layout.alternativeAt(*track, h + 2600, 0), made[5]);
    EXPECT_EQ(layout.alternativeAt(*track, h + 2100, 3), made[3]);
    EXPECT_EQ(layout.alternativeAt(*track, h + 100, 4), nullptr) << "no such lane";
}

TEST(TrackLayout, AColumnHitsTheLastDrawnSegmentButASelectedSegmentsHandleFirst) {
    TempDir dir;
    Song song(dir / "demo.zelproj");
    const auto take = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(take, 48000, std::vector<int16_t>(4800, 3))); // 0.1 s
    Track* track = song.addTrack();
    // 1 s across 1000 pixels: the first segment covers 200..300, the second 250..350.
    track->addSegment(
        std::make_unique<Segment>(TimeTicks(kSecond / 5), song.takes().takeFor(take)));
    track->addSegment(
        std::make_unique<Segment>(TimeTicks(kSecond / 4), song.takes().takeFor(take)));
    Segment* first = track->segments()[0].get();
    Segment* second = track->segments()[1].get();
    // The lanes' time 1000 pixels wide right of the headers; x below from the time's left.
    const int h = TrackLayout::headerWidthPixels();
    const TrackLayout layout(1000 + h, 500 + TrackLayout::kTrackHeaderWidth, 100, 1, 0, TimeTicks(),
                             TimeTicks(kSecond));
    const int reach = TrackLayout::handleWidth();
    ASSERT_LT(reach, 33) << "handles reach less than a third into the box";

    struct Case {
        const char* what;
        bool firstSelected;
        int x;
        Segment* segment;
        SegmentPart part;
    };
    const Case cases[] = {
        {"the first's body", false, 210, first, SegmentPart::Body},
        {"where both lie, the last drawn", false, 260, second, SegmentPart::Body},
        {"before both", false, 199, nullptr, SegmentPart::Body},
        {"after both", false, 351, nullptr, SegmentPart::Body},
        {"no handles on an unselected segment", false, 300, second, SegmentPart::Body},
        {"the left handle, just outside", true, 200 - reach, first, SegmentPart::LeftEdge},
        {"the left handle, just inside", true, 200 + reach, first, SegmentPart::LeftEdge},
        {"the right handle over the other segment", true, 300, first, SegmentPart::RightEdge},
        {"past the right handle", true, 300 + reach + 1, second, SegmentPart::Body},
        {"inside, past the handles", true, 200 + reach + 1, first, SegmentPart::Body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SegmentSelection selection;
        if (c.firstSelected) {
            selection.add(first);
        }
        SegmentPart part = SegmentPart::RightEdge;
        EXPECT_EQ(layout.segmentAt(*track, h + c.x, selection, part), c.segment);
        EXPECT_EQ(part, c.part);
    }
    // A segment scrolled under the header column is not hit through it.
    const TrackLayout scrolled(1000 + h, 500 + TrackLayout::kTrackHeaderWidth, 100, 1, 0,
                               TimeTicks(kSecond / 4), TimeTicks(kSecond));
    SegmentPart part = SegmentPart::Body;
    EXPECT_EQ(scrolled.segmentAt(*track, h - 1, SegmentSelection(), part), nullptr);
    EXPECT_EQ(scrolled.segmentAt(*track, h + 1, SegmentSelection(), part), second);
}

} // namespace

namespace {

// On a touch screen the header's M and S boxes and its name are finger targets a gap apart,
// in lanes of every height; the desktop's header stays as it is.
TEST(TrackLayout, OnATouchScreenTheHeadersButtonsAndNameAreFingerTargets) {
    const int desktopHeader = TrackLayout::headerWidthPixels();
    EXPECT_EQ(desktopHeader, unitsToPixelsX(TrackLayout::kTrackHeaderWidth));
    FingerSizes::setActiveForTests(true);
    const int target = FingerSizes::kTarget;
    const int gap = FingerSizes::kGap;
    const int header = TrackLayout::headerWidthPixels();
    EXPECT_GT(header, desktopHeader) << "wider, to hold three targets";
    for (const int tracks : {1, 3, 40}) {
        SCOPED_TRACE(testing::Message() << tracks << " tracks");
        const TrackLayout layout(1000, 500, 300, tracks, 0, TimeTicks(), TimeTicks(kSecond));
        EXPECT_GE(unitsToPixelsY(layout.laneHeight()), target + gap);
        EXPECT_EQ(layout.axis().left(), header) << "time starts right of the header";
        for (int shown = 0; shown < 2; ++shown) {
            const platform::Rect mute = layout.muteBoxRect(shown);
            const platform::Rect solo = layout.soloBoxRect(shown);
            const platform::Rect name = layout.nameRect(shown);
            const platform::Rect lane = layout.headerRect(shown);
            for (const platform::Rect& box : {mute, solo}) {
                EXPECT_GE(box.right - box.left, target);
                EXPECT_GE(box.bottom - box.top, target);
                EXPECT_GE(box.top, lane.top);
                EXPECT_LE(box.bottom, lane.bottom);
            }
            EXPECT_GE(name.right - name.left, target);
            EXPECT_GE(solo.left - mute.right, gap);
            EXPECT_GE(name.left - solo.right, gap);
            EXPECT_LE(name.right, header);
            EXPECT_GE(layout.muteBoxRect(shown + 1).top - mute.bottom, gap) << "the next lane's";

            // A finger at the middle of each hits it, and only it; below the last lane there
            // is no track to mute or solo.
            const auto units = [](int px, int py) {
                return std::pair<int, int>{pixelsToUnitsX(px), pixelsToUnitsY(py)};
            };
            const bool aTrack = shown < tracks;
            const auto [mx, my] = units((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2);
            EXPECT_EQ(layout.inMuteBox(mx, my), aTrack);
            EXPECT_FALSE(layout.inSoloBox(mx, my));
            const auto [sx, sy] = units((solo.left + solo.right) / 2, (solo.top + solo.bottom) / 2);
            EXPECT_EQ(layout.inSoloBox(sx, sy), aTrack);
            EXPECT_FALSE(layout.inMuteBox(sx, sy));
            const auto [nx, ny] = units((name.left + name.right) / 2, (mute.top + mute.bottom) / 2);
            EXPECT_TRUE(TrackLayout::inTrackHeader(nx));
            EXPECT_FALSE(layout.inMuteBox(nx, ny));
            EXPECT_FALSE(layout.inSoloBox(nx, ny));
            EXPECT_EQ(layout.laneAtUnits(ny), shown < tracks ? shown : -1);
            EXPECT_FALSE(TrackLayout::inTrackHeader(pixelsToUnitsX(header) + 1));
        }
    }
    FingerSizes::setActiveForTests(std::nullopt);
}

} // namespace
