#include "ui/song/TrackView.h"
#include "model/Song.h"
#include "platform/core/Canvas.h"
#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"
#include "tests/ui/PlainDialog.h"
#include "tests/ui/RecordingCanvas.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/PopupMenu.h"
#include "ui/song/SongCommands.h"
#include "ui/song/TrackViewOwner.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::Colour;
using platform::ColourTable;
using platform::Rect;
using platform::SystemColour;

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

class Owner : public TrackViewOwner {
public:
    void onSelectedTrackChanged(Track* track) override { selections.push_back(track); }
    void onPositionChanged(const TimeTicks& p) override { positions.push_back(p.count()); }
    std::vector<Track*> selections;
    std::vector<int64_t> positions;
};

// The track headers' column, in dialog units and in pixels: time starts right of it.
constexpr int kHead = TrackLayout::kTrackHeaderWidth;
int headPixels() {
    return unitsToPixelsX(kHead);
}

class TrackViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = std::make_unique<PlainDialog>(); // the screen sets units from its font first
        setDialogBaseUnits(8, 16);
        ColourTable::resetToDefaults();
        song = std::make_unique<Song>(dir / "demo.zelproj");
    }
    void TearDown() override {
        setPopupMenuChooser({});
        setMessageBoxAnswerer({});
    }

    // A view of w × h dialog units.
    // A view whose time runs across `w` units right of the track headers.
    std::unique_ptr<TrackView> makeView(int w, int h) {
        auto view = std::make_unique<TrackView>(dialog.get(), &owner, h, song.get());
        view->window()->resize(unitsToPixelsX(w + kHead), unitsToPixelsY(h));
        // Its pop-up's items, as the song window gives them.
        commands.push_back(std::make_unique<SongCommands>(*view, *song));
        view->setCommands(commands.back().get());
        return view;
    }

    RecordingCanvas painted(TrackView& view) {
        RecordingCanvas canvas;
        view.paint(canvas);
        return canvas;
    }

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
        QCoreApplication::sendEvent(view.window(), &press);
    }

    TempDir dir;
    std::unique_ptr<PlainDialog> dialog;
    std::unique_ptr<Song> song;
    std::vector<std::unique_ptr<SongCommands>> commands; // one for each view made
    Owner owner;
};

TEST_F(TrackViewTest, ANewSongSpansEightMeasuresNumberedOneToEight) {
    auto view = makeView(200, 120);
    EXPECT_EQ(view->viewEnd().count(), 16 * kSecond);
    const RecordingCanvas canvas = painted(*view);
    auto texts = canvas.only("text");
    ASSERT_EQ(texts.size(), 9u) << "eight measure numbers, then the empty song's hint";
    EXPECT_EQ(texts.back().text, TrackPainter::kEmptySongHint);
    EXPECT_EQ(texts.back().rect.top, unitsToPixelsY(12 + 4)) << "where the first lane would be";
    texts.pop_back();
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].text, std::u16string(1, static_cast<char16_t>(u'1' + i)));
        // A mark every 2 s across 200 units (400 pixels) right of the headers: 25 units, 50
        // pixels apart.
        EXPECT_EQ(texts[i].rect.left, headPixels() + static_cast<int>(50 * i) + 2)
            << "mark " << i + 1;
        EXPECT_EQ(texts[i].rect.top, 4);
    }
    // The header strip, its bottom line, the corner's edge and the marks from 4 pixels below
    // the top.
    const int h = headPixels();
    EXPECT_EQ(canvas.calls[0].what, "fill");
    EXPECT_EQ(canvas.calls[0].rect, (Rect{0, 0, h + 400, 24}));
    EXPECT_EQ(canvas.calls[0].colour, ColourTable::colour(SystemColour::ButtonFace));
    EXPECT_EQ(canvas.calls[1].rect, (Rect{0, 23, h + 400, 23}));
    EXPECT_EQ(canvas.calls[2].rect, (Rect{h - 1, 0, h - 1, 24}));
    EXPECT_EQ(canvas.calls[3].rect, (Rect{h, 4, h, 24}));
    EXPECT_EQ(canvas.calls.back().rect, (Rect{h, 0, h, unitsToPixelsY(112)}))
        << "the position line at 0, down to the scroll bar";
}

TEST_F(TrackViewTest, TheSpanStaysWhenTheTempoChanges) {
    auto view = makeView(200, 120);
    song->setTempo(60);
    const auto texts = painted(*view).only("text");
    ASSERT_EQ(texts.size(), 4u + 1) << "marks 1 to 4, 4 s apart, in the same 16 s; the hint";
    EXPECT_EQ(texts[1].rect.left, headPixels() + 100 + 2);
    EXPECT_EQ(view->viewEnd().count(), 16 * kSecond);
}

TEST_F(TrackViewTest, LanesShareTheHeightUpToThirtyTwoUnits) {
    auto view = makeView(200, 120);
    for (int i = 0; i < 4; ++i) {
        song->addTrack();
    }
    EXPECT_EQ(view->laneHeight(), 25);
    song->removeTrack(song->tracks()[3].get());
    song->removeTrack(song->tracks()[2].get());
    EXPECT_EQ(view->laneHeight(), 32);
}

// Each lane: its background (dimmed while muted), its segments right of the header, then the
// header over the lane's left: never dimmed, the name readable, "M" and "S" pressed when on.
TEST_F(TrackViewTest, PaintsLanesSegmentsAndTrackHeaders) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    addSegment(first, TimeTicks(2 * kSecond), 44100, "a.wav");
    addSegment(second, TimeTicks(4 * kSecond), 44100, "b.wav");
    second->toggleMuted();
    first->toggleSolo();
    view->onTap(kHead + 150, 12 + 32 + 20); // selects the second track, beside its segment
    ASSERT_EQ(view->selectedTrack(), second);

    const int h = headPixels();
    const RecordingCanvas canvas = painted(*view);
    const auto fills = canvas.only("fill");
    ASSERT_EQ(fills.size(), 4u) << "the strip, the selected lane, the two headers";
    EXPECT_EQ(fills[1].rect, (Rect{0, unitsToPixelsY(44), h + 400, unitsToPixelsY(76) - 1}));
    EXPECT_EQ(fills[1].colour,
              TrackView::mutedColour(ColourTable::colour(SystemColour::InfoBackground)))
        << "the selected lane, dimmed: its track is muted";
    EXPECT_EQ(fills[2].rect, (Rect{0, unitsToPixelsY(12), h, unitsToPixelsY(44) - 1}));
    EXPECT_EQ(fills[2].colour, ColourTable::colour(SystemColour::ButtonFace));
    EXPECT_EQ(fills[3].rect, (Rect{0, unitsToPixelsY(44), h, unitsToPixelsY(76) - 1}));
    EXPECT_EQ(fills[3].colour, ColourTable::colour(SystemColour::InfoBackground))
        << "the selected track's header, not dimmed though muted";

    const auto rounds = canvas.only("round");
    ASSERT_EQ(rounds.size(), 6u) << "two segments, then each header's M and S";
    EXPECT_EQ(rounds[0].colour, first->paleBrush()) << "an unselected track's segment";
    EXPECT_EQ(rounds[0].rect.left, h + 50);
    EXPECT_EQ(rounds[0].rect.right, h + 75);
    EXPECT_EQ(rounds[1].colour, TrackView::mutedColour(second->brush()))
        << "the selected track's segment, dimmed";
    const Colour up = ColourTable::colour(SystemColour::Window);
    EXPECT_EQ(rounds[2].rect, (Rect{4, unitsToPixelsY(14), 20, unitsToPixelsY(22)}));
    EXPECT_EQ(rounds[2].colour, up) << "the first track is not muted";
    EXPECT_EQ(rounds[3].rect, (Rect{24, unitsToPixelsY(14), 40, unitsToPixelsY(22)}));
    EXPECT_EQ(rounds[3].colour, TrackPainter::kSoloPressedColour) << "it is soloed";
    EXPECT_EQ(rounds[4].rect, (Rect{4, unitsToPixelsY(46), 20, unitsToPixelsY(54)}));
    EXPECT_EQ(rounds[4].colour, TrackPainter::kMutePressedColour) << "the second is muted";
    EXPECT_EQ(rounds[5].colour, up);
    EXPECT_EQ(rounds[0].colour, first->paleBrush()) << "soloed: heard, not dimmed";
    const auto labels = canvas.only("centred");
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0].text, u"M");
    EXPECT_EQ(labels[1].text, u"S");
    // The names, in the text colour on both, within the header.
    const auto names = canvas.only("text");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back().text, u"Track 2");
    EXPECT_EQ(names.back().rect.left, unitsToPixelsX(TrackLayout::kNameLeft));
    EXPECT_LT(names.back().rect.left, h);
}

TEST_F(TrackViewTest, ThePositionLineShowsOnlyInsideTheSpan) {
    auto view = makeView(200, 120);
    // Scrolled by hand (a wheel turn up at the start), so the view does not follow the line.
    QWheelEvent wheel(QPointF(100, 50), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->window(), &wheel);
    ASSERT_FALSE(view->isFollowing());
    auto lastLine = [&] { return painted(*view).only("line").back().rect; };
    const int h = headPixels();
    view->advancePosition(TimeTicks(8 * kSecond));
    EXPECT_EQ(lastLine(), (Rect{h + 200, 0, h + 200, unitsToPixelsY(112)}));
    view->advancePosition(TimeTicks(8 * kSecond));
    EXPECT_EQ(lastLine(), (Rect{h + 400, 0, h + 400, unitsToPixelsY(112)})) << "the end is inside";
    view->advancePosition(TimeTicks(1));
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
        view->onTap(kHead + c.x, 5);
        EXPECT_EQ(view->playPosition().count(), c.position) << "x " << c.x;
        EXPECT_EQ(owner.positions.back(), c.position);
    }
    // The corner above the track headers holds no time: the position stays.
    view->onTap(kHead - 1, 5);
    EXPECT_EQ(view->playPosition().count(), 16 * kSecond);
    EXPECT_EQ(owner.positions.size(), std::size(cases));
    EXPECT_TRUE(owner.selections.empty()) << "header taps select nothing";
}

// While a track is soloed the others are drawn as not heard: dimmed as a muted track is.
TEST_F(TrackViewTest, TracksLeftOutByASoloAreDimmed) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    addSegment(first, TimeTicks(2 * kSecond), 44100, "a.wav");
    addSegment(second, TimeTicks(2 * kSecond), 44100, "b.wav");
    second->toggleSolo();
    const auto rounds = painted(*view).only("round");
    ASSERT_GE(rounds.size(), 2u);
    EXPECT_EQ(rounds[0].colour, TrackView::mutedColour(first->paleBrush())) << "left out";
    EXPECT_EQ(rounds[1].colour, second->paleBrush()) << "soloed: heard";
    second->toggleSolo();
    EXPECT_EQ(painted(*view).only("round")[0].colour, first->paleBrush()) << "no solo: heard";
}

// In a header: "S" solos and unsolos its track, the name only selects it, and a segment
// scrolled under the header is not hit through it.
TEST_F(TrackViewTest, HeaderTapsSoloAndSelect) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    addSegment(second, TimeTicks(0), 44100 * 8, "long.wav");
    view->onTap(15, 12 + 5);
    EXPECT_TRUE(first->isSoloed());
    EXPECT_EQ(view->selectedTrack(), first);
    view->onTap(15, 12 + 32 + 5);
    EXPECT_TRUE(second->isSoloed());
    EXPECT_FALSE(second->isMuted());
    view->onTap(12, 12 + 10);
    EXPECT_FALSE(first->isSoloed()) << "the box's edge counts";
    view->onTap(40, 12 + 32 + 5); // the name of the second, over its segment's start
    EXPECT_EQ(view->selectedTrack(), second);
    EXPECT_TRUE(second->isSoloed());
    EXPECT_TRUE(view->selectedSegments().empty()) << "the header covers the segment";
    view->onTap(kHead + 10, 12 + 32 + 5);
    EXPECT_EQ(view->selectedSegments().size(), 1u) << "right of the header it is hit";
}

TEST_F(TrackViewTest, LaneTapsSelectAndMute) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    song->save();
    struct Case {
        const char* what;
        int x, y;
        Track* selected;
        bool firstMuted;
    };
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
    bool removeEnabled = true;
    setPopupMenuChooser([&](const QMenu& menu) {
        QStringList texts;
        for (const QAction* a : menu.actions()) {
            texts << a->text();
            if (a->data().toInt() == TrackView::kRemoveTrack) {
                removeEnabled = a->isEnabled();
            }
        }
        EXPECT_EQ(texts, (QStringList{"Add track", "Remove track...", "", "Move", "Delete",
                                      "Scissors", "Remove fades", "Use this take"}));
        return static_cast<int>(TrackView::kAddTrack);
    });
    holdAt(*view, 50, 40); // no tracks yet
    EXPECT_FALSE(removeEnabled) << "nothing selected to remove";
    ASSERT_EQ(song->tracks().size(), 1u);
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
    MessageBoxAnswer answer = MessageBoxAnswer::Cancel;
    setMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        asked.push_back(r);
        return answer;
    });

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
    EXPECT_TRUE(std::filesystem::exists(take)) << "no edit deletes a file";
}

TEST_F(TrackViewTest, TapAndHoldInTheHeaderOnlyMovesThePosition) {
    auto view = makeView(200, 120);
    int menus = 0;
    setPopupMenuChooser([&](const QMenu&) {
        ++menus;
        return 0;
    });
    holdAt(*view, kHead + 100, 5);
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(view->playPosition().count(), 8 * kSecond);
}

TEST_F(TrackViewTest, ManyTracksKeepLanesOfTwelveUnitsAndScroll) {
    auto view = makeView(200, 120);
    for (int i = 0; i < 150; ++i) {
        song->addTrack();
    }
    EXPECT_EQ(view->laneHeight(), TrackView::kMinLaneHeight);
    // 100 units between the strip and the scroll bar: 8 whole lanes show.
    view->layOut();
    EXPECT_FALSE(view->laneScrollBar()->isHidden());
    EXPECT_EQ(view->laneScrollBar()->maximum(), 150 - 8);
    view->scrollToLane(100);
    view->onTap(50, 12 + 2 * 12 + 5);
    EXPECT_EQ(view->selectedTrack(), song->tracks()[102].get()) << "the third lane shown";
    const RecordingCanvas canvas = painted(*view);
    const auto names = canvas.only("text");
    ASSERT_GE(names.size(), 9u);
    EXPECT_EQ(names[names.size() - 9].text, u"Track 101") << "the first lane shown";
    EXPECT_EQ(canvas.only("centred").size(), 2 * 9u)
        << "M and S on 8 lanes and the one cut by the scroll bar";

    // A wheel notch over the lanes goes down one track; the lanes' width leaves room for the
    // vertical bar.
    QWheelEvent wheel(QPointF(100, unitsToPixelsY(60)), QPointF(), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->window(), &wheel);
    EXPECT_EQ(view->firstLane(), 101);
    EXPECT_EQ(view->axis().width(), unitsToPixelsX(200 - TrackView::kLaneBarWidth));
    // Adding a track brings it into view.
    view->addTrack();
    EXPECT_EQ(view->firstLane(), 151 - 8);
}

// An opened strip's lanes count among the lanes the view scrolls over: the bar's range, the
// wheel and a tap all go by them, and a selected track is brought into view past them.
TEST_F(TrackViewTest, TheLanesOfAnOpenedStripScrollWithTheTracks) {
    auto view = makeView(200, 120);
    for (int i = 0; i < 10; ++i) {
        song->addTrack();
    }
    Track* withTakes = song->tracks()[5].get();
    for (int k = 0; k < 4; ++k) {
        addSegment(withTakes, TimeTicks(k * kSecond), 44100, "take" + std::to_string(k) + ".wav");
        withTakes->segments().back()->setAlternative(true);
    }
    ASSERT_EQ(withTakes->alternativeTakes().size(), 4u);
    view->layOut();
    // 100 units between the strip and the scroll bar: 8 lanes of 12 units show.
    EXPECT_EQ(view->laneScrollBar()->maximum(), 10 - 8);
    view->setStripOpen(withTakes, true);
    EXPECT_EQ(view->laneHeight(), TrackView::kMinLaneHeight);
    EXPECT_EQ(view->laneScrollBar()->maximum(), 14 - 8) << "the four takes' lanes scroll too";
    EXPECT_EQ(view->firstLane(), 2) << "opened, its lanes come into view below the track's own";
    view->scrollToLane(100);
    EXPECT_EQ(view->firstLane(), 6);
    // From lane 6 on: the strip's first take, then the rest of them, then the seventh track.
    view->onTap(kHead + 50, 12 + 4 * 12 + 5);
    EXPECT_EQ(view->selectedTrack(), song->tracks()[6].get());
    view->onTap(kHead + 50, 12 + 5);
    EXPECT_EQ(view->selectedTrack(), withTakes) << "a lane of its strip";
    // A wheel notch up over the lanes: one lane, the track's own comes into view.
    QWheelEvent wheel(QPointF(100, unitsToPixelsY(60)), QPointF(), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->window(), &wheel);
    EXPECT_EQ(view->firstLane(), 5);
    const RecordingCanvas canvas = painted(*view);
    const auto names = canvas.only("text");
    ASSERT_GE(names.size(), 2u);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const auto& call) { return call.text == u"Track 6"; }));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& call) {
        return call.text == u"take3";
    })) << "each lane of the strip names its take";
    // Selecting the last track brings its lane into view, below the strip.
    view->scrollToLane(0);
    view->selectTrack(song->tracks()[9].get());
    EXPECT_EQ(view->firstLane(), 13 - 8 + 1);
    // Closed, the range is the tracks' again and the first lane shown stays within it.
    view->setStripOpen(withTakes, false);
    EXPECT_EQ(view->laneScrollBar()->maximum(), 10 - 8);
    EXPECT_EQ(view->firstLane(), 2);
}

// Zoom steps from 16 s across (8 measures at 120 bpm) down to 1 s and up to 30 min.
std::vector<TimeTicks> everyZoom(TrackView& view) {
    std::vector<TimeTicks> spans;
    view.zoomBy(20, 0);
    for (int i = 0; i < 40 && (spans.empty() || spans.back() != view.viewSpan()); ++i) {
        spans.push_back(view.viewSpan());
        view.zoomBy(-1, 0);
    }
    return spans;
}

TEST_F(TrackViewTest, ZoomStepsAreRootTwoFromOneSecondToHalfAnHour) {
    auto view = makeView(200, 120);
    view->zoomBy(2, 0);
    EXPECT_EQ(view->viewSpan().count(), 8 * kSecond) << "two steps halve the span";
    view->zoomBy(-1, 0);
    EXPECT_NEAR(static_cast<double>(view->viewSpan().count()), 16 * kSecond / std::sqrt(2.0), 1);
    view->zoomBy(-1, 0);
    EXPECT_EQ(view->viewSpan().count(), 16 * kSecond) << "and back";
    const std::vector<TimeTicks> spans = everyZoom(*view);
    EXPECT_EQ(spans.front(), TrackView::kMinSpan);
    EXPECT_EQ(spans.back(), TrackView::kMaxSpan);
    EXPECT_EQ(spans.size(), 23u) << "1 s to 30 min is 21.6 steps of root two: 22 and the start";
}

TEST_F(TrackViewTest, CtrlWheelZoomsAroundThePointer) {
    auto view = makeView(200, 120);
    view->scrollTo(TimeTicks(0));
    const TimeTicks under = view->axis().timeAt(300);
    QWheelEvent wheel(QPointF(300, 50), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->window(), &wheel);
    EXPECT_LT(view->viewSpan().count(), 16 * kSecond) << "a notch up zooms in";
    const int64_t tickPerPixel = view->viewSpan().count() / view->axis().width();
    EXPECT_LE(std::abs((view->axis().timeAt(300) - under).count()), tickPerPixel)
        << "the time under the pointer stays under it";
}

TEST_F(TrackViewTest, TheScrollRangeCoversASegmentAtSixtySeconds) {
    auto view = makeView(200, 120);
    Track* track = song->addTrack();
    addSegment(track, TimeTicks(60 * kSecond), 44100, "late.wav");
    view->layOut();
    QScrollBar* bar = view->horizontalScrollBar();
    EXPECT_TRUE(bar->isEnabled());
    // 61 s of song and a view (16 s) of room, in pixels at 40 ms a pixel, less the view.
    EXPECT_EQ(bar->maximum(), (61 + 16) * 25 - 400);
    bar->setValue(bar->maximum());
    EXPECT_EQ(view->viewStart().count(), 61 * kSecond);
    bar->setValue(bar->maximum() - 200); // from 53 s on
    const auto rounds = painted(*view).only("round");
    ASSERT_EQ(rounds.size(), 3u) << "the segment, then its header's M and S";
    EXPECT_EQ(rounds[0].rect.left, headPixels() + 175);
    EXPECT_EQ(rounds[0].rect.right, headPixels() + 200);

    // Without segments the range is the eight measures of the start: nothing to scroll, and
    // the view comes back to them.
    song->removeTrack(track);
    view->layOut();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(view->viewStart().count(), 0);
}

TEST_F(TrackViewTest, WheelShiftWheelAndTouchpadScrollAlongTheSong) {
    auto view = makeView(200, 120);
    Track* track = song->addTrack();
    addSegment(track, TimeTicks(120 * kSecond), 44100, "late.wav");
    struct Case {
        const char* what;
        QPoint pixelDelta, angleDelta;
        Qt::KeyboardModifiers modifiers;
        int64_t moved; // ticks; one notch is an eighth of the view (2 s)
    };
    const Case cases[] = {
        {"wheel down", {}, {0, -120}, Qt::NoModifier, 2 * kSecond},
        {"wheel up", {}, {0, 120}, Qt::NoModifier, -2 * kSecond},
        {"shift + wheel down", {}, {0, -120}, Qt::ShiftModifier, 2 * kSecond},
        {"sideways tilt", {}, {-120, 0}, Qt::NoModifier, 2 * kSecond},
        {"touchpad swipe of 10 pixels", {-10, 0}, {-60, 0}, Qt::NoModifier, 10 * kSecond / 25},
    };
    for (const Case& c : cases) {
        view->scrollTo(TimeTicks(20 * kSecond));
        QWheelEvent wheel(QPointF(100, 50), QPointF(), c.pixelDelta, c.angleDelta, Qt::NoButton,
                          c.modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->window(), &wheel);
        EXPECT_EQ((view->viewStart() - TimeTicks(20 * kSecond)).count(), c.moved) << c.what;
        EXPECT_EQ(view->viewSpan().count(), 16 * kSecond) << c.what;
    }
    view->scrollTo(TimeTicks(-5 * kSecond));
    EXPECT_EQ(view->viewStart().count(), 0) << "never before the start";
    view->scrollTo(TimeTicks(3600 * kSecond));
    EXPECT_EQ(view->viewStart().count(), 121 * kSecond) << "never past the extent";
}

TEST_F(TrackViewTest, TappingMeasureFortyWhenScrolledLandsOnItsFirstBeat) {
    auto view = makeView(200, 120);
    const TimeTicks measure40(39 * 2 * kSecond); // 120 bpm, 4/4: two seconds a measure
    for (int steps : {0, 1, 2, 4, -1, -3}) {
        view->zoomBy(steps, 0);
        view->scrollTo(measure40 - TimeTicks(view->viewSpan().count() / 3));
        const int x = pixelsToUnitsX(static_cast<int>(view->axis().xOf(measure40)));
        view->onTap(x, 5);
        EXPECT_EQ(view->playPosition(), measure40) << "zoom " << steps;
        view->zoomBy(-steps, 0);
    }
}

TEST_F(TrackViewTest, MeasureLabelsThinOutAndNeverOverlap) {
    auto view = makeView(200, 120);
    Track* track = song->addTrack();
    addSegment(track, TimeTicks(3000 * kSecond), 44100, "late.wav");
    const size_t zooms = everyZoom(*view).size();
    view->zoomBy(static_cast<int>(zooms), 0); // 1 s across
    for (size_t zoom = 0; zoom < zooms; ++zoom) {
        const TimeTicks span = view->viewSpan();
        view->scrollTo(TimeTicks(span.count() * 3 / 2));
        const auto labels = painted(*view).only("text");
        ASSERT_FALSE(labels.empty()) << span.count();
        for (size_t i = 1; i < labels.size() - 1; ++i) { // the last is the track's name
            const int width = static_cast<int>(labels[i - 1].text.size()) * dialogBaseUnitX();
            EXPECT_GT(labels[i].rect.left, labels[i - 1].rect.left + width)
                << "labels " << i - 1 << " and " << i << " at " << span.count() << " ticks";
        }
        view->zoomBy(-1, 0);
    }
}

TEST_F(TrackViewTest, MutedLanesAreDimmedAndEveryLaneShowsItsName) {
    auto view = makeView(200, 120);
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    second->setName(u"Bass");
    addSegment(first, TimeTicks(2 * kSecond), 44100, "a.wav");
    addSegment(second, TimeTicks(2 * kSecond), 44100, "b.wav");
    second->toggleMuted();
    const RecordingCanvas canvas = painted(*view);
    const auto names = canvas.only("text");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2].text, u"Track 1");
    EXPECT_EQ(names.back().text, u"Bass");
    EXPECT_EQ(names.back().rect.left, unitsToPixelsX(TrackView::kNameLeft));
    EXPECT_EQ(names.back().rect.top, unitsToPixelsY(12 + 32 + 2)) << "at the lane's top left";
    const auto fills = canvas.only("fill");
    ASSERT_EQ(fills.size(), 4u) << "the strip, the muted lane and the two track headers";
    EXPECT_EQ(fills[1].rect.top, unitsToPixelsY(44));
    EXPECT_EQ(fills[1].colour, TrackView::mutedColour(ColourTable::colour(SystemColour::Window)));
    EXPECT_EQ(fills[3].colour, ColourTable::colour(SystemColour::ButtonFace))
        << "the muted track's header is not dimmed";
    const auto rounds = canvas.only("round");
    ASSERT_EQ(rounds.size(), 6u) << "two segments, then M and S twice";
    EXPECT_EQ(rounds[0].colour, first->paleBrush());
    EXPECT_EQ(rounds[1].colour, TrackView::mutedColour(second->paleBrush()));
    // Dimmed means greyer: the channels lie closer together than the track's own colour's.
    auto spread = [](Colour c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
    for (const Track* t : {first, second}) {
        EXPECT_LT(spread(TrackView::mutedColour(t->brush())), spread(t->brush()) / 2);
    }
}

} // namespace

namespace {

// The start's eight measures fill the width the view first gets; once it has been shown, a
// wider or narrower view keeps the pixels per second and shows more or less of the song.
TEST_F(TrackViewTest, AResizeAfterShowingKeepsThePixelsPerSecond) {
    auto view = makeView(200, 120);
    EXPECT_EQ(view->viewSpan().count(), 16 * kSecond) << "eight measures across 200 units";
    painted(*view);
    const double ticksPerPixel =
        static_cast<double>(view->viewSpan().count()) / static_cast<double>(view->axis().width());
    for (const int w : {400, 100, 200}) {
        SCOPED_TRACE(w);
        view->window()->resize(unitsToPixelsX(w + kHead), unitsToPixelsY(120));
        view->layOut(); // as the resize of a shown view does
        EXPECT_EQ(view->axis().width(), unitsToPixelsX(w));
        EXPECT_NEAR(static_cast<double>(view->viewSpan().count()) /
                        static_cast<double>(view->axis().width()),
                    ticksPerPixel, 1.0);
    }
    EXPECT_EQ(view->viewSpan().count(), 16 * kSecond) << "back at its width: its span";
}

} // namespace
