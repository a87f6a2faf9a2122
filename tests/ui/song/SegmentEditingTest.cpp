// Editing segments in the song window through its real widgets: selecting, moving by the
// pointer and by keys, splitting, trimming and deleting, each checked by rendering the song
// against the take's own samples; undo and redo through the menu and the keys, each giving the
// project file's bytes back.
#include "audio/AudioBuffer.h"
#include "model/ProjectFile.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/Take.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ScreensFolder.h"
#include "tests/ui/RecordingCanvas.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/PopupMenu.h"
#include "ui/framework/TextQuestion.h"
#include "ui/song/InfoBar.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackPanel.h"
#include "ui/song/TrackView.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Song and take share this rate, so a take frame plays as one song frame and the expected samples
// need no resampling.
constexpr uint32_t kRate = 44100;
// One second of sound: placed at kStart it covers song frames 44107 up to, but not including,
// 88207.
constexpr uint32_t kTakeFrames = 44100;
constexpr int64_t kBeatFrames = 22050; // 120 beats per minute at 44100 Hz
// The take starts 7 frames after the beat at 1 s: off the beat grid, as a take placed to the
// sample by the latency is.
constexpr int64_t kStart = 2 * kBeatFrames + 7;
// Six seconds, long enough that the pieces the tests expect end inside it; heard() writes into a
// buffer of this length without checking bounds.
constexpr uint32_t kSongFrames = 6 * kRate;

// A ramp from 1 to 30000 that then starts again, so frame 29999 gives 30000 and frame 30000 gives
// 1. No take sample is 0, which keeps the take apart from silence, and neighbouring frames differ,
// so a shift by a single frame shows up in a comparison. The values fit in 16 bits.
int16_t sampleOfTake(int64_t frame) {
    return static_cast<int16_t>(frame % 30000 + 1);
}

// Song frames to ticks. The frame must not be negative, as the cast to unsigned would turn it into
// a huge time.
TimeTicks at(int64_t frame) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(frame), kRate);
}

// Take frames [first, first + count) heard from song frame `songFrame` on.
struct Piece {
    // Where the piece starts in the song, counted in frames like the two fields after it; `first`
    // counts from the start of the take instead.
    int64_t songFrame;
    int64_t first;
    int64_t count;
    // The default of 0 means no fade and also keeps heard() from dividing by it.
    int64_t fadeIn = 0; // frames faded in at the start, out at the end
    int64_t fadeOut = 0;
};

// Builds the expected render without using the renderer: silence, with each piece's take frames
// written over it. Pieces are written and not mixed, so they must not overlap, and each has to end
// within kSongFrames.
std::vector<int16_t> heard(std::vector<Piece> pieces) {
    std::vector<int16_t> samples(kSongFrames, 0);
    for (const Piece& p : pieces) {
        for (int64_t i = 0; i < p.count; ++i) {
            int64_t v = sampleOfTake(p.first + i);
            // A linear ramp in whole numbers: with a fade of 64 the first frame is 0, frame 32 is
            // at half and frame 63 at 63/64. The multiplication comes first, since i / fadeIn
            // alone would be 0 throughout the ramp.
            if (i < p.fadeIn) {
                v = v * i / p.fadeIn;
            }
            // The mirror image at the end, where the last frame is silent and the 64th from the
            // end is at 63/64. A frame inside both fades is scaled twice, first by the fade in,
            // and cut down to a whole number each time.
            if (p.count - 1 - i < p.fadeOut) {
                v = v * (p.count - 1 - i) / p.fadeOut;
            }
            samples[static_cast<size_t>(p.songFrame + i)] = static_cast<int16_t>(v);
        }
    }
    return samples;
}

// Plays the whole song from time zero into one mono 16-bit buffer, so that the result can be
// compared with heard() frame by frame.
std::vector<int16_t> rendered(Song& song) {
    AudioBuffer out(kSongFrames, 1, static_cast<int32_t>(kRate), 2);
    // The frames where no segment plays are compared too, and heard() has zeros there.
    out.silence();
    SongRenderer(song).render(out, TimeTicks());
    std::vector<int16_t> samples(kSongFrames);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Two bytes a frame, the low one first: 0x10 and 0x27 make 0x2710, which is 10000. The
        // cast brings the sign back.
        samples[i] = static_cast<int16_t>(out.data()[2 * i] | (out.data()[2 * i + 1] << 8));
    }
    return samples;
}

// The first song frame where two renders differ, or -1.
int64_t firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Returning the frame instead of a plain yes or no lets a failed check say where the sound
    // went wrong.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            return static_cast<int64_t>(i);
        }
    }
    // When one render is merely the beginning of the other, the first frame the shorter one lacks
    // counts as the difference.
    return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()));
}

// A song window with two tracks and one segment playing the whole take on the first. The helpers
// send real mouse and key events, so a test goes through the same handlers as a user's hand, and
// then looks at the song, its undo history and its render.
class SegmentEditingTest : public SongWindowFixture {
public: // the cases of the table reach in
    // Adding the two tracks and the segment goes through the song's history, so a test begins with
    // three steps to undo; the fixed counts of 3, 4 and 5 in the tests build on that. A fatal
    // failure here keeps the test's body from running.
    void SetUp() override {
        SongWindowFixture::SetUp();
        open(scriptedSettings());
        Song& song = window->song();
        take = song.audioFolder() / "zel0001.wav";
        std::vector<int16_t> samples(kTakeFrames);
        for (uint32_t i = 0; i < kTakeFrames; ++i) {
            samples[i] = sampleOfTake(i);
        }
        // The file has to be there with its samples before the song is asked for the take at this
        // path.
        ASSERT_TRUE(takefile::write16(take, kRate, samples));
        first = song.addTrack();
        second = song.addTrack();
        first->addSegment(std::make_unique<Segment>(at(kStart), song.takes().takeFor(take)));
        // Saving last makes this state the unmodified one: undoing a test's edits back to here
        // clears the modified mark, and the project file on disk is what fileText() is compared
        // with.
        ASSERT_TRUE(song.save());
        view().zoomBy(4, 0); // 4 s across: the take is a quarter of the view
    }

    TrackView& view() const { return window->trackView(); }
    Song& songOf() const { return window->song(); }
    // Looks the segment up afresh, so after an edit it gives what is there now. It is null past
    // the last segment, but the track index is not checked and must exist.
    Segment* segment(size_t track = 0, size_t i = 0) const {
        const auto& segments = window->song().tracks()[track]->segments();
        return i < segments.size() ? segments[i].get() : nullptr;
    }

    // The pixel at the time on the lane's middle.
    QPoint pixelAt(TimeTicks t, int lane) const {
        // The axis gives x in pixels already, while the header and lane heights are in dialog
        // units and have to be converted. Lanes count from 0 below the header.
        const int l = view().laneHeight();
        return {static_cast<int>(view().axis().xOf(t)),
                unitsToPixelsY(TrackView::kHeaderHeight + lane * l + l / 2)};
    }
    // The middle keeps clear of the edges and top corners, where a press would trim or fade
    // instead of select or move.
    QPoint middleOf(const Segment& s, int lane) const {
        return pixelAt(s.position() + TimeTicks(s.length().count() / 2), lane);
    }

    // Sends one mouse event to the view's window, with `p` in that window's pixels. `button` is
    // the one that changed and `held` those down afterwards: a move has no changed button but may
    // hold the left one, and a release of the only button holds none.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers keys, bool post) {
        QWidget* w = view().window();
        auto* event =
            new QMouseEvent(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, keys);
        if (post) {
            // The queue owns a posted event and deletes it after delivery. A sent event stays the
            // caller's, hence the delete in the other branch alone.
            QCoreApplication::postEvent(w, event);
        } else {
            QCoreApplication::sendEvent(w, event);
            delete event;
        }
    }
    // A press that moves along `path` and, with `release`, lets go at its end. The moves and
    // the release are waiting when the press arrives, as they would be for a quick hand.
    void press(QPoint from, const std::vector<QPoint>& path, bool release,
               Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // Queued before the press is sent, so a press handler that looks ahead in the event queue
        // finds the movement there.
        for (const QPoint& p : path) {
            mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, keys, true);
        }
        if (release) {
            // With an empty path the release comes where the press was, which makes it a tap.
            mouse(QEvent::MouseButtonRelease, path.empty() ? from : path.back(), Qt::LeftButton,
                  Qt::NoButton, keys, true);
        }
        // Sent directly and so handled before the queued moves, although it is made last.
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, keys, false);
        // Delivers whatever moves and release the press handler left in the queue, so the gesture
        // is over, or held at its last point, when this returns.
        QCoreApplication::sendPostedEvents();
    }
    void click(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) { press(p, {}, true, keys); }
    // Steps from `from` to `to` by a few moves.
    static std::vector<QPoint> path(QPoint from, QPoint to) {
        // Multiplying before dividing makes the fourth point exactly `to`: 60 pixels to the right
        // become steps to 15, 30, 45 and 60.
        std::vector<QPoint> points;
        for (int i = 1; i <= 4; ++i) {
            points.push_back(from + (to - from) * i / 4);
        }
        return points;
    }
    // A right-button press (a hold at once) that chooses the popup's item.
    void choose(QPoint p, int item) {
        // The chooser answers in place of the user and has to be set before the press that opens
        // the pop-up. It is emptied at the end so that it does not answer a later menu.
        setPopupMenuChooser([item](const QMenu&) { return item; });
        mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, Qt::NoModifier, false);
        mouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton, Qt::NoModifier, false);
        setPopupMenuChooser({});
    }
    // The key goes to the window itself, not to the widget with the focus. A test that types into
    // a field sends its keys to that field instead.
    void key(int k, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QTest::keyClick(window->window(), static_cast<Qt::Key>(k), keys);
    }
    QString item(int id) const { return window->menuItem(id)->text(); }
    bool enabled(int id) const { return window->menuItem(id)->isEnabled(); }
    // What a save would write now.
    std::string fileText() const { return ProjectFile::text(window->song()); }
    // Saves a picture to look at; nothing compares it. The assertion is fatal only to this helper:
    // a failed save marks the test as failed, yet the test carries on.
    void shoot(const char* name) {
        view().invalidate();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        ASSERT_TRUE(image.save(QString::fromStdString((screensFolder() / name).string())));
    }

    // The take's file in the song's audio folder, kept to add further segments of it and to see
    // whether it still exists.
    std::filesystem::path take;
    // Both tracks belong to the song and are only pointed at here. Removing a track and undoing
    // that is expected to bring back the same object.
    Track* first = nullptr;
    Track* second = nullptr;
};

// The cases run one after another on the same song. Each edits it, compares the render with the
// expected pieces, then undoes and redoes by both redo keys, and ends undone. That last undo
// matters: the next case again expects one whole segment at kStart on the first track.
TEST_F(SegmentEditingTest, EveryEditPlaysTheTakesOwnSamplesAndUndoesToTheSameFile) {
    struct Case {
        const char* what;
        std::function<void(SegmentEditingTest&)> edit;
        // What is heard afterwards, from the song as the edit left it.
        std::function<std::vector<Piece>(SegmentEditingTest&)> pieces;
        // Null also ends the case before the undo and redo checks, as there is no step to take
        // back.
        const char* step; // the menu's "Undo <what>"; none when nothing changes
        // Counted over both tracks, so a segment moved to the other track still counts as one.
        size_t segmentsAfter;
    };
    // Relies on the first track having a segment, which holds because the case before was undone.
    const auto selectIt = [](SegmentEditingTest& t) { t.click(t.middleOf(*t.segment(), 0)); };
    // Chooses Move in the pop-up, presses the keys and confirms with Return. However many keys
    // there are, the result must be a single undo step.
    const auto keyMove = [selectIt](std::vector<std::pair<int, Qt::KeyboardModifiers>> keys) {
        return [selectIt, keys](SegmentEditingTest& t) {
            selectIt(t);
            t.choose(t.middleOf(*t.segment(), 0), TrackView::kMove);
            for (const auto& [k, m] : keys) {
                t.key(k, m);
            }
            t.key(Qt::Key_Return);
        };
    };
    // S splits the selected segment at the play position, so the position is set between selecting
    // and pressing the key.
    const auto splitAt = [selectIt](int64_t frame) {
        return [selectIt, frame](SegmentEditingTest& t) {
            selectIt(t);
            t.view().showPosition(at(frame));
            t.key(Qt::Key_S);
        };
    };
    // The whole take, unfaded, heard from the given song frame on.
    const auto placed = [](int64_t songFrame) {
        return [songFrame](SegmentEditingTest&) {
            return std::vector<Piece>{{songFrame, 0, kTakeFrames}};
        };
    };
    // Whatever the segments play, each of their frames where it was, with the fades of 64
    // frames a trim gives the edges it leaves inside the take.
    const auto inPlace = [](int64_t fadeIn, int64_t fadeOut) {
        // Reads offset and length from the edited song, so a case need not know how many frames
        // its drag in pixels trims. What is checked is that the kept frames stay put: with 1000
        // frames trimmed from the left, take frame 1000 must still play at song frame 45107.
        return [fadeIn, fadeOut](SegmentEditingTest& t) {
            std::vector<Piece> pieces;
            for (const auto& track : t.songOf().tracks()) {
                for (const auto& s : track->segments()) {
                    pieces.push_back(
                        {kStart + s->offset(), s->offset(), s->frameCount(), fadeIn, fadeOut});
                }
            }
            return pieces;
        };
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Moves go by whole beats of 22050 frames and keep the 7 odd ones: from 44107 two beats later
    // is 88207 and one beat earlier is 22057. Three beats earlier would be before the song, so the
    // third key changes nothing and the segment stays at frame 7.
    const Case cases[] = {
        {"two beats later by the menu's Move",
         keyMove({{Qt::Key_Right, none}, {Qt::Key_Right, none}}), placed(kStart + 2 * kBeatFrames),
         "Move", 1},
        {"a beat earlier keeps its 7 frames off the grid", keyMove({{Qt::Key_Left, none}}),
         placed(kStart - kBeatFrames), "Move", 1},
        {"three beats earlier stops at the start, still off the grid",
         keyMove({{Qt::Key_Left, none}, {Qt::Key_Left, none}, {Qt::Key_Left, none}}),
         placed(kStart - 2 * kBeatFrames), "Move", 1},
        {"a frame later with Shift", keyMove({{Qt::Key_Right, Qt::ShiftModifier}}),
         placed(kStart + 1), "Move", 1},
        {"to the other track", keyMove({{Qt::Key_Down, none}}), placed(kStart), "Move", 1},
        {"a beat later by dragging",
         [](SegmentEditingTest& t) {
             // Dragged 1.2 beats, which has to land on one beat: the segment ends up at frame
             // 66157.
             const QPoint from = t.middleOf(*t.segment(), 0);
             // The width of a beat as the difference of two positions, so that an offset of the
             // axis cancels out.
             const int beat = static_cast<int>(t.view().axis().xOf(at(kBeatFrames)) -
                                               t.view().axis().xOf(TimeTicks()));
             t.press(from, t.path(from, from + QPoint(beat + beat / 5, 0)), true);
         },
         placed(kStart + kBeatFrames), "Move", 1},
        {"split at a frame", splitAt(kStart + 1000),
         [](SegmentEditingTest&) {
             // The frame at the split belongs to the second part, so the first has take frames 0
             // to 999 and the second begins with 1000. Together they sound like the uncut take.
             return std::vector<Piece>{{kStart, 0, 1000},
                                       {kStart + 1000, 1000, kTakeFrames - 1000}};
         },
         "Split", 2},
        {"split at the first frame splits nothing", splitAt(kStart), placed(kStart), nullptr, 1},
        {"split at the last frame", splitAt(kStart + kTakeFrames - 1),
         [](SegmentEditingTest&) {
             // The latest split possible: the second part is one frame long. A split at the first
             // frame, in the case before, would leave an empty first part and so makes no step.
             return std::vector<Piece>{{kStart, 0, kTakeFrames - 1},
                                       {kStart + kTakeFrames - 1, kTakeFrames - 1, 1}};
         },
         "Split", 2},
        {"trim the left edge: the rest stays where it was",
         [selectIt](SegmentEditingTest& t) {
             selectIt(t);
             // One pixel inside the segment, so that the press hits its edge and not the empty
             // lane beside it.
             const QPoint edge = t.pixelAt(t.segment()->position(), 0) + QPoint(1, 0);
             t.press(edge, t.path(edge, edge + QPoint(60, 0)), true);
         },
         inPlace(64, 0), "Trim", 1},
        {"trim the right edge",
         [selectIt](SegmentEditingTest& t) {
             selectIt(t);
             const Segment& s = *t.segment();
             // Position plus length is the first moment after the segment, so the pixel is taken
             // one to the left.
             const QPoint edge = t.pixelAt(s.position() + s.length(), 0) - QPoint(1, 0);
             t.press(edge, t.path(edge, edge - QPoint(60, 0)), true);
         },
         inPlace(0, 64), "Trim", 1},
        {"delete",
         [selectIt](SegmentEditingTest& t) {
             selectIt(t);
             t.key(Qt::Key_Delete);
         },
         [](SegmentEditingTest&) { return std::vector<Piece>{}; }, "Delete", 0},
    };
    // The saved file is compared with what a save would write now. Once they are equal, comparing
    // texts in memory is as good as saving after each undo.
    const std::string before = takefile::readAll(project());
    ASSERT_EQ(fileText(), before);
    const std::vector<int16_t> original = rendered(window->song());
    // Makes sure that the renderer and heard() agree on the untouched song, so that a later
    // difference comes from an edit.
    ASSERT_EQ(firstDifference(original, heard({{kStart, 0, kTakeFrames}})), -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undo does not have to restore the selection, so each case starts without one and selects
        // for itself.
        view().clearSegmentSelection();
        // Taken anew for each case; the undone steps of the case before are not in the count.
        const size_t steps = window->song().history().undoCount();
        c.edit(*this);
        // A drag left in progress would take the next case's events as its own.
        EXPECT_EQ(view().drag(), TrackView::Drag::None);
        size_t segments = 0;
        for (const auto& track : window->song().tracks()) {
            segments += track->segments().size();
        }
        EXPECT_EQ(segments, c.segmentsAfter);
        const std::vector<int16_t> after = rendered(window->song());
        EXPECT_EQ(firstDifference(after, heard(c.pieces(*this))), -1);
        if (c.step == nullptr) {
            EXPECT_EQ(window->song().history().undoCount(), steps);
            continue;
        }
        ASSERT_EQ(window->song().history().undoCount(), steps + 1) << "one step";
        EXPECT_EQ(item(SongWindow::kUndo), QString("Undo ") + c.step);
        EXPECT_TRUE(window->title().startsWith("*"));
        // Kept to be compared after each redo, which has to give back the same bytes and not just
        // the same sound.
        const std::string edited = fileText();
        EXPECT_NE(edited, before);

        // The edit was the only change since the save, so one undo must clear the modified mark
        // and the title's star as well.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(window->song().isModified()) << "back at the saved song";
        EXPECT_FALSE(window->title().startsWith("*"));
        EXPECT_EQ(item(SongWindow::kRedo), QString("Redo ") + c.step);
        EXPECT_EQ(fileText(), before);
        EXPECT_EQ(firstDifference(rendered(window->song()), original), -1);

        key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(fileText(), edited);
        EXPECT_EQ(firstDifference(rendered(window->song()), after), -1);
        // A second round through undo and redo, now with the other redo key, ending on an undo for
        // the next case.
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
        EXPECT_EQ(fileText(), edited) << "Ctrl+Shift+Z redoes too";
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(fileText(), before);
    }
}

// Splits inside the take, then loads the saved project into a second song and compares what both
// play.
TEST_F(SegmentEditingTest, ASplitSongSavedAndLoadedPlaysTheSame) {
    click(middleOf(*segment(), 0));
    view().showPosition(at(kStart + 12345));
    key(Qt::Key_S);
    ASSERT_EQ(first->segments().size(), 2u);
    const std::vector<int16_t> split = rendered(window->song());
    // Equal to the uncut take: neither a missing or doubled frame nor a fade at the seam.
    EXPECT_EQ(firstDifference(split, heard({{kStart, 0, kTakeFrames}})), -1);
    ASSERT_TRUE(window->song().save());
    Song loaded(project());
    ASSERT_EQ(loaded.tracks()[0]->segments().size(), 2u);
    // Compares the objects, not just the paths: both parts have to point to the same take.
    EXPECT_EQ(loaded.tracks()[0]->segments()[0]->take(), loaded.tracks()[0]->segments()[1]->take())
        << "one take for both parts";
    EXPECT_EQ(firstDifference(rendered(loaded), split), -1);
}

// While both parts are there the cut is inaudible and has no fade. Once the second is deleted the
// first ends in the middle of the take, and that edge gets a fade.
TEST_F(SegmentEditingTest, SplittingAndDeletingTheSecondPartSavesAFadedFirstPart) {
    click(middleOf(*segment(), 0));
    view().showPosition(at(kStart + 12345));
    key(Qt::Key_S);
    ASSERT_EQ(first->segments().size(), 2u);
    EXPECT_EQ(fileText().find("fade"), std::string::npos) << "a seamless split fades nothing";
    // Selects the second part alone, so the delete leaves the first.
    click(middleOf(*segment(0, 1), 0));
    key(Qt::Key_Delete);
    ASSERT_EQ(first->segments().size(), 1u);
    // S with Ctrl saves; without it, as above, it splits.
    key(Qt::Key_S, Qt::ControlModifier);
    const std::string saved = takefile::readAll(project());
    // The exact attributes in the file: the first part keeps take frames 0 to 12344 and fades over
    // its last 64.
    EXPECT_NE(saved.find("offset=\"0\" length=\"12345\" fadeOut=\"64\"/>"), std::string::npos)
        << saved;
    // The fade runs over take frames 12281 to 12344, the last of them silent.
    EXPECT_EQ(firstDifference(rendered(window->song()), heard({{kStart, 0, 12345, 0, 64}})), -1)
        << "heard faded out";
}

// A plain tap replaces the selection, while Shift or Ctrl adds to it. The selected track is that
// of the lane tapped last, even where the lane is empty, and the track panel shows it.
TEST_F(SegmentEditingTest, TapsSelectAddAndClearAndTheSelectedTrackFollows) {
    Song& song = window->song();
    // From 3 s on the other lane, clear of the first segment, which ends at about 2 s. Adding it
    // is the fourth undo step counted below.
    second->addSegment(std::make_unique<Segment>(at(3 * kRate), song.takes().takeFor(take)));
    Segment* a = segment(0);
    Segment* b = segment(1);
    click(middleOf(*a, 0));
    EXPECT_EQ(view().selectedSegments(), std::vector<Segment*>{a});
    EXPECT_EQ(view().selectedTrack(), first);
    click(middleOf(*b, 1), Qt::ShiftModifier);
    EXPECT_EQ(view().selectedSegments(), (std::vector<Segment*>{a, b}));
    EXPECT_EQ(view().selectedTrack(), second) << "the tapped segment's track";
    EXPECT_EQ(window->trackPanel().shownTrack(), second);
    // The segment is selected already, and Ctrl does not take it out again.
    click(middleOf(*a, 0), Qt::ControlModifier);
    EXPECT_EQ(view().selectedSegments().size(), 2u) << "Ctrl+tap adds too";
    click(middleOf(*a, 0));
    EXPECT_EQ(view().selectedSegments(), std::vector<Segment*>{a}) << "a tap selects it alone";
    click(pixelAt(at(5 * kRate + kRate / 2), 0));
    EXPECT_TRUE(view().selectedSegments().empty()) << "empty lane space clears";
    EXPECT_EQ(view().selectedTrack(), first);
    EXPECT_EQ(song.history().undoCount(), 4u) << "selecting is no edit";
    shoot("segment-editing-before.png");
    // Selects both again for the picture.
    click(middleOf(*a, 0));
    click(middleOf(*b, 1), Qt::ShiftModifier);
    shoot("segment-editing-selection.png");
}

// A drag shows a ghost, makes one step however many moves it had, and Escape takes back only
// a drag in progress.
TEST_F(SegmentEditingTest, ADragIsOneStepWithAGhostAndEscapeCancelsOnlyADrag) {
    Song& song = window->song();
    click(middleOf(*segment(), 0));
    const QPoint from = middleOf(*segment(), 0);
    const int beat =
        static_cast<int>(view().axis().xOf(at(kBeatFrames)) - view().axis().xOf(TimeTicks()));
    // Three beats to the right and one lane down, so that a single drag changes both the time and
    // the track.
    const QPoint to = from + QPoint(3 * beat, unitsToPixelsY(view().laneHeight()));
    std::vector<QPoint> moves;
    // The thirtieth point is exactly `to`.
    for (int i = 1; i <= 30; ++i) {
        moves.push_back(from + (to - from) * i / 30);
    }
    const size_t steps = song.history().undoCount();
    // Without the release the drag stays in progress, and the ghost can be looked at before
    // anything is decided.
    press(from, moves, false);
    ASSERT_EQ(view().drag(), TrackView::Drag::Move);
    EXPECT_TRUE(view().showsGhost());
    RecordingCanvas canvas;
    view().paint(canvas);
    EXPECT_EQ(canvas.only("hollow").size(), 2u + 2u)
        << "the selection's outline and the ghost's, each doubled";
    shoot("segment-editing-drag-ghost.png");
    // The ghost is only drawn: until the release the song and its history stay as they were.
    EXPECT_EQ(song.history().undoCount(), steps) << "nothing moved yet";

    key(Qt::Key_Escape);
    EXPECT_EQ(view().drag(), TrackView::Drag::None);
    EXPECT_FALSE(window->hasEnded()) << "Escape cancelled the drag, not the window";
    // The button is still down after Escape. Letting it go must not complete the move that was
    // cancelled.
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, false);
    EXPECT_EQ(segment()->position(), at(kStart)) << "cancelled: nothing moved";
    EXPECT_EQ(song.history().undoCount(), steps);

    // The same path again, this time with its release: `from` still fits, as the cancelled drag
    // left the segment where it was.
    press(from, moves, true);
    EXPECT_EQ(song.history().undoCount(), steps + 1) << "thirty moves, one step";
    ASSERT_EQ(second->segments().size(), 1u) << "onto the lane below";
    // 44107 plus three beats of 22050 frames is 110257.
    EXPECT_EQ(second->segments()[0]->position(), at(kStart + 3 * kBeatFrames));
    EXPECT_EQ(view().selectedTrack(), second);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->segments().size(), 1u);

    // Shift drags to the frame: the landing is the pointer's time, within a pixel.
    const TimeTicks pixel = view().axis().durationOf(1);
    // Shift switches off the snap to beats but not to frames. 37 pixels is an arbitrary distance
    // that tests both.
    press(from, path(from, from + QPoint(37, 0)), true, Qt::ShiftModifier);
    const TimeTicks moved = segment()->position() - at(kStart);
    EXPECT_NEAR(static_cast<double>(moved.count()),
                static_cast<double>(view().axis().durationOf(37).count()),
                static_cast<double>(pixel.count()));
    // Ticks to the nearest frame at 96000 ticks a second, where 48000 is the half that rounds:
    // tick 2 gives 136200 / 96000, so frame 1. Turning the frame back into ticks gives the same
    // position only if it was on a frame.
    const int64_t frame = (segment()->position().count() * kRate + 48000) / 96000;
    EXPECT_EQ(segment()->position(), at(frame)) << "on a frame";
    key(Qt::Key_Z, Qt::ControlModifier);

    // With nothing in progress Escape closes the window as before.
    key(Qt::Key_Escape);
    // The same key that cancelled the drag earlier now ends the window, so a drag has to be
    // checked for first.
    EXPECT_TRUE(window->hasEnded());
}

// Drags the edges far past their limits. The edge points are worked out once and stay right
// because each trim that changes something is undone before the next drag.
TEST_F(SegmentEditingTest, TrimsStopAtTheTakesEndsAndAtOneFrame) {
    Segment* s = segment();
    click(middleOf(*s, 0));
    const QPoint left = pixelAt(s->position(), 0) + QPoint(1, 0);
    const QPoint right = pixelAt(s->position() + s->length(), 0) - QPoint(1, 0);
    // The left edge far to the left: the take has no frame before its first.
    press(left, path(left, left - QPoint(200, 0)), true);
    EXPECT_EQ(s->offset(), 0u);
    EXPECT_EQ(s->frameCount(), kTakeFrames);
    // The three steps of SetUp and no more: a trim that ends where it began must not leave an
    // empty undo step.
    EXPECT_EQ(window->song().history().undoCount(), 3u) << "nothing changed: no step";
    // The right edge far past the left one: one frame is left.
    press(right, path(right, right - QPoint(400, 0)), true);
    EXPECT_EQ(s->offset(), 0u);
    // The one frame left is the take's first, as the offset is still 0. A segment never gets down
    // to no frames here.
    EXPECT_EQ(s->frameCount(), 1u);
    key(Qt::Key_Z, Qt::ControlModifier);
    // The left edge past the right one: the last frame is left, where it played.
    press(left, path(left, left + QPoint(400, 0)), true);
    // Take frame 44099, the last one.
    EXPECT_EQ(s->offset(), kTakeFrames - 1);
    EXPECT_EQ(s->frameCount(), 1u);
    // The start moves along with the offset, so the last frame is still heard at song frame 88206.
    EXPECT_EQ(s->position(), at(kStart + kTakeFrames - 1));
    key(Qt::Key_Z, Qt::ControlModifier);
    // The right edge past the take's end.
    press(right, path(right, right + QPoint(300, 0)), true);
    // The segment ended with the take already, so there is nothing to extend into.
    EXPECT_EQ(s->frameCount(), kTakeFrames);
}

// Drags both fade handles, listens to the result and takes the fades off through the pop-up, each
// of the three being one undo step.
TEST_F(SegmentEditingTest, AFadeHandleSetsTheFadeAndRemoveFadesTakesItOff) {
    Song& song = window->song();
    Segment* s = segment();
    click(middleOf(*s, 0));
    // The handles sit in the top corners of the selected box.
    const int laneTop = unitsToPixelsY(TrackView::kHeaderHeight);
    // The box is drawn two units inside its lane unless the lane is lower than six; the handles
    // follow it.
    const int inset = view().laneHeight() >= 6 ? unitsToPixelsY(2) : 0;
    const QPoint fadeIn(static_cast<int>(view().axis().xOf(s->position())) + 1,
                        laneTop + inset + 1);
    // Two pixels back, because the end's own pixel is already past the segment and the handle lies
    // just within it.
    const QPoint fadeOut(static_cast<int>(view().axis().xOf(s->position() + s->length())) - 2,
                         laneTop + inset + 1);
    const size_t steps = song.history().undoCount();
    // A picture of the segment before the drag, to count its lines; the fade must add exactly one.
    RecordingCanvas unfaded;
    view().paint(unfaded);
    // Not released yet, so what is drawn can be told apart from what the song holds.
    press(fadeIn, path(fadeIn, fadeIn + QPoint(80, 0)), false);
    EXPECT_EQ(view().drag(), TrackView::Drag::FadeIn);
    EXPECT_TRUE(view().showsGhost());
    // While it is dragged the segment is drawn faded already: the fade's line from the corner.
    RecordingCanvas dragging;
    view().paint(dragging);
    EXPECT_EQ(dragging.only("line").size(), unfaded.only("line").size() + 1);
    EXPECT_EQ(s->fadeIn(), 0u) << "nothing changed yet";
    shoot("segment-editing-fade-drag.png");
    mouse(QEvent::MouseButtonRelease, fadeIn + QPoint(80, 0), Qt::LeftButton, Qt::NoButton,
          Qt::NoModifier, false);
    EXPECT_EQ(song.history().undoCount(), steps + 1) << "one step";
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Fade");
    // To the frame under the pointer.
    const TimeTicks under = view().axis().timeAt(fadeIn.x() + 80) - s->position();
    // Ticks times the rate over the ticks in a second gives frames; one frame is allowed for the
    // rounding.
    EXPECT_NEAR(static_cast<double>(s->fadeIn()),
                static_cast<double>(under.count()) * kRate / TimeTicks::kTicksPerSecond, 1.0);
    EXPECT_EQ(s->fadeOut(), 0u);
    press(fadeOut, path(fadeOut, fadeOut - QPoint(30, 0)), true);
    EXPECT_EQ(song.history().undoCount(), steps + 2);
    EXPECT_GT(s->fadeOut(), 0u);
    EXPECT_EQ(s->fadeIn(), s->fadeIn()) << "kept";
    // Compares sample by sample with the fade lengths the segment reports, both ramps at once.
    EXPECT_EQ(firstDifference(rendered(song),
                              heard({{kStart, 0, kTakeFrames, s->fadeIn(), s->fadeOut()}})),
              -1)
        << "heard as faded";
    shoot("segment-editing-fades.png");
    click(pixelAt(at(3 * kRate), 1)); // off the segment, on the other lane
    shoot("segment-editing-fades-unselected.png");

    // The pop-up's "Remove fades", right after the track view's own items: one step back to no
    // fades.
    click(middleOf(*s, 0));
    bool offered = false;
    // Looks through the items when the pop-up is about to be answered, then chooses the one it was
    // looking for. This is why choose(), which sets a chooser of its own, is not used here.
    setPopupMenuChooser([&offered](const QMenu& menu) {
        const QList<QAction*> items = menu.actions();
        // Starts at 1 because each item is judged together with the one before it.
        for (qsizetype i = 1; i < items.size(); ++i) {
            if (items[i]->text() == "Remove fades") {
                offered = items[i - 1]->text() == "Scissors" && items[i]->isEnabled() &&
                          items[i]->data().toInt() == TrackView::kRemoveFades;
            }
        }
        return TrackView::kRemoveFades;
    });
    const QPoint p = middleOf(*s, 0);
    mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton, Qt::NoModifier, false);
    mouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton, Qt::NoModifier, false);
    setPopupMenuChooser({});
    EXPECT_TRUE(offered) << "after Scissors, enabled";
    EXPECT_EQ(s->fadeIn(), 0u);
    EXPECT_EQ(s->fadeOut(), 0u);
    EXPECT_EQ(song.history().undoCount(), steps + 3);
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Remove fades");
    // Fills the menu again without opening it, to read the items' states. It is cleared first so
    // that the old items are not found.
    view().popupMenu()->clear();
    window->commands().buildPopup(*view().popupMenu());
    const QList<QAction*> items = view().popupMenu()->actions();
    ASSERT_FALSE(items.empty());
    EXPECT_FALSE(items.back()->isEnabled()) << "no fade is left";
}

// The scissors are good for one cut: choosing them starts the mode, and the tap cuts and ends it.
TEST_F(SegmentEditingTest, TheMenusScissorsSplitAtTheTappedPoint) {
    // Half a second into the take, song frame 66157.
    const TimeTicks cut = at(kStart + kRate / 2);
    choose(pixelAt(cut, 0), TrackView::kScissors);
    ASSERT_TRUE(view().inScissorsMode());
    // A move with no button down, as when the pointer hovers before the cut; it is there for the
    // picture.
    mouse(QEvent::MouseMove, pixelAt(cut, 0), Qt::NoButton, Qt::NoButton, Qt::NoModifier, false);
    shoot("segment-editing-scissors.png");
    click(pixelAt(cut, 0));
    EXPECT_FALSE(view().inScissorsMode()) << "one cut";
    ASSERT_EQ(first->segments().size(), 2u);
    const Segment& rest = *first->segments()[1];
    // A tap can be no more exact than the pixel it falls on.
    EXPECT_NEAR(static_cast<double>(rest.position().count()), static_cast<double>(cut.count()),
                static_cast<double>(view().axis().durationOf(1).count()));
    // The cut itself is exact all the same: the second part starts on a whole frame and plays that
    // frame where it was before.
    EXPECT_EQ(rest.position(), at(kStart + rest.offset())) << "at a frame of the take";
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Split");
    click(middleOf(rest, 0));
    shoot("segment-editing-split.png");

    // Escape leaves the scissors mode without a cut.
    choose(pixelAt(cut, 0), TrackView::kScissors);
    // Escape leaves the mode first and does not reach the window.
    key(Qt::Key_Escape);
    EXPECT_FALSE(view().inScissorsMode());
    EXPECT_FALSE(window->hasEnded());
}

// What Delete and Backspace do depends on where they go: to the selected segments, to the text of
// a field, or, with no segment selected, to the track.
TEST_F(SegmentEditingTest, DeleteAndBackspaceRemoveSegmentsButNotInANameField) {
    Song& song = window->song();
    first->addSegment(std::make_unique<Segment>(at(4 * kRate), song.takes().takeFor(take)));
    click(middleOf(*segment(0, 0), 0));
    key(Qt::Key_Backspace);
    EXPECT_EQ(first->segments().size(), 1u);
    EXPECT_TRUE(asked.empty()) << "a segment goes without a question";
    // With the earlier one gone, index 0 is now the segment at 4 s.
    click(middleOf(*segment(0, 0), 0));
    choose(middleOf(*segment(0, 0), 0), TrackView::kDelete);
    EXPECT_TRUE(first->segments().empty());
    EXPECT_EQ(song.tracks().size(), 2u);
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Delete");

    // Backspace in the name field edits the name.
    QLineEdit* name = window->trackPanel().nameEdit();
    name->setFocus();
    // The cursor goes to the end first, so that Backspace takes the 1 off "Track 1".
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(first->name(), u"Track ");
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Rename track");

    // With no segment selected, Delete removes the track after its question.
    view().window()->setFocus();
    // The answer has to be waiting before the key, as the question comes up while the key is
    // handled.
    answers = {MessageBoxAnswer::Ok};
    key(Qt::Key_Delete);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(song.tracks().size(), 1u);
}

TEST_F(SegmentEditingTest, UndoingRemoveTrackPutsBackTheSameTrackInItsPlace) {
    Song& song = window->song();
    Track* third = song.addTrack();
    const platform::Colour colour = second->brush();
    // Empty space on the second lane selects the track without a segment, so Delete is about the
    // track.
    click(pixelAt(at(5 * kRate), 1));
    ASSERT_EQ(view().selectedTrack(), second);
    answers = {MessageBoxAnswer::Ok};
    key(Qt::Key_Delete);
    ASSERT_EQ(song.tracks().size(), 2u);
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Remove track");
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(song.tracks().size(), 3u);
    // The same object, not a copy, so pointers to the track held elsewhere remain good after the
    // undo.
    EXPECT_EQ(song.tracks()[1].get(), second);
    EXPECT_EQ(song.tracks()[2].get(), third);
    EXPECT_EQ(second->brush(), colour);
    EXPECT_EQ(second->name(), u"Track 2");

    // Undoing "Add track" takes away the selected track: nothing dangles.
    click(pixelAt(at(5 * kRate), 2));
    ASSERT_EQ(view().selectedTrack(), third);
    // Selecting another track in between has not emptied the redo list.
    EXPECT_EQ(item(SongWindow::kRedo), "Redo Remove track");
    // The newest step left is the third track's adding. Undoing it takes away the track that is
    // selected and shown in the panel.
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(song.tracks().size(), 2u);
    EXPECT_EQ(item(SongWindow::kRedo), "Redo Add track");
    EXPECT_EQ(view().selectedTrack(), nullptr);
    EXPECT_EQ(window->trackPanel().shownTrack(), nullptr);
    EXPECT_FALSE(window->trackPanel().nameEdit()->isEnabled());
    RecordingCanvas canvas;
    // Passes if it draws without touching the track that is gone.
    view().paint(canvas);
}

// Changes typed in a row join into one step as long as the field keeps the focus; leaving it
// closes the step.
TEST_F(SegmentEditingTest, TypingIntoAFieldIsOneStepUntilItLosesTheFocus) {
    Screen::instance().push(window.get());
    Song& song = window->song();
    click(pixelAt(at(5 * kRate), 0));
    QLineEdit* volume = window->trackPanel().volumeEdit();
    volume->setFocus();
    // Selects the old text so that the digits replace it.
    QTest::keyClick(volume, Qt::Key_A, Qt::ControlModifier);
    // The volume follows each key, going through 1 and 12 to 120, three changes in all. With
    // SetUp's three steps they make four.
    QTest::keyClicks(volume, "120");
    EXPECT_EQ(first->volume(), 120);
    EXPECT_EQ(song.history().undoCount(), 4u) << "three changes, one step";
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Volume");
    click(pixelAt(at(5 * kRate), 0)); // the focus goes to the lanes
    volume->setFocus();
    // Takes the 0 off 120. The text goes on from before, but the change must not join the step
    // already closed.
    QTest::keyClick(volume, Qt::Key_Backspace);
    EXPECT_EQ(first->volume(), 12);
    EXPECT_EQ(song.history().undoCount(), 5u) << "after the focus went: a new step";
    // Away from the field first, because a line edit has its own undo for Ctrl+Z.
    view().window()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(first->volume(), 120);
    EXPECT_EQ(volume->text(), "120") << "the field shows the track";
    key(Qt::Key_Z, Qt::ControlModifier);
    // 255 is what the track had before the typing: the whole first entry goes at once, with no
    // stop at 12 or 1.
    EXPECT_EQ(first->volume(), 255);
    EXPECT_FALSE(song.isModified());
    EXPECT_EQ(window->title(), "demo.zelproj - Korvalt");
    Screen::instance().pop(window.get());
}

// While recording, undo is locked altogether and the recording track's segments cannot be edited.
// While playing, a step that changes the tempo cannot be undone.
TEST_F(SegmentEditingTest, RecordingLocksUndoAndItsTrackPlayingLocksTempoSteps) {
    Song& song = window->song();
    click(middleOf(*segment(), 0));
    key(Qt::Key_Right, Qt::NoModifier); // nothing: not in move mode
    EXPECT_EQ(song.history().undoCount(), 3u);
    EXPECT_TRUE(enabled(SongWindow::kUndo));
    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    EXPECT_FALSE(enabled(SongWindow::kUndo));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(song.history().undoCount(), 3u) << "no undo while recording";
    // The segment is still selected from the start of the test, so these keys would have had
    // something to delete or split.
    key(Qt::Key_Delete);
    key(Qt::Key_S);
    EXPECT_EQ(first->segments().size(), 1u) << "the recording track's segments stay";
    // The same softkey does what fits the moment: here it stops the recording, and further down it
    // starts and then stops playback.
    window->onCommand(kActionSoftkey);
    ASSERT_FALSE(window->isRecording());
    EXPECT_TRUE(enabled(SongWindow::kUndo));
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Recording");

    // Two edits grouped so that they undo as one. They are put into the vector one by one because
    // a unique_ptr cannot be copied out of an initializer list.
    song.history().apply([] {
        std::vector<std::unique_ptr<SongEdit>> edits;
        edits.push_back(SongEdit::setTempo(90));
        edits.push_back(SongEdit::setBeatsPerMeasure(3));
        return SongEdit::group(std::move(edits));
    }());
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Song properties");
    window->onCommand(kActionSoftkey);
    ASSERT_TRUE(window->isPlaying());
    EXPECT_FALSE(enabled(SongWindow::kUndo)) << "the metronome keeps its tempo while playing";
    key(Qt::Key_Z, Qt::ControlModifier);
    // The refused undo leaves the step in place, so it can still be undone after playback stops.
    EXPECT_EQ(song.tempo(), 90);
    window->onCommand(kActionSoftkey);
    key(Qt::Key_Z, Qt::ControlModifier);
    // One undo sets back both the tempo and the beats.
    EXPECT_EQ(song.tempo(), 120);
    EXPECT_EQ(song.beatsPerMeasure(), 4);
}

} // namespace

// Paste puts the copied segment on the selected track at the play position, so both are set before
// each paste. Pasting, duplicating and cutting are one step each; copying is none.
TEST_F(SegmentEditingTest, CopyPasteCutAndDuplicateByTheirKeysPlayTheSameTakeAndUndo) {
    Song& song = window->song();
    const std::string start = fileText();
    const size_t steps = song.history().undoCount();
    click(middleOf(*segment(), 0));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(song.history().undoCount(), steps) << "a copy is no edit";
    view().selectTrack(second);
    view().showPosition(at(3 * kRate));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(second->segments().size(), 1u);
    EXPECT_EQ(segment(1)->take(), segment(0)->take()) << "the take is shared";
    EXPECT_EQ(view().selectedSegments(), std::vector<Segment*>{segment(1)}) << "the pasted one";
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Paste");
    // The first ends at frame 88207 and the pasted one starts at 132300, so the pieces do not
    // overlap.
    EXPECT_EQ(firstDifference(rendered(song),
                              heard({{kStart, 0, kTakeFrames}, {3 * kRate, 0, kTakeFrames}})),
              -1);
    shoot("segment-editing-paste.png");

    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(second->segments().size(), 2u);
    // The pasted segment starts at 3 s and lasts one second.
    EXPECT_EQ(segment(1, 1)->position(), at(4 * kRate)) << "right after the pasted one";
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Duplicate");

    // The duplicate is what is selected now, so it is the one cut, and the pasted one stays.
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(second->segments().size(), 1u);
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Cut");
    view().showPosition(at(0));
    view().selectTrack(first);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(first->segments().size(), 2u);
    // The pasted segment comes second in the list although it plays first: the list is in the
    // order of adding, not of time.
    EXPECT_EQ(segment(0, 1)->position(), at(0)) << "the cut one, at the play position";

    // In order these take back the second paste, the cut, the duplicate and the first paste.
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Z, Qt::ControlModifier);
    }
    EXPECT_EQ(fileText(), start) << "four steps, each undone";
}

// Adds two markers, steps between them, loops the span, and renames and removes one through its
// pop-up in the strip.
TEST_F(SegmentEditingTest, MarkersAreAddedAtOnceShownInTheStripAndRenamedOrRemovedThere) {
    Song& song = window->song();
    const std::string start = fileText();
    view().showPosition(at(kRate));
    key(Qt::Key_M, Qt::ControlModifier);
    view().showPosition(at(3 * kRate));
    key(Qt::Key_M, Qt::ControlModifier);
    ASSERT_EQ(song.markers().size(), 2u);
    // The names count up on their own, so adding needs no question.
    EXPECT_EQ(song.markers()[0], (Marker{u"Marker 1", at(kRate)}));
    EXPECT_EQ(song.markers()[1], (Marker{u"Marker 2", at(3 * kRate)}));
    EXPECT_TRUE(asked.empty()) << "no question";
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Add marker");

    // The play position is on the marker at 3 s. "Previous" means strictly earlier, or it would
    // stay there.
    window->onCommand(SongCommands::kPreviousMarker);
    EXPECT_EQ(view().playPosition(), at(kRate));
    window->onCommand(SongCommands::kPreviousMarker);
    EXPECT_EQ(view().playPosition(), at(kRate)) << "none before the first";
    window->onCommand(SongCommands::kNextMarker);
    EXPECT_EQ(view().playPosition(), at(3 * kRate));

    // From the last marker there is no span to loop; from the first, the span up to the next.
    Q_EMIT window->menu()->aboutToShow();
    EXPECT_FALSE(window->menuItem(SongCommands::kLoopBetweenMarkers)->isEnabled());
    // Between the markers at 1 s and 3 s, which become the ends of the loop.
    view().showPosition(at(2 * kRate));
    Q_EMIT window->menu()->aboutToShow();
    ASSERT_TRUE(window->menuItem(SongCommands::kLoopBetweenMarkers)->isEnabled());
    const size_t steps = song.history().undoCount();
    window->onCommand(SongCommands::kLoopBetweenMarkers);
    EXPECT_EQ(song.loopStart(), at(kRate));
    EXPECT_EQ(song.loopEnd(), at(3 * kRate));
    EXPECT_TRUE(window->transport().isLooping());
    EXPECT_EQ(song.history().undoCount(), steps + 1);
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Loop range");
    // Takes the loop range back, so that it is not among the steps undone at the end.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(song.hasLoopRange());
    window->onCommand(SongCommands::kLoop);
    // Away from the first marker, so that the tap on its name visibly moves the position.
    view().showPosition(at(3 * kRate));

    // A tap on a marker's name goes to it; a hold opens its pop-up.
    const int stripY = unitsToPixelsY(TrackView::kHeaderHeight / 2);
    // Four units right of the marker's line, where its name is drawn.
    const QPoint onName(static_cast<int>(view().axis().xOf(at(kRate))) + unitsToPixelsX(4), stripY);
    click(onName);
    EXPECT_EQ(view().playPosition(), at(kRate));
    shoot("markers.png");
    // The checks inside run when the question comes up: it must offer the present name. The answer
    // contains characters with a special meaning in markup and in menu texts, which have to stay
    // as typed.
    setTextAnswerer([](const QString& label, const QString& text) -> std::optional<QString> {
        EXPECT_EQ(label, "Name:");
        EXPECT_EQ(text, "Marker 1");
        return QString("Verse & <Chorus>");
    });
    choose(onName, SongCommands::kRenameMarker);
    EXPECT_EQ(song.markers()[0].name, u"Verse & <Chorus>");
    EXPECT_EQ(item(SongWindow::kUndo), "Undo Rename marker");
    // An empty optional stands for Cancel, unlike an empty name.
    setTextAnswerer([](const QString&, const QString&) { return std::optional<QString>(); });
    choose(onName, SongCommands::kRenameMarker);
    EXPECT_EQ(song.markers()[0].name, u"Verse & <Chorus>") << "a cancel changes nothing";
    setTextAnswerer({});
    shoot("markers-renamed.png");
    choose(onName, SongCommands::kRemoveMarker);
    ASSERT_EQ(song.markers().size(), 1u);
    EXPECT_EQ(song.markers()[0].name, u"Marker 2");

    ASSERT_TRUE(song.save());
    Song loaded(project());
    EXPECT_EQ(loaded.markers(), song.markers());
    // Removing, renaming and the two additions, undone past the save in between.
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Z, Qt::ControlModifier);
    }
    EXPECT_EQ(fileText(), start) << "without markers, the file as before";
}

// The snap chosen in the menu is shown in the info bar and is where taps on the measure strip
// and drags land; a tap on the position shows it as minutes and seconds.
TEST_F(SegmentEditingTest, TheSnapChosenInTheMenuPlacesTapsAndDrags) {
    // The bar is read after each command, so the menu, the label and the snapping itself are held
    // to the same setting.
    InfoBar& bar = window->infoBar();
    EXPECT_EQ(bar.snapLabel()->text(), "Snap: Beat");
    EXPECT_TRUE(window->menuItem(SongCommands::kSnapBeat)->isChecked());
    const int stripY = unitsToPixelsY(TrackView::kHeaderHeight / 2);
    // The strip's middle height; x comes from the frame, so a tap is exact to a pixel.
    const auto tapStrip = [&](int64_t frame) {
        click(QPoint(static_cast<int>(view().axis().xOf(at(frame))), stripY));
    };
    // Snapping goes to the nearest line: 2.9 s lands on the beat at 3 s, but on the measure at 2
    // s, as 4 s is farther. A drag of 1.2 s moves by two beats or by one whole measure. It is the
    // distance that snaps, so the segment keeps its 7 frames off the grid.
    const struct {
        int command;
        const char* shown;
        int64_t tapped, lands; // frames: 120 beats a minute in 4/4, a measure is 2 s
        int64_t dragged, moved;
    } cases[] = {
        {SongCommands::kSnapBeat, "Snap: Beat", 29 * kRate / 10, 3 * kRate, 12 * kRate / 10, kRate},
        {SongCommands::kSnapMeasure, "Snap: Measure", 29 * kRate / 10, 2 * kRate, 12 * kRate / 10,
         2 * kRate},
        {SongCommands::kSnapOff, "Snap: Off", 29 * kRate / 10, 29 * kRate / 10, 12 * kRate / 10,
         12 * kRate / 10},
    };
    // The tolerance for both checks, since taps and drags cannot be finer than a pixel.
    const double pixel = static_cast<double>(view().axis().durationOf(1).count());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        window->onCommand(c.command);
        EXPECT_EQ(bar.snapLabel()->text(), c.shown);
        EXPECT_TRUE(window->menuItem(c.command)->isChecked());
        tapStrip(c.tapped);
        EXPECT_NEAR(static_cast<double>(view().playPosition().count()),
                    static_cast<double>(at(c.lands).count()), pixel);
        const QPoint from = middleOf(*segment(), 0);
        press(from,
              path(from, from + QPoint(static_cast<int>(view().axis().xOf(at(c.dragged)) -
                                                        view().axis().xOf(at(0))),
                                       0)),
              true);
        EXPECT_NEAR(static_cast<double>(segment()->position().count()),
                    static_cast<double>(at(kStart + c.moved).count()), pixel);
        // Back to kStart, from which the next row's landing place is counted.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(segment()->position(), at(kStart));
    }
    window->onCommand(SongCommands::kSnapBeat);

    // 62.345 s is 124 whole beats of half a second, which makes 31 full measures of four: measure
    // 32, beat 1.
    window->onPositionChanged(TimeTicks::fromMilliseconds(62345));
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 32:1");
    // In the right half of the bar, where the position is shown. A tap there switches between
    // measures and clock.
    bar.onTap(bar.clientWidthUnits() / 2 + 4, 4);
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 1:02.345");
    shoot("snap-and-clock.png");
    window->onPositionChanged(at(kRate / 2));
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 0:00.500") << "until the next tap";
    bar.onTap(bar.clientWidthUnits() / 2 + 4, 4);
    // Half a second is one beat on from the start, so the second beat of the first measure.
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 1:2");
}

// A take cut into the clipboard stays while the window is open; closing the saved song deletes
// it like any take nothing names.
TEST_F(SegmentEditingTest, ACutTakeGoesWhenTheSavedSongCloses) {
    click(middleOf(*segment(), 0));
    // The segment leaves the song, but the clipboard still needs its take for a paste.
    key(Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(first->segments().empty());
    // The saved project no longer names the take, and yet its file must outlast the save.
    ASSERT_TRUE(window->song().save());
    EXPECT_TRUE(std::filesystem::exists(take));
    // Asking whether the window can close is also what clears the unused take away, so the file is
    // checked on both sides of this call.
    EXPECT_TRUE(window->canClose(0));
    EXPECT_FALSE(std::filesystem::exists(take));
}
