// Looping and takes in the song window through its real widgets: "Loop" and "Loop selection"
// from the keys, a drag along the measure strip setting the range while a tap still locates,
// the band and the shade, the strip of alternatives opened into a lane per take with "Use this
// take", and two playing segments that overlap each drawn in half the lane. Pictures go to the
// screens folder.
#include "engine/peaks/TakePeaks.h"
#include "engine/transport/Transport.h"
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
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

TimeTicks at(int64_t frame) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(frame), kRate);
}

TimeTicks middle(const Segment& s) {
    return TimeTicks(s.position().count() + s.length().count() / 2);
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
    // Drawn once, the view asks for the peaks of the takes it shows; the picture waits for
    // them, so that it shows the waveforms whatever the peak worker's pace.
    void shoot(const char* name) {
        view().invalidate();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (window->transport().peaks().waiting() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(window->transport().peaks().waiting(), 0u);
        view().invalidate();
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

TEST_F(LoopAndTakesView, ATapOpensTheStripIntoOneLanePerTakeAndClosesItAgain) {
    add(0, 0, 80000, false);
    // Four takes among the alternatives: the fixture's file and three more, each its own wave.
    std::vector<Segment*> alternatives{add(5000, 5000, 20000, true)};
    for (int n = 2; n <= 4; ++n) {
        const auto file = window->song().audioFolder() / ("zel000" + std::to_string(n) + ".wav");
        std::vector<int16_t> samples(kRate);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>((i % (100 * n)) * 20 * (5 - n) - 4000);
        }
        ASSERT_TRUE(takefile::write16(file, kRate, samples));
        auto s = std::make_unique<Segment>(at(5000 + 12000 * n),
                                           window->song().takes().takeFor(file), 0, 25000);
        s->setAlternative(true);
        alternatives.push_back(track->addSegment(std::move(s)));
    }
    Track* other = window->song().tracks()[1].get();
    view().zoomBy(6, x(at(0))); // two seconds across: the takes' waveforms show
    const int laneUnits = view().laneHeight();
    tap(QPoint(x(at(10000)), lane(0).bottom - 2));
    ASSERT_TRUE(view().isStripOpen(track));
    // Six lanes now share the view: the two tracks' and the four takes'.
    EXPECT_LT(view().laneHeight(), laneUnits);
    EXPECT_TRUE(view().laneScrollBar()->isHidden()) << "all six lanes fit";
    shoot("alternatives-open.png");
    EXPECT_TRUE(view().toolTipAt(QPoint(x(at(95000)), lane(2).top + 5)).contains("Use this take"))
        << "the strip's lanes say what a tap does there";

    // Each take's segments in a lane of their own, in the order of the takes.
    setPopupMenuChooser([](const QMenu&) { return static_cast<int>(SongCommands::kUseTake); });
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Segment* s = alternatives[static_cast<size_t>(k)];
        const QPoint in(x(middle(*s)), lane(1 + k).top + 5);
        mouse(QEvent::MouseButtonPress, in, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, in, Qt::RightButton, Qt::NoButton);
        EXPECT_FALSE(s->isAlternative()) << "used from its take's lane";
        ASSERT_TRUE(window->song().history().undo());
        EXPECT_TRUE(s->isAlternative());
    }
    setPopupMenuChooser({});
    // The lanes of the strip have no "M": a tap where it would be only selects the track.
    view().onTap(TrackLayout::kMuteBoxLeft + 1,
                 TrackView::kHeaderHeight + view().laneHeight() + TrackLayout::kBoxTop + 1);
    EXPECT_FALSE(track->isMuted());
    EXPECT_EQ(view().selectedTrack(), track);
    // A double tap on one uses it.
    view().setDoubleTapInterval(60 * 60 * 1000);
    const Segment* third = alternatives[2];
    const QPoint onThird(x(middle(*third)), lane(3).bottom - 3);
    tap(onThird);
    EXPECT_TRUE(third->isAlternative()) << "one tap only points at it";
    EXPECT_TRUE(view().isStripOpen(track));
    tap(onThird);
    EXPECT_FALSE(third->isAlternative());
    ASSERT_TRUE(window->song().history().undo());
    // The other track's lane moved down by the four lanes.
    tap(QPoint(x(at(10000)), lane(5).top + 5));
    EXPECT_EQ(view().selectedTrack(), other);
    EXPECT_TRUE(view().isStripOpen(track));
    // A tap on an empty part of the strip's lanes closes them: the lanes below move back up.
    tap(QPoint(x(at(95000)), lane(2).top + 5));
    EXPECT_FALSE(view().isStripOpen(track));
    EXPECT_EQ(view().selectedTrack(), track);
    tap(QPoint(x(at(10000)), lane(1).top + 5));
    EXPECT_EQ(view().selectedTrack(), other);
    shoot("alternatives-closed.png");
}

TEST_F(LoopAndTakesView, TheEarlierPassesOfALoopRecordingEachHaveALaneAndADoubleTapUsesOne) {
    // Four passes of 0.4 s in one take at the same place: the last plays, the rest are kept.
    const uint32_t pass = kRate * 2 / 5;
    std::vector<Segment*> passes;
    for (uint32_t n = 0; n < 4; ++n) {
        passes.push_back(add(10000, n * pass, pass, n < 3));
    }
    view().zoomBy(6, x(at(0)));
    tap(QPoint(x(at(20000)), lane(0).bottom - 2));
    ASSERT_TRUE(view().isStripOpen(track));
    shoot("alternatives-passes.png");
    view().setDoubleTapInterval(60 * 60 * 1000);
    const QPoint onSecond(x(at(20000)), lane(2).top + 5);
    tap(onSecond);
    tap(onSecond);
    EXPECT_FALSE(passes[1]->isAlternative()) << "the second pass plays";
    EXPECT_TRUE(passes[3]->isAlternative()) << "the last is kept instead";
    EXPECT_TRUE(passes[0]->isAlternative());
    EXPECT_TRUE(passes[2]->isAlternative());
    EXPECT_EQ(window->song().history().nextUndo()->name(), "Use take");
}

TEST_F(LoopAndTakesView, AStripWhoseLastAlternativeIsUsedCloses) {
    add(0, 0, 10000, false);
    Segment* alternative = add(40000, 0, 20000, true); // nothing plays there
    tap(QPoint(x(at(50000)), lane(0).bottom - 2));
    ASSERT_TRUE(view().isStripOpen(track));
    view().setDoubleTapInterval(60 * 60 * 1000);
    const QPoint on(x(at(50000)), lane(1).top + 5);
    tap(on);
    tap(on);
    EXPECT_FALSE(alternative->isAlternative());
    EXPECT_FALSE(track->hasAlternatives());
    EXPECT_FALSE(view().isStripOpen(track));
    // Back by undo, the alternative shows in the closed strip.
    ASSERT_TRUE(window->song().history().undo());
    EXPECT_TRUE(alternative->isAlternative());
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

TEST_F(LoopAndTakesView, TheSelectionOfAHalfHeightSegmentOutlinesItsHalf) {
    Segment* early = add(0, 0, 40000, false);
    Segment* late = add(30000, 0, 40000, false);
    const platform::Rect l = lane(0);
    const int middle = l.top + (l.bottom - l.top) / 2;
    for (Segment* s : {early, late}) {
        view().selectSegment(s, false);
        RecordingCanvas canvas;
        view().paint(canvas);
        std::vector<platform::Rect> outlines;
        for (const auto& call : canvas.calls) {
            // The selection's outlines: around the segment's columns.
            const int x1 = x(s->position());
            const int x2 = x(s->position() + s->length());
            if (call.what == "hollow" && std::abs(call.rect.left - x1) <= 2 &&
                std::abs(call.rect.right - x2) <= 2) {
                outlines.push_back(call.rect);
            }
        }
        ASSERT_FALSE(outlines.empty());
        for (const platform::Rect& r : outlines) {
            if (s == early) {
                EXPECT_GE(r.top, l.top);
                EXPECT_LE(r.bottom, middle) << "the earlier's outline in the upper half";
            } else {
                EXPECT_GE(r.top, middle) << "the later's outline in the lower half";
                EXPECT_LE(r.bottom, l.bottom);
            }
        }
    }
    shoot("overlapping-segments-selected.png");
}

TEST_F(LoopAndTakesView, SegmentsThatOnlyCrossfadeTakeTheWholeLane) {
    // The earlier one ends 64 frames into the later one, each faded over those frames.
    Segment* early = add(0, 0, 30064, false);
    Segment* late = add(30000, 30000, 20000, false);
    early->setFades(0, 64);
    late->setFades(64, 0);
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
    ASSERT_EQ(boxes.size(), 2u);
    for (const platform::Rect& r : boxes) {
        EXPECT_LE(r.top, l.top + unitsToPixelsY(3));
        EXPECT_GE(r.bottom, l.bottom - unitsToPixelsY(3));
    }
    shoot("crossfaded-segments.png");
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
