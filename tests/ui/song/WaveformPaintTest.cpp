// What the track view draws of each take's waveform, as recorded through the canvas: nothing
// until the peaks are back, then one column per pixel inside the segment's box of exactly the
// frames the segment plays, at a zoom read from the peaks and at one read from the samples;
// stereo as two channels one above the other; dimmed on a muted track; none for a take being
// converted or missing; and the take being recorded inside its red box.
#include "engine/peaks/TakePeaks.h"
#include "model/Song.h"
#include "model/Take.h"
#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"
#include "tests/ui/PlainDialog.h"
#include "tests/ui/RecordingCanvas.h"
#include "ui/song/TrackView.h"
#include "ui/song/TrackViewOwner.h"

#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Call = RecordingCanvas::Call;
using platform::Colour;

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

class NoOwner : public TrackViewOwner {
public:
    void onSelectedTrackChanged(Track*) override {}
    void onPositionChanged(const TimeTicks&) override {}
};

// 1 s of silence, then 1 s alternating ±20000 every frame.
std::vector<int16_t> quietThenLoud() {
    std::vector<int16_t> s(88200, 0);
    for (size_t i = 44100; i < s.size(); ++i) {
        s[i] = i % 2 == 0 ? int16_t{20000} : int16_t{-20000};
    }
    return s;
}

class WaveformPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = std::make_unique<PlainDialog>();
        setDialogBaseUnits(8, 16);
        platform::ColourTable::resetToDefaults();
        song = std::make_unique<Song>(dir / "demo.zelproj");
        take = song->audioFolder() / "take.wav";
        ASSERT_TRUE(takefile::write16(take, 44100, quietThenLoud()));
    }

    // A segment on a new track at `at`, playing take frames [offset, offset + frames).
    Segment* place(const fs::path& file, TimeTicks at, uint32_t offset, uint32_t frames) {
        auto segment = std::make_unique<Segment>(at);
        segment->setFile(file);
        // Added whole first, so that the song shares its take; then the part wanted.
        return trim(song->addTrack()->addSegment(std::move(segment)), offset, frames);
    }
    Segment* trim(Segment* s, uint32_t offset, uint32_t frames) {
        auto segment = std::make_unique<Segment>(s->position(), s->take(), offset, frames);
        Track* track = song->tracks().back().get();
        track->removeSegment(s);
        return track->addSegment(std::move(segment));
    }

    void makeView() {
        view = std::make_unique<TrackView>(dialog.get(), &owner, 120, song.get());
        // 200 units of time right of the track headers.
        view->window()->resize(unitsToPixelsX(200 + TrackLayout::kTrackHeaderWidth),
                               unitsToPixelsY(120));
        view->setPeaks(&peaks);
    }
    // Paints once so the view asks for its takes' peaks, and waits for them.
    void peaksReady() {
        RecordingCanvas first;
        view->paint(first);
        ASSERT_TRUE(qtevents::runUntil([this] { return peaks.waiting() == 0; }, 20s));
    }
    std::vector<Call> columnsIn(const RecordingCanvas& canvas, int32_t left, int32_t right) {
        std::vector<Call> out;
        for (const Call& c : canvas.only("column")) {
            if (c.rect.left >= left && c.rect.left < right) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The box a segment was drawn as: the round call that starts at its x.
    Call boxAt(const RecordingCanvas& canvas, int64_t x) {
        for (const Call& c : canvas.only("round")) {
            if (c.rect.left == x) {
                return c;
            }
        }
        ADD_FAILURE() << "no box at " << x;
        return {};
    }

    TempDir dir;
    std::unique_ptr<PlainDialog> dialog;
    std::unique_ptr<Song> song;
    fs::path take;
    TakePeaks peaks{PeakCache(dir / "cache")};
    NoOwner owner;
    std::unique_ptr<TrackView> view;
};

// Every column of the box is drawn once, inside its outline; the silent ones are one pixel
// at the box's middle, the loud ones reach far above and below it.
void expectColumns(const std::vector<Call>& columns, const Call& box, bool loud, Colour colour) {
    ASSERT_EQ(columns.size(), static_cast<size_t>(box.rect.right - 1 - (box.rect.left + 1)));
    const int32_t middle = (box.rect.top + box.rect.bottom) / 2;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Call& c = columns[i];
        EXPECT_EQ(c.rect.left, box.rect.left + 1 + static_cast<int32_t>(i));
        EXPECT_EQ(c.colour, colour);
        EXPECT_GT(c.rect.top, box.rect.top);
        EXPECT_LT(c.rect.bottom, box.rect.bottom);
        if (loud) {
            EXPECT_LT(c.rect.top, middle - 5) << "column " << i;
            EXPECT_GT(c.rect.bottom, middle + 5) << "column " << i;
        } else {
            EXPECT_EQ(c.rect.bottom - c.rect.top, 1) << "column " << i;
            EXPECT_LE(std::abs(c.rect.top - middle), 1) << "column " << i;
        }
    }
}

TEST_F(WaveformPaintTest, EachSegmentDrawsExactlyItsFramesAtTwoZooms) {
    // Two segments of the one take: its quiet second, and its loud one.
    Segment* quiet = place(take, TimeTicks(0), 0, 44100);
    Segment* loud = place(take, TimeTicks(2 * kSecond), 44100, 44100);
    makeView();
    // A darker shade of each track's own colour.
    const Colour quietColour = TrackView::waveformColour(song->tracks()[0]->brush());
    const Colour loudColour = TrackView::waveformColour(song->tracks()[1]->brush());
    EXPECT_NE(quietColour, loudColour);

    {
        RecordingCanvas before;
        view->paint(before);
        EXPECT_TRUE(before.only("column").empty()) << "no peaks yet: the boxes alone";
    }
    peaksReady();
    // Zoomed out: 16 s across 400 pixels, 1764 frames a column, from the peaks.
    RecordingCanvas out;
    view->paint(out);
    const int64_t quietX = view->axis().xOf(quiet->position());
    const int64_t loudX = view->axis().xOf(loud->position());
    const Call quietBox = boxAt(out, quietX);
    const Call loudBox = boxAt(out, loudX);
    expectColumns(columnsIn(out, quietBox.rect.left, quietBox.rect.right), quietBox, false,
                  quietColour);
    expectColumns(columnsIn(out, loudBox.rect.left, loudBox.rect.right), loudBox, true, loudColour);

    // Zoomed in to 1 s across the view, 110 frames a column, from the samples: the quiet
    // segment's last half second and the loud one's first.
    view->zoomBy(8, 0);
    view->scrollTo(TimeTicks(kSecond / 2));
    ASSERT_LT(view->viewSpan(), TimeTicks(2 * kSecond));
    // The loud segment starts 1.5 s in, past the view's end: move it half a second earlier.
    ASSERT_EQ(song->tracks()[1]->segments().size(), 1u);
    auto earlier = std::make_unique<Segment>(TimeTicks(kSecond), loud->take(), 44100, 44100);
    song->tracks()[1]->removeSegment(loud);
    loud = song->tracks()[1]->addSegment(std::move(earlier));
    RecordingCanvas in;
    view->paint(in);
    const int64_t middle = view->axis().xOf(TimeTicks(kSecond));
    ASSERT_GT(middle, 100);
    const std::vector<Call> columns = in.only("column");
    size_t quietColumns = 0;
    size_t loudColumns = 0;
    for (const Call& c : columns) {
        const bool isLoud = c.rect.bottom - c.rect.top > 10;
        if (c.rect.left < middle) {
            EXPECT_FALSE(isLoud) << "the quiet segment's column at " << c.rect.left;
            ++quietColumns;
        } else {
            EXPECT_TRUE(isLoud) << "the loud segment's column at " << c.rect.left;
            ++loudColumns;
        }
    }
    EXPECT_GE(quietColumns, static_cast<size_t>(middle - view->axis().left() - 2));
    EXPECT_GE(loudColumns, static_cast<size_t>(view->axis().right() - middle - 2));
}

// While fingers pinch, a zoom in past a block of peaks a column draws from the peaks, reading
// no samples: each frame of the pinch is at another zoom, and reading them would be slow.
TEST_F(WaveformPaintTest, APinchDrawsFromThePeaksAlone) {
    place(take, TimeTicks(0), 0, 88200);
    makeView();
    peaksReady();
    view->zoomBy(8, 0); // 1 s across: 110 frames a column
    view->scrollTo(TimeTicks(kSecond / 2));
    // Gone from the disk: only the peaks can draw it.
    ASSERT_TRUE(fs::remove(take));
    view->setPinching(true);
    RecordingCanvas pinched;
    view->paint(pinched);
    const int64_t middle = view->axis().xOf(TimeTicks(kSecond));
    size_t loud = 0;
    for (const Call& c : pinched.only("column")) {
        if (c.rect.left > middle + 2) {
            EXPECT_GT(c.rect.bottom - c.rect.top, 10) << "column " << c.rect.left;
            ++loud;
        }
    }
    EXPECT_GE(loud, static_cast<size_t>(view->axis().width() - middle - 4));
    view->setPinching(false);
}

TEST_F(WaveformPaintTest, AStereoTakeDrawsItsLeftChannelAboveItsRight) {
    // Left loud, right silent.
    std::vector<int16_t> interleaved;
    for (int i = 0; i < 44100; ++i) {
        interleaved.push_back(i % 2 == 0 ? 30000 : -30000);
        interleaved.push_back(0);
    }
    const fs::path stereo = song->audioFolder() / "stereo.wav";
    ASSERT_TRUE(takefile::writeStereo16(stereo, 22050, interleaved));
    place(stereo, TimeTicks(0), 0, 44100);
    makeView();
    peaksReady();
    RecordingCanvas canvas;
    view->paint(canvas);
    const Call box = boxAt(canvas, TrackLayout::headerWidthPixels());
    const std::vector<Call> columns = canvas.only("column");
    const size_t width = static_cast<size_t>(box.rect.right - 1 - (box.rect.left + 1));
    ASSERT_EQ(columns.size(), 2 * width) << "a 22050 Hz take draws at its own rate";
    const int32_t middle = (box.rect.top + box.rect.bottom) / 2;
    for (size_t i = 0; i < width; ++i) {
        const Call& left = columns[i];
        const Call& right = columns[width + i];
        EXPECT_LT(left.rect.top, middle - 8);
        EXPECT_LE(left.rect.bottom, middle + 1) << "the left channel keeps to the upper half";
        EXPECT_GE(right.rect.top, middle - 1) << "the right one to the lower";
        EXPECT_EQ(right.rect.bottom - right.rect.top, 1) << "silent";
    }
}

TEST_F(WaveformPaintTest, AMutedTrackDrawsItDimmed) {
    place(take, TimeTicks(0), 44100, 44100);
    song->tracks()[0]->toggleMuted();
    makeView();
    peaksReady();
    RecordingCanvas canvas;
    view->paint(canvas);
    const std::vector<Call> columns = canvas.only("column");
    ASSERT_FALSE(columns.empty());
    const Colour dimmed =
        TrackView::mutedColour(TrackView::waveformColour(song->tracks()[0]->brush()));
    for (const Call& c : columns) {
        EXPECT_EQ(c.colour, dimmed);
    }
}

TEST_F(WaveformPaintTest, ATakeBeingConvertedOrMissingDrawsItsMarkAndNoWaveform) {
    Segment* converting = place(take, TimeTicks(0), 0, 88200);
    place(song->audioFolder() / "missing.wav", TimeTicks(4 * kSecond), 0, 44100);
    makeView();
    peaksReady();
    converting->take()->conversionStarted(48000);
    RecordingCanvas canvas;
    view->paint(canvas);
    EXPECT_TRUE(canvas.only("column").empty());
    EXPECT_EQ(canvas.only("hollow").size(), 2u) << "the two marks";
}

TEST_F(WaveformPaintTest, TheTakeBeingRecordedDrawsWhatHasComeIn) {
    song->addTrack();
    makeView();
    view->onTap(50, 12 + 5); // the first track: the take goes there
    std::shared_ptr<PeakTable> growing = peaks.startGrowing(dir / "new.wav", 44100, 1, 2);
    const std::vector<int16_t> samples = quietThenLoud();
    std::vector<uint8_t> bytes(2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    growing->append(bytes.data(), samples.size());
    view->showRecording(TimeTicks(0));
    view->showPlayPosition(TimeTicks(2 * kSecond));
    RecordingCanvas canvas;
    view->paint(canvas);
    const std::vector<Call> columns = canvas.only("column");
    ASSERT_FALSE(columns.empty());
    const Colour dark = TrackView::waveformColour(TrackView::kRecordingColour);
    const int64_t second = view->axis().xOf(TimeTicks(kSecond));
    for (const Call& c : columns) {
        EXPECT_EQ(c.colour, dark);
        EXPECT_LT(c.rect.left, view->axis().xOf(TimeTicks(2 * kSecond)));
        if (c.rect.left < second - 1) {
            EXPECT_EQ(c.rect.bottom - c.rect.top, 1) << "the quiet second, at " << c.rect.left;
        } else if (c.rect.left > second + 1) {
            EXPECT_GT(c.rect.bottom - c.rect.top, 10) << "the loud one, at " << c.rect.left;
        }
    }
    peaks.finishGrowing(dir / "new.wav");
}

} // namespace

// Hears which parts of a widget are painted.
class PaintWatcher : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

TEST_F(WaveformPaintTest, WhereTheRecordingsPeaksGrewIsPaintedAgain) {
    song->addTrack();
    makeView();
    view->onTap(50, 12 + 5);
    dialog->window()->show();
    view->window()->show();
    std::shared_ptr<PeakTable> growing = peaks.startGrowing(dir / "new.wav", 44100, 1, 2);
    view->showRecording(TimeTicks(0));
    view->showPlayPosition(TimeTicks(2 * kSecond));
    QApplication::processEvents();
    PaintWatcher watcher;
    view->window()->installEventFilter(&watcher);

    // A second of peaks comes in, well behind the line, which moves on a little.
    const std::vector<uint8_t> loud(2 * 44100, 0x40);
    growing->append(loud.data(), 44100);
    view->showPlayPosition(TimeTicks(2 * kSecond + kSecond / 60));
    QApplication::processEvents();
    const int64_t x = view->axis().xOf(TimeTicks(kSecond / 2));
    const int laneMiddle = unitsToPixelsY(12 + 6);
    EXPECT_TRUE(watcher.painted.contains(QPoint(static_cast<int>(x), laneMiddle)))
        << "the box where the peaks grew";
    view->window()->removeEventFilter(&watcher);
    peaks.finishGrowing(dir / "new.wav");
}
