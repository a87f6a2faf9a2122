/*
 * Checks what a track view draws and how it answers taps, holds and position changes. The fixture
 * supplies a song, a parent dialog and an owner that logs what the view tells it, and fixes dialog
 * units at 2 pixels each way. Painting goes into a canvas that logs the calls, so expected
 * rectangles are in pixels, while taps and lane heights are in dialog units. Each view is 200 by
 * 120 units, or 400 by 240 pixels, and starts with a 16 s span, so 1 s is 25 pixels wide. Menus
 * and message boxes are answered by functions that a test installs and TearDown clears.
 */
#include "ui/TrackView.h"
#include "platform/DialogUnits.h"
#include "model/Song.h"
#include "platform/Canvas.h"
#include "platform/ColourTable.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"
#include "tests/ui/PlainDialog.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PopupMenu.h"
#include "ui/TrackViewOwner.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::Colour;
using platform::ColourTable;
using platform::Rect;
using platform::SystemColour;

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

// Keeps every drawing call in order, so that the geometry can be checked without a display.
class RecordingCanvas : public platform::Canvas {
public:
    struct Call {
        std::string what; // "fill", "round", "hollow", "line", "text", "centred"
        // For a line this holds its two end points, and for plain text the start point twice, so
        // right and bottom are not always an extent.
        Rect rect;
        // Stays default for hollow boxes, lines and texts, whose calls carry no colour.
        Colour colour;
        std::u16string text;
    };
    // The order matters: tests read the header from the first entries and the position line from
    // the last.
    std::vector<Call> calls;

    // Pen changes leave no entry, so they do not shift the indexes into the calls.
    void setPenColour(Colour) override {}
    void fillRect(const Rect& r, Colour c) override { calls.push_back({"fill", r, c, {}}); }
    void roundRect(const Rect& r, int32_t, int32_t, Colour c) override {
        calls.push_back({"round", r, c, {}});
    }
    void hollowRoundRect(const Rect& r, int32_t, int32_t) override {
        calls.push_back({"hollow", r, {}, {}});
    }
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        calls.push_back({"line", {x1, y1, x2, y2}, {}, {}});
    }
    void textAt(int32_t x, int32_t y, std::u16string_view t) override {
        // The text is copied because a string view does not own its characters, and the calls are
        // read after painting has ended.
        calls.push_back({"text", {x, y, x, y}, {}, std::u16string(t)});
    }
    void textCentred(const Rect& r, std::u16string_view t) override {
        calls.push_back({"centred", r, {}, std::u16string(t)});
    }

    // Returns copies in drawing order, so the result outlives a canvas that was only a temporary.
    std::vector<Call> only(const std::string& what) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.what == what) {
                out.push_back(c);
            }
        }
        return out;
    }
};

// Logs each notice from the view in order; positions are kept as tick counts. Tests use the log's
// size to tell silence from a repeated value.
class Owner : public TrackViewOwner {
public:
    void onSelectedTrackChanged(Track* track) override { selections.push_back(track); }
    void onPositionChanged(const TimeTicks& p) override { positions.push_back(p.count()); }
    std::vector<Track*> selections;
    std::vector<int64_t> positions;
};

class TrackViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = std::make_unique<PlainDialog>(); // the screen sets units from its font first
        // Must follow the dialog, or the font's units would replace these. With a base of 8 by 16,
        // a unit is 8/4 = 2 pixels across and 16/8 = 2 pixels down, which the literal pixel
        // numbers below depend on.
        setDialogBaseUnits(8, 16);
        ColourTable::resetToDefaults();
        song = std::make_unique<Song>(dir / "demo.zelproj");
    }
    void TearDown() override {
        // The installed functions capture locals of the test body by reference, so they must not
        // stay in place for the next test.
        setPopupMenuChooser({});
        setMessageBoxAnswerer({});
    }

    // A view of w × h dialog units.
    std::unique_ptr<TrackView> makeView(int w, int h) {
        // The constructor is given only the height; the width comes from sizing the window. The
        // view keeps working with the fixture's dialog, owner and song, which outlive it because
        // it is a local of the test body.
        auto view = std::make_unique<TrackView>(dialog.get(), &owner, h, song.get());
        view->window()->resize(unitsToPixelsX(w), unitsToPixelsY(h));
        return view;
    }

    RecordingCanvas painted(TrackView& view) {
        RecordingCanvas canvas;
        view.paint(canvas);
        return canvas;
    }

    // Writes a silent take into the song's audio folder and places it on the track, which takes
    // ownership of the segment. At 44100 frames a second, 44100 frames make a segment of 1 s. A
    // failed write leaves only this helper, so the test would go on without the segment.
    void addSegment(Track* track, TimeTicks at, uint32_t frames, const std::string& name) {
        const auto file = song->audioFolder() / name;
        ASSERT_TRUE(takefile::write16(file, 44100, std::vector<int16_t>(frames, 0)));
        auto segment = std::make_unique<Segment>(at);
        segment->setFile(file);
        track->addSegment(std::move(segment));
    }

    // A press of the right mouse button (tap-and-hold at once) at dialog units (x, y).
    void holdAt(TrackView& view, int x, int y) {
        const QPointF at(unitsToPixelsX(x), unitsToPixelsY(y));
        QMouseEvent press(QEvent::MouseButtonPress, at, view.window()->mapToGlobal(at),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        // Delivered synchronously: the menu and any message box have been answered by the time
        // this returns.
        QCoreApplication::sendEvent(view.window(), &press);
    }

    TempDir dir;
    std::unique_ptr<PlainDialog> dialog;
    std::unique_ptr<Song> song;
    Owner owner;
};

// At the new song's tempo a measure lasts 2 s, so eight of them fill the 16 s span.
TEST_F(TrackViewTest, ANewSongSpansEightMeasuresNumberedOneToEight) {
    auto view = makeView(200, 120);
    EXPECT_EQ(view->viewEnd().count(), 16 * kSecond);
    const RecordingCanvas canvas = painted(*view);
    const auto texts = canvas.only("text");
    ASSERT_EQ(texts.size(), 8u);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Adding to the character '1' works because the numbers stay at one digit. The label sits
        // 2 pixels right of its mark: for i = 2 it is "3" at 50 * 2 + 2 = 102.
        EXPECT_EQ(texts[i].text, std::u16string(1, static_cast<char16_t>(u'1' + i)));
        // A mark every 2 s across 200 units (400 pixels): 25 units, 50 pixels apart.
        EXPECT_EQ(texts[i].rect.left, static_cast<int>(50 * i) + 2) << "mark " << i + 1;
        EXPECT_EQ(texts[i].rect.top, 4);
    }
    // The header strip, its bottom line and the marks from 4 pixels below the top.
    EXPECT_EQ(canvas.calls[0].what, "fill");
    EXPECT_EQ(canvas.calls[0].rect, (Rect{0, 0, 400, 24}));
    EXPECT_EQ(canvas.calls[0].colour, ColourTable::colour(SystemColour::ButtonFace));
    // Row 23 is the last pixel row of the 24 pixel (12 unit) header.
    EXPECT_EQ(canvas.calls[1].rect, (Rect{0, 23, 400, 23}));
    EXPECT_EQ(canvas.calls[2].rect, (Rect{0, 4, 0, 24}));
    // The position line is drawn last, over everything else. It ends at 112 units because the
    // scroll bar takes the lowest 8 of the 120.
    EXPECT_EQ(canvas.calls.back().rect, (Rect{0, 0, 0, unitsToPixelsY(112)}))
        << "the position line at 0, down to the scroll bar";
}

TEST_F(TrackViewTest, TheSpanStaysWhenTheTempoChanges) {
    auto view = makeView(200, 120);
    song->setTempo(60);
    // At 60 beats a minute a measure of four beats takes 4 s, so 16 s hold four marks, each 100
    // pixels from the next.
    const auto texts = painted(*view).only("text");
    ASSERT_EQ(texts.size(), 4u) << "marks 1 to 4, 4 s apart, in the same 16 s";
    EXPECT_EQ(texts[1].rect.left, 100 + 2);
    EXPECT_EQ(view->viewEnd().count(), 16 * kSecond);
}

TEST_F(TrackViewTest, LanesShareTheHeightUpToThirtyTwoUnits) {
    auto view = makeView(200, 120);
    for (int i = 0; i < 4; ++i) {
        song->addTrack();
    }
    // The header (12) and scroll bar (8) leave 100 units, and 100 / 4 = 25.
    EXPECT_EQ(view->laneHeight(), 25);
    // The last track goes first, so that both indexes are still valid. Two lanes could have 50
    // units each, but the height stops at 32.
    song->removeTrack(song->tracks()[3].get());
    song->removeTrack(song->tracks()[2].get());
    EXPECT_EQ(view->laneHeight(), 32);
}

TEST_F(TrackViewTest, PaintsLanesSegmentsAndMuteBoxes) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    addSegment(first, TimeTicks(2 * kSecond), 44100, "a.wav");
    addSegment(second, TimeTicks(4 * kSecond), 44100, "b.wav");
    second->toggleMuted();
    // The second lane starts at 12 + 32 = 44 units, so y = 64 is inside it, and x = 50 is clear of
    // the mute box.
    view->onTap(50, 12 + 32 + 20); // selects the second track
    ASSERT_EQ(view->selectedTrack(), second);

    const RecordingCanvas canvas = painted(*view);
    const auto fills = canvas.only("fill");
    ASSERT_EQ(fills.size(), 2u) << "the header and the selected lane";
    // The lane covers 44 to 76 units, and the fill stops one pixel short of its lower edge, at
    // 151.
    EXPECT_EQ(fills[1].rect, (Rect{0, unitsToPixelsY(44), 400, unitsToPixelsY(76) - 1}));
    EXPECT_EQ(fills[1].colour, ColourTable::colour(SystemColour::InfoBackground));

    const auto rounds = canvas.only("round");
    ASSERT_EQ(rounds.size(), 3u) << "two segments and the muted box";
    EXPECT_EQ(rounds[0].colour, first->paleBrush()) << "an unselected track's segment";
    // The segment starts at 2 s, 2 * 25 = 50 pixels, and its 1 s of audio ends it at 75.
    EXPECT_EQ(rounds[0].rect.left, 50);
    EXPECT_EQ(rounds[0].rect.right, 75);
    EXPECT_EQ(rounds[1].colour, second->brush()) << "the selected track's segment";
    // The box is 8 units square and lies 2 units in from the lane's left and top edges: 44 + 2 =
    // 46 down to 54.
    EXPECT_EQ(rounds[2].rect, (Rect{4, unitsToPixelsY(46), 20, unitsToPixelsY(54)}));
    EXPECT_EQ(rounds[2].colour, ColourTable::colour(SystemColour::ButtonFace));
    const auto hollow = canvas.only("hollow");
    ASSERT_EQ(hollow.size(), 1u) << "the unmuted track's box";
    EXPECT_EQ(hollow[0].rect, (Rect{4, unitsToPixelsY(14), 20, unitsToPixelsY(22)}));
    // Both boxes carry the letter, muted or not; only the box behind it differs.
    EXPECT_EQ(canvas.only("centred").size(), 2u);
    EXPECT_EQ(canvas.only("centred")[0].text, u"M");
}

TEST_F(TrackViewTest, ThePositionLineShowsOnlyInsideTheSpan) {
    auto view = makeView(200, 120);
    // Paints afresh on each call and returns the last line drawn, which is the position line
    // whenever there is one.
    auto lastLine = [&] { return painted(*view).only("line").back().rect; };
    // Advancing adds to the current position, so the three steps reach 8 s, 16 s and one tick
    // beyond, while the owner is told the resulting position and not the step.
    view->advancePosition(TimeTicks(8 * kSecond));
    EXPECT_EQ(lastLine(), (Rect{200, 0, 200, unitsToPixelsY(112)}));
    view->advancePosition(TimeTicks(8 * kSecond));
    EXPECT_EQ(lastLine(), (Rect{400, 0, 400, unitsToPixelsY(112)})) << "the end is inside";
    view->advancePosition(TimeTicks(1));
    // The position line is the one that starts at the top edge; the header's line and marks start
    // lower. A last line with another top therefore shows that it was not drawn.
    EXPECT_NE(lastLine().top, 0) << "past the span: no line";
    EXPECT_EQ(owner.positions, (std::vector<int64_t>{8 * kSecond, 16 * kSecond, 16 * kSecond + 1}));
    view->resetPosition();
    EXPECT_EQ(view->playPosition().count(), 0);
    EXPECT_EQ(owner.positions.size(), 3u) << "a reset does not tell the owner";
}

TEST_F(TrackViewTest, HeaderTapsSnapToTheNearestBeat) {
    auto view = makeView(200, 120);
    struct Case {
        int x;
        int64_t position;
    };
    // 200 units span 16 s: one unit is 80 ms, a beat (0.5 s) 6.25 units.
    const Case cases[] = {
        {100, 8 * kSecond}, // the beat at 8 s
        {0, 0},
        {2, 0},              // 160 ms: 0.32 beats past 0 snaps back
        {4, kSecond / 2},    // 320 ms: 0.64 beats snaps forward
        {199, 16 * kSecond}, // 15.92 s goes to the beat at 16 s
    };
    for (const Case& c : cases) {
        // Any y below 12 is in the header. A tap sets the position outright, so the cases may jump
        // back as well as forward.
        view->onTap(c.x, 5);
        EXPECT_EQ(view->playPosition().count(), c.position) << "x " << c.x;
        EXPECT_EQ(owner.positions.back(), c.position);
    }
    EXPECT_TRUE(owner.selections.empty()) << "header taps select nothing";
}

TEST_F(TrackViewTest, LaneTapsSelectAndMute) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    // Adding tracks is an edit too; saving clears the modified flag, so that the last check can
    // only be met by the taps.
    song->save();
    struct Case {
        const char* what;
        int x, y;
        Track* selected;
        bool firstMuted;
    };
    // The cases run in order on one view, and selection and muting carry over from one to the
    // next. The box covers x 2 to 10 and y 14 to 22 in the first lane, so the tap at (2, 22) also
    // shows that its left and bottom edges count as inside.
    const Case cases[] = {
        {"first lane", 50, 12 + 5, first, false},
        {"mute box of the first lane", 5, 12 + 5, first, true},
        {"just right of the box only selects", 11, 12 + 5, first, true},
        {"mute box again", 2, 12 + 10, first, false},
        {"second lane", 50, 12 + 32 + 1, second, false},
        {"below the last lane clears", 50, 12 + 64 + 5, nullptr, false},
    };
    for (const Case& c : cases) {
        view->onTap(c.x, c.y);
        EXPECT_EQ(view->selectedTrack(), c.selected) << c.what;
        EXPECT_EQ(owner.selections.back(), c.selected) << c.what;
        EXPECT_EQ(first->isMuted(), c.firstMuted) << c.what;
    }
    EXPECT_TRUE(song->isModified()) << "muting is an edit";
}

TEST_F(TrackViewTest, TapAndHoldOffersTheTrackMenu) {
    auto view = makeView(200, 120);
    // Starts as the opposite of what the first menu must report, so an item that was not found
    // would fail the check.
    bool removeEnabled = true;
    setPopupMenuChooser([&](const QMenu& menu) {
        QStringList texts;
        for (const QAction* a : menu.actions()) {
            texts << a->text();
            if (a->data().toInt() == TrackView::kRemoveTrack) {
                removeEnabled = a->isEnabled();
            }
        }
        EXPECT_EQ(texts,
                  (QStringList{"Add track", "Remove track...", "", "Move", "Delete", "Scissors"}));
        // Answers as if the user had picked this item, so each hold below also adds a track.
        return static_cast<int>(TrackView::kAddTrack);
    });
    holdAt(*view, 50, 40); // no tracks yet
    EXPECT_FALSE(removeEnabled) << "nothing selected to remove";
    ASSERT_EQ(song->tracks().size(), 1u);
    // The added track becomes the selected one, and the owner hears of it.
    EXPECT_EQ(view->selectedTrack(), song->tracks()[0].get());
    EXPECT_EQ(owner.selections.back(), song->tracks()[0].get());
    EXPECT_EQ(song->tracks()[0]->name(), u"Track 1");

    holdAt(*view, 50, 12 + 5); // on the lane: selects it first, then the menu
    EXPECT_TRUE(removeEnabled);
    EXPECT_EQ(song->tracks().size(), 2u);
}

TEST_F(TrackViewTest, RemoveTrackAsksAndTakesItsSegmentsWithIt) {
    auto view = makeView(200, 120);
    Track* track = song->addTrack();
    addSegment(track, TimeTicks(0), 100, "take.wav");
    const auto take = song->audioFolder() / "take.wav";
    setPopupMenuChooser([](const QMenu&) { return static_cast<int>(TrackView::kRemoveTrack); });
    std::vector<MessageBoxRequest> asked;
    // Captured by reference, so changing it later changes the reply to the second box.
    MessageBoxAnswer answer = MessageBoxAnswer::Cancel;
    setMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        asked.push_back(r);
        return answer;
    });

    // The hold selects the track under it before the menu opens, which is what enables removal.
    holdAt(*view, 50, 12 + 5);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "Are you sure you want to remove the selected track and all its audio segments?");
    EXPECT_EQ(asked[0].caption, "Remove track?");
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Question);
    EXPECT_EQ(asked[0].buttons, MessageBoxButtons::OkCancel);
    EXPECT_EQ(song->tracks().size(), 1u) << "cancelled: nothing changes";
    EXPECT_EQ(view->selectedTrack(), track);

    answer = MessageBoxAnswer::Ok;
    holdAt(*view, 50, 12 + 5);
    EXPECT_TRUE(song->tracks().empty());
    EXPECT_EQ(view->selectedTrack(), nullptr);
    EXPECT_EQ(owner.selections.back(), nullptr);
    // The track and its segments leave the song, but the recording stays in the audio folder.
    EXPECT_TRUE(std::filesystem::exists(take)) << "no edit deletes a file";
}

TEST_F(TrackViewTest, TapAndHoldInTheHeaderOnlyMovesThePosition) {
    auto view = makeView(200, 120);
    int menus = 0;
    setPopupMenuChooser([&](const QMenu&) {
        ++menus;
        return 0;
    });
    // In the header a hold acts as a tap: x = 100 is half of the span, 8 s.
    holdAt(*view, 100, 5);
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(view->playPosition().count(), 8 * kSecond);
}

TEST_F(TrackViewTest, ManyTracksKeepLanesOfOneUnit) {
    auto view = makeView(200, 120);
    for (int i = 0; i < 150; ++i) {
        song->addTrack();
    }
    // 100 units over 150 lanes would round down to 0, so the height is held at 1; a zero height
    // could not map a tap to a lane.
    EXPECT_EQ(view->laneHeight(), 1);
    // With lanes of one unit, 120 units below the header is the track at index 120. The point lies
    // below the 120 unit view, but the tap is passed straight to the handler.
    view->onTap(50, 12 + 120);
    EXPECT_EQ(view->selectedTrack(), song->tracks()[120].get());
    painted(*view); // and painting does not fail
}

} // namespace
