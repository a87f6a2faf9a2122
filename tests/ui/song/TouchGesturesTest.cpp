// Fingers on the track view, from touch events of a touch screen: a pinch zooms around its
// centre, two fingers scroll, a swipe coasts and stops at the ends, a finger on a selected
// segment drags or trims it, a hold opens the pop-up and never drags.
#include "ui/song/trackview/TouchGestures.h"

#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ScreensFolder.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/FingerSizes.h"
#include "ui/framework/PopupMenu.h"
#include "ui/framework/TapAndHold.h"
#include "ui/song/TrackView.h"
#include "ui/song/trackview/TrackLayout.h"

#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPointingDevice>
#include <QTest>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 44100;
constexpr int64_t kBeatFrames = 22050; // 120 beats per minute
constexpr int64_t kStart = 2 * kBeatFrames + 7;

TimeTicks at(int64_t frame) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(frame), kRate);
}

class TouchGesturesTest : public SongWindowFixture {
protected:
    void SetUp() override {
        SongWindowFixture::SetUp();
        // A hold comes only when the test says so.
        TapAndHold::setHoldInterval(60s);
        FingerSizes::setActiveForTests(true);
        open(scriptedSettings());
        window->window()->resize(360, 720);
        window->window()->show();
        Song& song = window->song();
        const auto take = song.audioFolder() / "zel0001.wav";
        ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(kRate, 100)));
        for (int i = 0; i < 40; ++i) {
            song.addTrack();
        }
        song.tracks()[0]->addSegment(
            std::make_unique<Segment>(at(kStart), song.takes().takeFor(take)));
        ASSERT_TRUE(song.save());
        view().zoomBy(4, 0); // 4 s across
        QCoreApplication::processEvents();
        gestures = view().touchGestures();
        ASSERT_NE(gestures, nullptr);
        gestures->setClock([this] { return ms; });
    }
    void TearDown() override {
        FingerSizes::setActiveForTests(std::nullopt);
        TapAndHold::setHoldInterval(500ms);
        SongWindowFixture::TearDown();
    }

    TrackView& view() const { return window->trackView(); }
    QWidget* lanes() const { return view().window(); }
    Segment& segment() const { return *window->song().tracks()[0]->segments()[0]; }
    int lanePixels() const { return unitsToPixelsY(view().laneHeight()); }
    QPoint pixelAt(TimeTicks t, int lane) const {
        return {static_cast<int>(view().axis().xOf(t)),
                unitsToPixelsY(TrackView::kHeaderHeight) + lane * lanePixels() + lanePixels() / 2};
    }
    QPoint middleOfSegment() const {
        return pixelAt(segment().position() + TimeTicks(segment().length().count() / 2), 0);
    }
    int beatPixels() const {
        return static_cast<int>(view().axis().xOf(at(kBeatFrames)) - view().axis().xOf(at(0)));
    }

    // One finger from `from` along `to` in `steps` moves, `stepMs` apart; lifted at the end.
    void drag(QPoint from, QPoint to, int steps = 8, int64_t stepMs = 10, bool lift = true) {
        QTest::touchEvent(lanes(), device.get()).press(0, from, lanes());
        for (int i = 1; i <= steps; ++i) {
            ms += stepMs;
            QTest::touchEvent(lanes(), device.get())
                .move(0, from + (to - from) * i / steps, lanes());
        }
        if (lift) {
            QTest::touchEvent(lanes(), device.get()).release(0, to, lanes());
        }
        QCoreApplication::sendPostedEvents();
    }
    void tap(QPoint p) { drag(p, p, 0); }
    // Two fingers, each from its start to its end in `steps` moves.
    void twoFingers(QPoint a0, QPoint a1, QPoint b0, QPoint b1, int steps = 10) {
        QTest::touchEvent(lanes(), device.get()).press(0, a0, lanes());
        // A finger that stays is given where it is: QTest's stationary points lose their place.
        QTest::touchEvent(lanes(), device.get()).move(0, a0, lanes()).press(1, b0, lanes());
        for (int i = 1; i <= steps; ++i) {
            ms += 10;
            QTest::touchEvent(lanes(), device.get())
                .move(0, a0 + (a1 - a0) * i / steps, lanes())
                .move(1, b0 + (b1 - b0) * i / steps, lanes());
        }
        QTest::touchEvent(lanes(), device.get()).release(0, a1, lanes()).release(1, b1, lanes());
        QCoreApplication::sendPostedEvents();
    }
    int coastToTheEnd() {
        int frames = 0;
        while (gestures->isCoasting() && frames < 10000) {
            gestures->coastStep();
            ++frames;
        }
        return frames;
    }

    std::unique_ptr<QPointingDevice> device{
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen)};
    TouchGestures* gestures = nullptr;
    int64_t ms = 1000;
};

TEST_F(TouchGesturesTest, APinchZoomsAroundItsCentreByTheFingersDistance) {
    const struct {
        int from;
        int to;
        double spanFactor;
    } cases[] = {{50, 100, 0.5}, {100, 50, 2.0}, {40, 100, 0.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        view().scrollTo(TimeTicks(3 * TimeTicks::kTicksPerSecond));
        const TimeTicks span = view().viewSpan();
        // Both fingers right of the track headers, which are wider on a touch screen.
        const QPoint centre(static_cast<int>(view().axis().left() + view().axis().width() / 2),
                            pixelAt(TimeTicks(), 3).y());
        const TimeTicks underCentre = view().axis().timeAt(centre.x());
        const QPoint half(c.from / 2, 0);
        const QPoint halfAfter(c.to / 2, 0);
        twoFingers(centre - half, centre - halfAfter, centre + half, centre + halfAfter);
        EXPECT_NEAR(static_cast<double>(view().viewSpan().count()) / span.count(), c.spanFactor,
                    0.01 * c.spanFactor);
        // The time that was under the fingers' centre is still there, within a pixel.
        EXPECT_NEAR(view().axis().xOf(underCentre), centre.x(), 1.5);
    }
    // The keys keep their steps of √2.
    const TimeTicks span = view().viewSpan();
    view().zoomIn();
    EXPECT_NEAR(static_cast<double>(span.count()) / view().viewSpan().count(), std::sqrt(2.0),
                1e-4);
}

TEST_F(TouchGesturesTest, APinchStaysWithinTheZoomLimits) {
    const QPoint c(180, pixelAt(TimeTicks(), 3).y());
    for (int i = 0; i < 6; ++i) {
        twoFingers(c - QPoint(10, 0), c - QPoint(170, 0), c + QPoint(10, 0), c + QPoint(170, 0));
    }
    EXPECT_EQ(view().viewSpan(), TrackView::kMinSpan);
    for (int i = 0; i < 12; ++i) {
        twoFingers(c - QPoint(170, 0), c - QPoint(10, 0), c + QPoint(170, 0), c + QPoint(10, 0));
    }
    EXPECT_EQ(view().viewSpan(), TrackView::kMaxSpan);
}

TEST_F(TouchGesturesTest, TwoFingersScrollTimeAndLanesTogether) {
    view().scrollTo(TimeTicks(TimeTicks::kTicksPerSecond));
    const TimeTicks span = view().viewSpan();
    const TimeTicks before = view().viewStart();
    const QPoint a(140, pixelAt(TimeTicks(), 4).y());
    const QPoint b(200, a.y());
    const QPoint by(-90, -2 * lanePixels() - lanePixels() / 2);
    twoFingers(a, a + by, b, b + by);
    EXPECT_EQ(view().viewSpan(), span) << "no pinch: the fingers kept their distance";
    const TimeTicks now = view().viewStart();
    const double movedPixels =
        static_cast<double>(view().axis().xOf(now + (now - before)) - view().axis().xOf(now));
    EXPECT_NEAR(movedPixels, 90, 2) << "later in the song by the fingers' move";
    EXPECT_EQ(view().firstLane(), 2) << "two whole lanes down";
    EXPECT_TRUE(segment().position() == at(kStart)) << "nothing edited";
}

TEST_F(TouchGesturesTest, ASwipeCoastsAndStopsAtTheEnds) {
    const QPoint from(300, pixelAt(TimeTicks(), 5).y());
    // Slow: no coast.
    drag(from, from - QPoint(60, 0), 6, 100);
    EXPECT_FALSE(gestures->isCoasting());
    const TimeTicks slowEnd = view().viewStart();
    EXPECT_GT(slowEnd.count(), 0);

    // Fast: it goes on after the finger is lifted, slowing down, and stops by itself.
    drag(from, from - QPoint(120, 0), 6, 10);
    const TimeTicks lifted = view().viewStart();
    ASSERT_TRUE(gestures->isCoasting());
    gestures->coastStep();
    const TimeTicks afterOne = view().viewStart();
    gestures->coastStep();
    EXPECT_GT(afterOne, lifted);
    EXPECT_LT((view().viewStart() - afterOne).count(), (afterOne - lifted).count())
        << "slowing down";
    const int frames = coastToTheEnd();
    EXPECT_GT(frames, 5);
    EXPECT_FALSE(gestures->isCoasting());

    // Back at the start: a swipe toward it stops there.
    for (int i = 0; i < 4; ++i) {
        drag(from - QPoint(200, 0), from, 4, 5);
        coastToTheEnd();
    }
    EXPECT_EQ(view().viewStart().count(), 0);
    drag(from - QPoint(200, 0), from, 4, 5);
    EXPECT_LE(coastToTheEnd(), 1) << "nothing to coast into";

    // At the far end: swipes toward it stop where the view scrolls no further.
    for (int i = 0; i < 30; ++i) {
        drag(from, from - QPoint(250, 0), 4, 5);
        coastToTheEnd();
    }
    const TimeTicks last = view().viewStart();
    EXPECT_EQ(last + view().viewSpan(), view().extent());
    drag(from, from - QPoint(250, 0), 4, 5);
    coastToTheEnd();
    EXPECT_EQ(view().viewStart(), last);
    // A finger that goes down stops a coast.
    view().scrollTo(TimeTicks());
    drag(from, from - QPoint(120, 0), 6, 10);
    ASSERT_TRUE(gestures->isCoasting());
    QTest::touchEvent(lanes(), device.get()).press(0, from, lanes());
    EXPECT_FALSE(gestures->isCoasting());
    QTest::touchEvent(lanes(), device.get()).release(0, from, lanes());
}

TEST_F(TouchGesturesTest, OneFingerOffTheSelectionScrollsAndEditsNothing) {
    // From a segment that is not selected, and from empty lane space.
    for (const QPoint from : {middleOfSegment(), pixelAt(at(kStart), 6)}) {
        view().scrollTo(TimeTicks());
        view().clearSegmentSelection();
        drag(from, from - QPoint(3 * beatPixels(), 0), 8, 100);
        EXPECT_GT(view().viewStart().count(), 0);
        EXPECT_EQ(segment().position(), at(kStart));
        EXPECT_TRUE(view().selectedSegments().empty());
        EXPECT_EQ(view().drag(), TrackView::Drag::None);
    }
    EXPECT_FALSE(window->song().isModified());
}

TEST_F(TouchGesturesTest, ATapSelectsOnALaneAndLocatesOnTheMeasureStrip) {
    const TimeTicks position = view().playPosition();
    tap(middleOfSegment());
    ASSERT_EQ(view().selectedSegments().size(), 1u);
    EXPECT_EQ(view().selectedTrack(), window->song().tracks()[0].get());
    EXPECT_EQ(view().playPosition(), position) << "a lane tap leaves the play position";
    EXPECT_EQ(segment().position(), at(kStart));

    const QPoint strip(static_cast<int>(view().axis().xOf(at(4 * kBeatFrames))),
                       unitsToPixelsY(TrackView::kHeaderHeight) / 2);
    tap(strip);
    EXPECT_EQ(view().playPosition(), at(4 * kBeatFrames)) << "on the beat tapped";
}

// A finger on a lane's M, S or name does what a click there does on a desktop.
TEST_F(TouchGesturesTest, AFingerOnAHeadersButtonsOrNameMutesSolosOrSelects) {
    Track& second = *window->song().tracks()[1];
    // The view's own lanes: as tall as the layout makes them.
    const TrackLayout layout(lanes()->width(), view().clientWidthUnits(), 1000, 1, 0, TimeTicks(),
                             TimeTicks(TimeTicks::kTicksPerSecond), view().laneHeight());
    const auto middle = [](const platform::Rect& r) {
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    tap(middle(layout.muteBoxRect(1)));
    EXPECT_TRUE(second.isMuted());
    EXPECT_FALSE(second.isSoloed());
    tap(middle(layout.soloBoxRect(1)));
    EXPECT_TRUE(second.isSoloed());
    EXPECT_TRUE(second.isMuted());
    tap(middle(layout.nameRect(1)));
    EXPECT_EQ(view().selectedTrack(), &second);
    EXPECT_TRUE(second.isSoloed() && second.isMuted()) << "the name only selects";
    QImage image(window->window()->size(), QImage::Format_RGB32);
    window->window()->render(&image);
    EXPECT_TRUE(
        image.save(QString::fromStdString((screensFolder() / "touch-track-headers.png").string())));
}

TEST_F(TouchGesturesTest, AFingerOnASelectedSegmentDragsItByBeatsOrWithASecondFingerByFrames) {
    tap(middleOfSegment());
    ASSERT_EQ(view().selectedSegments().size(), 1u);
    const TimeTicks zoom = view().viewSpan();
    const size_t steps = window->song().history().undoCount();
    const QPoint from = middleOfSegment();
    drag(from, from + QPoint(3 * beatPixels() + 2, 0));
    EXPECT_EQ(segment().position(), at(kStart + 3 * kBeatFrames)) << "by whole beats";
    EXPECT_EQ(window->song().history().undoCount(), steps + 1) << "one step";
    const TimeTicks before = segment().position();
    EXPECT_EQ(view().viewStart().count(), 0) << "the drag scrolled nothing";

    // A second finger rests on the lanes while the first drags: to the frame.
    const QPoint f = middleOfSegment();
    const QPoint rest = pixelAt(at(0), 3) + QPoint(4, 0);
    QTest::touchEvent(lanes(), device.get()).press(0, f, lanes());
    for (int i = 1; i <= 4; ++i) {
        auto seq = QTest::touchEvent(lanes(), device.get());
        seq.move(0, f - QPoint(i * beatPixels() / 3, 0), lanes());
        if (i == 1) {
            seq.press(1, rest, lanes());
        } else {
            seq.move(1, rest, lanes());
        }
    }
    QTest::touchEvent(lanes(), device.get())
        .release(0, f - QPoint(4 * beatPixels() / 3, 0), lanes())
        .move(1, rest, lanes());
    QTest::touchEvent(lanes(), device.get()).release(1, rest, lanes());
    QCoreApplication::sendPostedEvents();
    const int64_t movedFrames = (before - segment().position()).toNearestFrames(kRate);
    EXPECT_GT(movedFrames, 0);
    EXPECT_NE(movedFrames % kBeatFrames, 0) << "free of the beat";
    EXPECT_EQ(view().viewSpan(), zoom) << "the resting finger zoomed nothing";
}

TEST_F(TouchGesturesTest, AnEdgeTrimsWithinAFingersWidthAtEveryZoom) {
    tap(middleOfSegment());
    for (int zoom : {0, -3}) {
        SCOPED_TRACE(zoom);
        view().zoomBy(zoom, 0);
        const TimeTicks length = segment().length();
        const int right = static_cast<int>(view().axis().xOf(segment().position() + length));
        // 20 px beside the edge, out in the lane: still the edge.
        const QPoint from(right + 20, middleOfSegment().y());
        ASSERT_TRUE(view().onSelectedSegment(from));
        drag(from, from - QPoint(beatPixels() / 2 + 30, 0));
        EXPECT_LT(segment().length(), length) << "trimmed";
        EXPECT_EQ(segment().position(), at(kStart)) << "not moved";
    }
}

// The fade-in handle sits on the left edge while there is no fade: a finger in the upper half
// of the lane sets the fade, in the lower half it trims.
TEST_F(TouchGesturesTest, AFadeHandleSetsTheFadeWithinAFingersWidthAtEveryZoom) {
    tap(middleOfSegment());
    // Zoomed out so far the segment is narrower than a finger, and clear of the mute box.
    for (int zoom : {0, -2}) {
        SCOPED_TRACE(zoom);
        view().zoomBy(zoom, 0);
        const int left = static_cast<int>(view().axis().xOf(segment().position()));
        const int laneTop = unitsToPixelsY(TrackView::kHeaderHeight);
        // 18 px left of the handle, beside the segment: still the handle, or the edge.
        const QPoint upper(left - 18, laneTop + lanePixels() / 4);
        const QPoint lower(left - 18, laneTop + lanePixels() * 3 / 4);
        ASSERT_TRUE(view().onSelectedSegment(upper));
        const TimeTicks length = segment().length();
        const size_t steps = window->song().history().undoCount();
        drag(upper, upper + QPoint(beatPixels() / 2 + 30, 0));
        EXPECT_GT(segment().fadeIn(), 0u) << "the fade is set";
        EXPECT_EQ(segment().position(), at(kStart)) << "not moved";
        EXPECT_EQ(segment().length(), length) << "not trimmed";
        EXPECT_EQ(window->song().history().undoCount(), steps + 1) << "one step";
        window->song().history().undo();
        ASSERT_EQ(segment().fadeIn(), 0u);

        drag(lower, lower + QPoint(beatPixels() / 2 + 30, 0));
        EXPECT_GT(segment().position(), at(kStart)) << "the lower half trims the left edge";
        EXPECT_LT(segment().length(), length);
        window->song().history().undo();
        ASSERT_EQ(segment().length(), length);
    }
}

TEST_F(TouchGesturesTest, AHoldOpensThePopupAndNeverDrags) {
    tap(middleOfSegment());
    ASSERT_EQ(view().selectedSegments().size(), 1u);
    int shown = 0;
    setPopupMenuChooser([&](const QMenu& menu) {
        ++shown;
        EXPECT_FALSE(menu.actions().isEmpty());
        return 0; // dismissed
    });
    for (const QPoint p : {middleOfSegment(), pixelAt(at(0), 7)}) {
        const int before = shown;
        QTest::touchEvent(lanes(), device.get()).press(0, p, lanes());
        gestures->holdElapsed();
        EXPECT_EQ(shown, before) << "not under the finger, whose lifting would choose an item";
        for (int i = 1; i <= 6; ++i) {
            QTest::touchEvent(lanes(), device.get()).move(0, p + QPoint(i * 20, 0), lanes());
        }
        QTest::touchEvent(lanes(), device.get()).release(0, p + QPoint(120, 0), lanes());
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(shown, before + 1) << "opened as the finger lifted";
        EXPECT_EQ(segment().position(), at(kStart)) << "a hold never drags";
        EXPECT_EQ(view().drag(), TrackView::Drag::None);
        EXPECT_EQ(view().viewStart().count(), 0) << "nor scrolls";
    }
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(window->song().isModified());
}

} // namespace
