// Looping and takes in the song window through its real widgets: "Loop" and "Loop selection"
// from the keys, a drag along the measure strip setting the range while a tap still locates,
// the band and the shade, the strip of alternatives with "Use this take", and two playing
// segments that overlap each drawn in half the lane. Pictures go to the screens folder.
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ScreensFolder.h"
#include "tests/ui/RecordingCanvas.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/PopupMenu.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"
#include "ui/song/trackview/TrackLayout.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

TimeTicks at(int64_t frame) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(frame), kRate);
}

class LoopAndTakesView : public SongWindowFixture {
protected:
    void SetUp() override {
        SongWindowFixture::SetUp();
        open(scriptedSettings());
        Song& song = window->song();
        std::vector<int16_t> samples(2 * kRate);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
        }
        take = song.audioFolder() / "zel0001.wav";
        ASSERT_TRUE(takefile::write16(take, kRate, samples));
        track = song.addTrack();
        song.addTrack();
    }

    TrackView& view() const { return window->trackView(); }
    Segment* add(int64_t frame, uint32_t offset, uint32_t frames, bool alternative) {
        auto s = std::make_unique<Segment>(at(frame), window->song().takes().takeFor(take), offset,
                                           frames);
        s->setAlternative(alternative);
        return track->addSegment(std::move(s));
    }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QWidget* w = view().window();
        QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, keys);
        QCoreApplication::sendEvent(w, &event);
    }
    // A left-button tap: the release waits when the press arrives, as for a quick hand.
    void tap(QPoint p) {
        QWidget* w = view().window();
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p),
                                                       w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                                                       Qt::NoButton, Qt::NoModifier));
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }
    void key(int k, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QTest::keyClick(window->window(), static_cast<Qt::Key>(k), keys);
    }
    int headerY() const { return unitsToPixelsY(TrackView::kHeaderHeight / 2); }
    int x(TimeTicks t) const { return static_cast<int>(view().axis().xOf(t)); }
    // The lane's pixel rows.
    platform::Rect lane(int i) const {
        const int l = view().laneHeight();
        return {0, unitsToPixelsY(TrackView::kHeaderHeight + i * l), 0,
                unitsToPixelsY(TrackView::kHeaderHeight + (i + 1) * l) - 1};
    }
    void shoot(const char* name) {
        view().invalidate();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        ASSERT_TRUE(image.save(QString::fromStdString((screensFolder() / name).string())));
    }

    std::filesystem::path take;
    Track* track = nullptr;
};

TEST_F(LoopAndTakesView, LoopSelectionSetsTheRangeAndLoopTurnsItOnAndOff) {
    Segment* s = add(30000, 0, 40000, false);
    view().selectSegment(s, false);
    EXPECT_FALSE(window->transport().isLooping());
    key(Qt::Key_L, Qt::ShiftModifier);
    EXPECT_TRUE(window->transport().isLooping());
    EXPECT_EQ(window->song().loopStart(), s->position());
    EXPECT_EQ(window->song().loopEnd(), s->position() + s->length());
    QAction* loop = window->menuItem(SongCommands::kLoop);
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->isChecked());
    shoot("loop-selection.png");
    key(Qt::Key_L);
    EXPECT_FALSE(window->transport().isLooping());
    EXPECT_FALSE(loop->isChecked());
    EXPECT_TRUE(window->song().hasLoopRange()) << "the range stays for the next time";
    // Undo takes the range back.
    window->undo();
    EXPECT_FALSE(window->song().hasLoopRange());
}

TEST_F(LoopAndTakesView, ADragAlongTheMeasureStripSetsTheRangeToTheBeatATapLocates) {
    const TimeTicks beat = TimeTicks::fromMilliseconds(500); // 120 per minute
    const QPoint from(x(beat) + 2, headerY());
    const QPoint to(x(TimeTicks(beat.count() * 5)) - 3, headerY());
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) {
        mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
    }
    EXPECT_TRUE(view().isDraggingLoop());
    shoot("loop-drag.png");
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view().isDraggingLoop());
    EXPECT_EQ(window->song().loopStart(), beat);
    EXPECT_EQ(window->song().loopEnd(), TimeTicks(beat.count() * 5));
    EXPECT_EQ(window->song().history().nextUndo()->name(), "Loop range");

    // A tap (a press that moves less than a few pixels) only locates.
    const TimeTicks before = window->song().loopEnd();
    const QPoint tap(x(TimeTicks(beat.count() * 7)), headerY());
    mouse(QEvent::MouseButtonPress, tap, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, tap + QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, tap + QPoint(2, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view().playPosition(), TimeTicks(beat.count() * 7));
    EXPECT_EQ(window->song().loopEnd(), before);
}

TEST_F(LoopAndTakesView, UseThisTakeFromThePopupOfTheAlternativesStrip) {
    add(0, 0, 80000, false);
    Segment* alternative = add(20000, 20000, 30000, true);
    view().invalidate();
    shoot("alternatives-strip.png");
    const platform::Rect l = lane(0);
    const QPoint inStrip(x(at(35000)), l.bottom - 2);
    setPopupMenuChooser([](const QMenu& menu) {
        const QAction* use = nullptr;
        for (const QAction* a : menu.actions()) {
            if (a->data().toInt() == SongCommands::kUseTake) {
                use = a;
            }
        }
        EXPECT_NE(use, nullptr);
        EXPECT_TRUE(use != nullptr && use->isEnabled());
        return static_cast<int>(SongCommands::kUseTake);
    });
    mouse(QEvent::MouseButtonPress, inStrip, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, inStrip, Qt::RightButton, Qt::NoButton);
    setPopupMenuChooser({});
    EXPECT_FALSE(alternative->isAlternative());
    EXPECT_EQ(window->song().history().nextUndo()->name(), "Use take");
    ASSERT_EQ(track->segments().size(), 4u) << "what played there is cut at the span's ends";
    shoot("alternatives-used.png");

    // A hold over the playing segments offers nothing to use.
    setPopupMenuChooser([](const QMenu& menu) {
        for (const QAction* a : menu.actions()) {
            if (a->data().toInt() == SongCommands::kUseTake) {
                EXPECT_FALSE(a->isEnabled());
            }
        }
        return 0;
    });
    const QPoint above(x(at(35000)), l.top + 3);
    mouse(QEvent::MouseButtonPress, above, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, above, Qt::RightButton, Qt::NoButton);
    setPopupMenuChooser({});
}

TEST_F(LoopAndTakesView, ADoubleTapOnAnAlternativeUsesIt) {
    add(0, 0, 80000, false);
    Segment* alternative = add(20000, 20000, 30000, true);
    view().setDoubleTapInterval(60 * 60 * 1000); // no clock in the way
    const QPoint inStrip(x(at(35000)), lane(0).bottom - 2);
    tap(inStrip);
    EXPECT_TRUE(alternative->isAlternative()) << "one tap only points at it";
    tap(inStrip);
    EXPECT_FALSE(alternative->isAlternative());
    EXPECT_EQ(window->song().history().nextUndo()->name(), "Use take");
    // Taps further apart than the interval (here none) are two single taps.
    ASSERT_TRUE(window->song().history().undo());
    view().setDoubleTapInterval(0);
    tap(inStrip);
    tap(inStrip);
    EXPECT_TRUE(alternative->isAlternative());
}

TEST_F(LoopAndTakesView, ATapOpensTheStripIntoOneRowPerTakeAndClosesItAgain) {
    add(0, 0, 80000, false);
    // Two takes among the alternatives: the second file is another take.
    const auto other = window->song().audioFolder() / "zel0002.wav";
    ASSERT_TRUE(takefile::write16(other, kRate, std::vector<int16_t>(kRate, 3000)));
    Segment* first = add(10000, 10000, 20000, true);
    auto second =
        std::make_unique<Segment>(at(40000), window->song().takes().takeFor(other), 0, 20000);
    second->setAlternative(true);
    Segment* fromOther = track->addSegment(std::move(second));
    const platform::Rect l = lane(0);
    const QPoint closed(x(at(20000)), l.bottom - 2);
    tap(closed);
    ASSERT_TRUE(view().isStripOpen(track));
    shoot("alternatives-open.png");
    // Opened, the lower half holds a row per take: the first take's above the other's.
    const platform::Rect strip = TrackLayout::alternativesArea(l, true);
    const int middle = strip.top + (strip.bottom - strip.top) / 2;
    setPopupMenuChooser([](const QMenu&) { return static_cast<int>(SongCommands::kUseTake); });
    const QPoint upper(x(at(20000)), strip.top + 2);
    mouse(QEvent::MouseButtonPress, upper, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, upper, Qt::RightButton, Qt::NoButton);
    EXPECT_FALSE(first->isAlternative()) << "the upper row is the first take's";
    const QPoint lower(x(at(50000)), middle + 3);
    mouse(QEvent::MouseButtonPress, lower, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, lower, Qt::RightButton, Qt::NoButton);
    setPopupMenuChooser({});
    EXPECT_FALSE(fromOther->isAlternative()) << "the lower row is the other take's";
    // A tap on the strip's empty space closes it.
    ASSERT_TRUE(track->hasAlternatives());
    ASSERT_TRUE(view().isStripOpen(track));
    tap(QPoint(x(at(85000)) + 20, strip.bottom - 1));
    EXPECT_FALSE(view().isStripOpen(track));
}

TEST_F(LoopAndTakesView, OverlappingPlayingSegmentsEachTakeHalfTheLane) {
    Segment* early = add(0, 0, 40000, false);
    Segment* late = add(30000, 0, 40000, false);
    add(80000, 0, 5000, false);
    RecordingCanvas canvas;
    view().paint(canvas);
    const platform::Rect l = lane(0);
    std::vector<platform::Rect> boxes;
    for (const auto& call : canvas.calls) {
        // The segments' boxes: right of the track header, whose M and S are round too.
        if (call.what == "round" && call.rect.top >= l.top && call.rect.bottom <= l.bottom &&
            call.rect.left >= TrackLayout::headerWidthPixels()) {
            boxes.push_back(call.rect);
        }
    }
    ASSERT_EQ(boxes.size(), 3u);
    const int middle = l.top + (l.bottom - l.top) / 2;
    EXPECT_LE(boxes[0].bottom, middle) << "the earlier in the upper half";
    EXPECT_GE(boxes[1].top, middle) << "the later in the lower half";
    EXPECT_LE(boxes[2].top, l.top + unitsToPixelsY(3)) << "overlapping nothing: the whole lane";
    EXPECT_GE(boxes[2].bottom, l.bottom - unitsToPixelsY(3));
    (void)early;
    (void)late;
    shoot("overlapping-segments.png");
}

// A fade is drawn over its own segment's box: an alternative's in the strip, not across the
// take that plays above it; each of two overlapping segments' in its own half.
TEST_F(LoopAndTakesView, EachFadeLineStaysInsideItsSegmentsBox) {
    Segment* playingOne = add(0, 0, 40000, false);
    Segment* kept = add(0, 0, 40000, true);
    kept->setFades(20000, 0);
    Segment* early = add(50000, 0, 30000, false);
    Segment* late = add(70000, 0, 30000, false);
    early->setFades(0, 5000);
    late->setFades(8000, 0);
    RecordingCanvas canvas;
    view().paint(canvas);
    const platform::Rect l = lane(0);
    const platform::Rect playing = TrackLayout::playingArea(l, true);
    const platform::Rect strip = TrackLayout::alternativesArea(l);
    const int middle = playing.top + (playing.bottom - playing.top) / 2;
    struct Expected {
        Segment* segment;
        int top;
        int bottom;
        const char* what;
    };
    const std::vector<Expected> cases = {
        {kept, strip.top, strip.bottom, "the alternative's fade-in, in the strip"},
        {early, playing.top, middle + 1, "the earlier's fade-out, in the upper half"},
        {late, middle - 1, playing.bottom, "the later's fade-in, in the lower half"},
    };
    for (const Expected& c : cases) {
        // The fade's line starts or ends at the segment's left or right edge, and is slanted.
        const int left = x(c.segment->position());
        const int right = x(c.segment->position() + c.segment->length());
        bool found = false;
        for (const auto& call : canvas.calls) {
            const platform::Rect& r = call.rect; // a line's x1, y1, x2, y2
            const bool fromLeft = r.left == left && r.right > left && r.top != r.bottom;
            const bool toRight = r.right == right && r.left < right && r.top != r.bottom;
            if (call.what != "line" ||
                !(c.segment == late || c.segment == kept ? fromLeft : toRight)) {
                continue;
            }
            found = true;
            EXPECT_GE(std::min(r.top, r.bottom), c.top) << c.what;
            EXPECT_LE(std::max(r.top, r.bottom), c.bottom) << c.what;
        }
        EXPECT_TRUE(found) << c.what;
    }
    (void)playingOne;
    shoot("fades-in-their-boxes.png");
}

} // namespace
