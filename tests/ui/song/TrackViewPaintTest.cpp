// What the track view repaints while the play line moves: only the strips of the old and the
// new line, and in them only what reaches into them.
#include "model/Song.h"
#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"
#include "tests/ui/PlainDialog.h"
#include "tests/ui/RecordingCanvas.h"
#include "ui/song/TrackView.h"
#include "ui/song/TrackViewOwner.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

class NoOwner : public TrackViewOwner {
public:
    void onSelectedTrackChanged(Track*) override {}
    void onPositionChanged(const TimeTicks&) override {}
};

// Records only what a surface repainting `area` asks for.
class PartCanvas : public RecordingCanvas {
public:
    explicit PartCanvas(Rect a) : area(a) {}
    bool needsPainting(const Rect& r) const override {
        return r.left < area.right && r.right >= area.left && r.top < area.bottom &&
               r.bottom >= area.top;
    }
    Rect area;
};

class TrackViewPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = std::make_unique<PlainDialog>();
        setDialogBaseUnits(8, 16);
        platform::ColourTable::resetToDefaults();
        song = std::make_unique<Song>(dir / "demo.zelproj");
        const auto take = song->audioFolder() / "take.wav";
        ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(44100, 0)));
        for (int t = 0; t < 3; ++t) {
            Track* track = song->addTrack();
            for (int s = 0; s < 8; ++s) { // 1 s takes every 2 s: 25 pixels wide, 50 apart
                auto segment = std::make_unique<Segment>(TimeTicks(2 * s * kSecond));
                segment->setFile(take);
                track->addSegment(std::move(segment));
            }
        }
        view = std::make_unique<TrackView>(dialog.get(), &owner, 120, song.get());
        // 200 units of time right of the track headers.
        view->window()->resize(unitsToPixelsX(200 + TrackLayout::kTrackHeaderWidth),
                               unitsToPixelsY(120));
    }

    TempDir dir;
    std::unique_ptr<PlainDialog> dialog;
    std::unique_ptr<Song> song;
    NoOwner owner;
    std::unique_ptr<TrackView> view;
};

TEST_F(TrackViewPaintTest, AStripAcrossTheLanesDrawsOnlyWhatCrossesIt) {
    // At 12.4 s the line crosses the seventh take of each lane (12 s to 13 s, pixels 300 to
    // 325 right of the headers), far right of the names.
    const int h = TrackLayout::headerWidthPixels();
    PartCanvas canvas({h + 308, 0, h + 313, unitsToPixelsY(112)});
    view->showPlayPosition(TimeTicks(12 * kSecond + 4 * kSecond / 10));
    view->paint(canvas);
    const auto rounds = canvas.only("round");
    ASSERT_EQ(rounds.size(), 3u) << "one take a lane";
    for (const auto& r : rounds) {
        EXPECT_EQ(r.rect.left, h + 300);
        EXPECT_EQ(r.rect.right, h + 325);
    }
    EXPECT_TRUE(canvas.only("hollow").empty());
    EXPECT_TRUE(canvas.only("centred").empty()) << "the headers' boxes lie outside";
    for (const auto& text : canvas.only("text")) {
        EXPECT_NE(text.text.substr(0, 5), u"Track") << "the names lie outside";
    }
    ASSERT_FALSE(canvas.only("line").empty());
    EXPECT_EQ(canvas.only("line").back().rect,
              (platform::Rect{h + 310, 0, h + 310, unitsToPixelsY(112)}))
        << "the play line";

    // The whole view still draws everything.
    RecordingCanvas whole;
    view->paint(whole);
    EXPECT_EQ(whole.only("round").size(), 3u * 8 + 3u * 2) << "the takes, then M and S a lane";
    EXPECT_EQ(whole.only("centred").size(), 3u * 2);
}

// The take being recorded starts at 0, right of the header, and the header is painted after
// it: its buttons stay in sight.
TEST_F(TrackViewPaintTest, TheRecordingTakeLiesUnderTheTrackHeader) {
    view->onTap(TrackLayout::kTrackHeaderWidth + 50,
                12 + 5); // the first track: the take goes there
    view->showRecording(TimeTicks(0));
    view->showPlayPosition(TimeTicks(3 * kSecond));
    RecordingCanvas canvas;
    view->paint(canvas);
    size_t red = canvas.calls.size();
    size_t muteBox = canvas.calls.size();
    for (size_t i = 0; i < canvas.calls.size(); ++i) {
        const auto& call = canvas.calls[i];
        if (call.what == "round" && call.colour == TrackView::kRecordingColour) {
            red = i;
        } else if (call.what == "centred" && call.text == u"M" && muteBox == canvas.calls.size()) {
            muteBox = i;
        }
    }
    ASSERT_LT(red, canvas.calls.size());
    EXPECT_EQ(canvas.calls[red].rect.left, TrackLayout::headerWidthPixels());
    EXPECT_EQ(canvas.calls[red].rect.right, TrackLayout::headerWidthPixels() + 75);
    EXPECT_LT(red, muteBox) << "the box that mutes the track stays in sight";
}

} // namespace
