// Which segments the segment edits touch (the selected ones, else the selected track's; never
// the locked track's), how a move stops at the song's start and its lanes, and how far a trim
// may take an edge; each edit is one step that undoes to the song as it was.
#include "model/SegmentEdits.h"
#include "model/ProjectFile.h"
#include "model/SegmentClipboard.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTakeFrames = 44100;
constexpr int64_t kBeatFrames = 22050; // 120 beats per minute
// Off the beat grid by 7 frames, as a take placed by the latency is.
constexpr int64_t kStart = 2 * kBeatFrames + 7;

// Frames are counted at kRate from 0 up; the cast to unsigned would turn a negative one into a
// huge position.
TimeTicks at(int64_t frame) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(frame), kRate);
}

// Each edit is built, applied through the song's history and undone, and the song is then compared
// with its starting state as project text. The segment pointers are used again after an undo, as
// when a is cut twice, so undo has to put the same Segment objects back, not copies of them.
class SegmentEditsTest : public ::testing::Test {
protected:
    // In frames, a runs from 44107 to 88207, b from 66157 to 110257 and c from 176400 to 220500;
    // the third track stays empty as a target for moves and pastes. before and steps are taken
    // last so that they describe the finished layout.
    void SetUp() override {
        take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(kTakeFrames, 5)));
        ASSERT_EQ(song.tempo(), 120);
        for (int i = 0; i < 3; ++i) {
            tracks.push_back(song.addTrack());
        }
        // a and c on the first track, b on the second overlapping a's second half.
        a = add(0, kStart);
        b = add(1, kStart + kTakeFrames / 2);
        c = add(0, 4 * kRate);
        before = ProjectFile::text(song);
        steps = song.history().undoCount();
    }
    Segment* add(size_t track, int64_t frame) {
        auto segment = std::make_unique<Segment>(at(frame), song.takes().takeFor(take));
        Segment* s = segment.get();
        tracks[track]->addSegment(std::move(segment));
        return s;
    }
    size_t segmentsOn(size_t track) const { return tracks[track]->segments().size(); }
    // Applies the edit and checks it is the named step that undoes to the song as it was.
    void applyAndCheck(std::unique_ptr<SongEdit> edit, const char* name) {
        // A null name stands for an edit that must not be made: the result is checked and nothing
        // reaches the history.
        if (name == nullptr) {
            EXPECT_EQ(edit, nullptr) << "nothing to change";
            return;
        }
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->name(), name);
        ASSERT_TRUE(song.history().apply(std::move(edit)));
        // Compared with steps, not with the count before this call, so an earlier edit has to be
        // undone before the next one comes through here.
        EXPECT_EQ(song.history().undoCount(), steps + 1) << "one step";
    }
    void undoAndCheck() {
        // A null edit left nothing to undo, so table rows with and without a step can end the same
        // way. A single undo has to bring back the whole text, however many segments the edit
        // touched.
        if (song.history().undoCount() > steps) {
            ASSERT_TRUE(song.history().undo());
        }
        EXPECT_EQ(ProjectFile::text(song), before);
    }

    TempDir dir;
    Song song{dir / "demo.zelproj"};
    std::filesystem::path take;
    std::vector<Track*> tracks;
    Segment* a = nullptr;
    Segment* b = nullptr;
    Segment* c = nullptr;
    std::string before;
    size_t steps = 0; // of the set-up
};

TEST_F(SegmentEditsTest, SplitTakesTheSelectedSegmentsElseTheTracksNeverTheLockedOnes) {
    // Frame 77182, which is 33075 frames into a and 11025 into b.
    const TimeTicks cut = at(kStart + kTakeFrames * 3 / 4); // inside a and b, before c
    struct Case {
        const char* what;
        std::vector<Segment*> selected;
        int track; // the selected track's index, -1: none
        int locked;
        const char* step;
        size_t onFirst, onSecond;
    };
    // Cutting a segment in two adds one to its track's count. In the first row the selection wins
    // over the given track, though b lies under the cut there; in the fourth, a selection that the
    // cut misses does not fall back to the track, though a lies under the cut.
    const Case cases[] = {
        {"the selected one only", {a}, 1, -1, "Split", 3, 1},
        {"all selected, on any track", {a, b}, -1, -1, "Split", 3, 2},
        {"the selected track's under the cut", {}, 0, -1, "Split", 3, 1},
        {"a selected segment that the cut misses", {c}, 0, -1, nullptr, 2, 1},
        {"neither a selection nor a track", {}, -1, -1, nullptr, 2, 1},
        {"the locked track is left as it is", {a, b}, -1, 0, "Split", 2, 2},
        {"nor split as the selected track", {}, 0, 0, nullptr, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Track* track = k.track < 0 ? nullptr : tracks[static_cast<size_t>(k.track)];
        const Track* locked = k.locked < 0 ? nullptr : tracks[static_cast<size_t>(k.locked)];
        applyAndCheck(SegmentEdits::split(song, k.selected, track, cut, locked), k.step);
        EXPECT_EQ(segmentsOn(0), k.onFirst);
        EXPECT_EQ(segmentsOn(1), k.onSecond);
        undoAndCheck();
    }
}

TEST_F(SegmentEditsTest, DeleteTakesTheSelectedSegmentsButTheLockedTracks) {
    // a goes, while b stays on the locked track, which leaves c and b with a track each. With b
    // alone, or with nothing selected, there is no edit, so the history gets no empty step.
    applyAndCheck(SegmentEdits::remove(song, {a, b}, tracks[1]), "Delete");
    EXPECT_EQ(segmentsOn(0), 1u);
    EXPECT_EQ(segmentsOn(1), 1u);
    undoAndCheck();
    applyAndCheck(SegmentEdits::remove(song, {b}, tracks[1]), nullptr);
    applyAndCheck(SegmentEdits::remove(song, {}, nullptr), nullptr);
}

TEST_F(SegmentEditsTest, AMoveStopsTogetherAtTheStartAndWithinTheLanes) {
    struct Case {
        const char* what;
        std::vector<Segment*> selected;
        // In order: beats, frames, the rate those frames are counted at, and lanes. With a rate of
        // 0 the frames are ticks.
        SegmentMove wanted;
        SegmentMove kept;
    };
    // a sits at frame 44107, which is two beats of 22050 and 7 frames. Beats are cut to whole
    // beats, so -3 becomes -2, and the frames can then take up the 7 that are left. In a selection
    // the tightest segment decides for all: b alone could go back three beats, but a holds both to
    // two, though b is listed first.
    const Case cases[] = {
        {"two beats later", {a}, {2, 0, 0, 0}, {2, 0, 0, 0}},
        {"three beats earlier stop at two", {a}, {-3, 0, 0, 0}, {-2, 0, 0, 0}},
        {"frames stop at the start", {a}, {-2, -100, kRate, 0}, {-2, -7, kRate, 0}},
        {"ticks stop at the start too", {a}, {-2, -1000000, 0, 0}, {-2, -at(7).count(), 0, 0}},
        {"no lane above the first", {a}, {0, 0, 0, -1}, {0, 0, 0, 0}},
        {"no lane below the last", {a}, {0, 0, 0, 5}, {0, 0, 0, 2}},
        {"the lowest of the selection stops at the last lane", {a, b}, {0, 0, 0, 2}, {0, 0, 0, 1}},
        {"the earliest of the selection stops at the start", {b, a}, {-9, 0, 0, 0}, {-2, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const SegmentMove kept = SegmentEdits::clamped(song, k.selected, k.wanted);
        EXPECT_EQ(kept.beats, k.kept.beats);
        EXPECT_EQ(kept.frames, k.kept.frames);
        EXPECT_EQ(kept.lanes, k.kept.lanes);
    }
}

TEST_F(SegmentEditsTest, AMoveLandsOnAFrameOfTheTakeAndNeverOntoTheLockedTrack) {
    // A beat keeps the 7 frames off the grid; a frame at the take's rate is one frame.
    EXPECT_EQ(SegmentEdits::landingOf(song, *a, {-1, 0, 0, 0}).position, at(kStart - kBeatFrames));
    EXPECT_EQ(SegmentEdits::landingOf(song, *a, {0, 3, kRate, 1}).position, at(kStart + 3));
    EXPECT_EQ(SegmentEdits::landingOf(song, *a, {0, 3, kRate, 1}).lane, 1);
    // Frames at another rate land on the nearest frame of the segment's own take.
    EXPECT_EQ(SegmentEdits::landingOf(song, *a, {0, 48000, 48000, 0}).position, at(kStart + kRate));

    // a goes to the second track and b to the third. a now starts at 66157, just where b was, and
    // the count of one shows that b has left.
    applyAndCheck(SegmentEdits::move(song, {a, b}, {1, 0, 0, 1}, nullptr), "Move");
    EXPECT_EQ(segmentsOn(0), 1u);
    EXPECT_EQ(segmentsOn(1), 1u);
    EXPECT_EQ(segmentsOn(2), 1u);
    EXPECT_EQ(tracks[1]->segments()[0]->position(), at(kStart + kBeatFrames));
    undoAndCheck();

    // Three moves that change nothing: onto the locked track, off the locked track, and by zero.
    applyAndCheck(SegmentEdits::move(song, {a}, {0, 0, 0, 1}, tracks[1]), nullptr);
    applyAndCheck(SegmentEdits::move(song, {b}, {1, 0, 0, 0}, tracks[1]), nullptr);
    applyAndCheck(SegmentEdits::move(song, {a}, {0, 0, 0, 0}, nullptr), nullptr);
}

TEST_F(SegmentEditsTest, ATrimKeepsOneFrameWithinTheTakeAndAfterTheSongsStart) {
    struct Case {
        const char* what;
        SegmentEdge edge;
        int64_t toFrame; // of the song
        uint32_t offset, frames;
    };
    // a has offset 0 and all 44100 frames. Its left edge moved in by 100 skips 100 frames of the
    // take and leaves 44000; pulled past the right edge, it stops at offset 44099 with one frame
    // left. An edge pulled outward finds no more of the take, so those rows stay at 0 and 44100.
    const Case cases[] = {
        {"the left edge in by 100", SegmentEdge::Left, kStart + 100, 100, kTakeFrames - 100},
        {"the left edge before the take's first frame", SegmentEdge::Left, 0, 0, kTakeFrames},
        {"the left edge past the right one", SegmentEdge::Left, kStart + 2 * kTakeFrames,
         kTakeFrames - 1, 1},
        {"the right edge in by 100", SegmentEdge::Right, kStart + kTakeFrames - 100, 0,
         kTakeFrames - 100},
        {"the right edge past the left one", SegmentEdge::Right, 0, 0, 1},
        {"the right edge past the take's end", SegmentEdge::Right, kStart + 2 * kTakeFrames, 0,
         kTakeFrames},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t offset = 0;
        uint32_t frames = 0;
        SegmentEdits::trimmedFrames(*a, k.edge, at(k.toFrame), offset, frames);
        EXPECT_EQ(offset, k.offset);
        EXPECT_EQ(frames, k.frames);
        // Where the clamped result equals what a already has, trim must give no edit.
        const bool changes = offset != a->offset() || frames != a->frameCount();
        applyAndCheck(SegmentEdits::trim(song, *a, k.edge, at(k.toFrame), nullptr),
                      changes ? "Trim" : nullptr);
        undoAndCheck();
    }
    // A segment that starts later in its take than in the song: the left edge stops at 0.
    applyAndCheck(SegmentEdits::trim(song, *a, SegmentEdge::Left, at(kStart + 500), nullptr),
                  "Trim");
    // After the trim a has offset 500, and this puts it at frame 100 of the song. Its left edge
    // can go back just 100 frames before the song starts, so the offset falls to 400, not to 0,
    // and the length grows from 43600 to 43700.
    ASSERT_TRUE(song.history().apply(SongEdit::moveSegment(*tracks[0], *a, *tracks[0], at(100))));
    uint32_t offset = 0;
    uint32_t frames = 0;
    SegmentEdits::trimmedFrames(*a, SegmentEdge::Left, TimeTicks(), offset, frames);
    EXPECT_EQ(offset, 400u);
    EXPECT_EQ(frames, kTakeFrames - 400);
    // The target lies past a's right edge at 43700 and would otherwise cut a to one frame, so the
    // null comes from the lock.
    EXPECT_EQ(SegmentEdits::trim(song, *a, SegmentEdge::Left, at(kStart), tracks[0]), nullptr)
        << "not on the locked track";
}

} // namespace

// Where a segment of the track sits, in frames of the take's rate; -1 when it has none there.
int64_t frameOfLast(const Track& track) {
    // back() is the segment added last, not the latest in time: once a is cut and pasted back it
    // follows c in the list, though it starts earlier.
    return track.segments().empty() ? -1
                                    : track.segments().back()->position().toNearestFrames(kRate);
}

TEST_F(SegmentEditsTest, APasteSharesTheTakesKeepsTheLayoutAndIsOneStep) {
    SegmentClipboard clipboard;
    clipboard.copy(song, {c, b}); // b on the second lane, c on the first
    ASSERT_EQ(clipboard.entries().size(), 2u);
    const int64_t to = 10 * kRate;
    struct Case {
        const char* what;
        int track;
        int locked;
        const char* step;
        size_t onFirst, onSecond, onThird;
    };
    // c's copy goes to the given track and b's to the one below. From the third track b's copy
    // would need a fourth, so both end up on the third. With the third locked, a paste onto the
    // second drops b's copy and still makes c's.
    const Case cases[] = {
        {"onto the track and the one below", 0, -1, "Paste", 3, 2, 0},
        {"the lower lane past the last goes onto the last", 2, -1, "Paste", 2, 1, 2},
        {"none onto the locked track", 1, 2, "Paste", 2, 2, 0},
        {"nothing at all onto the locked track", 2, 2, nullptr, 2, 1, 0},
        {"no track", -1, -1, nullptr, 2, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Track* track = k.track < 0 ? nullptr : tracks[static_cast<size_t>(k.track)];
        const Track* locked = k.locked < 0 ? nullptr : tracks[static_cast<size_t>(k.locked)];
        applyAndCheck(SegmentEdits::paste(song, clipboard, track, at(to), locked), k.step);
        EXPECT_EQ(segmentsOn(0), k.onFirst);
        EXPECT_EQ(segmentsOn(1), k.onSecond);
        EXPECT_EQ(segmentsOn(2), k.onThird);
        undoAndCheck();
    }
    // c is the later one: b's copy lands at the time, c's as far after it as c was after b.
    applyAndCheck(SegmentEdits::paste(song, clipboard, tracks[0], at(to), nullptr), "Paste");
    const Segment& pastedC = *tracks[0]->segments().back();
    const Segment& pastedB = *tracks[1]->segments().back();
    EXPECT_EQ(frameOfLast(*tracks[1]), to);
    // c starts 176400 - 66157 = 110243 frames after b, so its copy lands at 441000 + 110243 =
    // 551243.
    EXPECT_EQ(frameOfLast(*tracks[0]), to + (4 * kRate - (kStart + kTakeFrames / 2)));
    EXPECT_EQ(pastedC.take(), c->take()) << "the take is shared, not copied";
    EXPECT_EQ(pastedB.take(), b->take());
    EXPECT_EQ(pastedB.frameCount(), b->frameCount());
    // The set-up made the one take file in the folder; a paste that copied the audio would raise
    // the count to 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(song.audioFolder()),
                            std::filesystem::directory_iterator()),
              1)
        << "no file is made";
    undoAndCheck();
    applyAndCheck(SegmentEdits::paste(song, SegmentClipboard(), tracks[0], at(to), nullptr),
                  nullptr);
}

TEST_F(SegmentEditsTest, ACutIsOneStepAndPastesBackWhereItWas) {
    SegmentClipboard clipboard;
    applyAndCheck(SegmentEdits::cut(song, {a, b}, clipboard, tracks[1]), "Cut");
    EXPECT_EQ(segmentsOn(0), 1u) << "a is gone";
    EXPECT_EQ(segmentsOn(1), 1u) << "b on the locked track stays";
    ASSERT_EQ(clipboard.entries().size(), 1u) << "and is not kept";
    undoAndCheck();
    SegmentClipboard none;
    applyAndCheck(SegmentEdits::cut(song, {b}, none, tracks[1]), nullptr);
    EXPECT_TRUE(none.empty());

    // The first cut put a on this same clipboard. Were the entries to add up, the paste below
    // would bring two copies and leave three segments on the track, not two.
    applyAndCheck(SegmentEdits::cut(song, {a}, clipboard, nullptr), "Cut");
    ASSERT_TRUE(
        song.history().apply(SegmentEdits::paste(song, clipboard, tracks[0], at(kStart), nullptr)));
    EXPECT_EQ(segmentsOn(0), 2u);
    EXPECT_EQ(frameOfLast(*tracks[0]), kStart);
    ASSERT_TRUE(song.history().undo());
    undoAndCheck();
}

TEST_F(SegmentEditsTest, TheClipboardKeepsItsTakesOnDiskUntilItLetsThemGo) {
    SegmentClipboard clipboard;
    ASSERT_TRUE(song.history().apply(SegmentEdits::cut(song, {a, b, c}, clipboard, nullptr)));
    // Closing the history drops the step that could bring the cut segments back, so the pointers
    // are cleared before they can dangle.
    a = b = c = nullptr;
    // Saved first because a take named in the project file is kept; after this the file names no
    // segment, which leaves the history and the clipboard.
    ASSERT_TRUE(song.save());
    song.closeHistory({}); // the history, which named the take, goes
    EXPECT_TRUE(std::filesystem::exists(take)) << "the clipboard still names it";
    ASSERT_TRUE(
        song.history().apply(SegmentEdits::paste(song, clipboard, tracks[0], at(0), nullptr)));
    EXPECT_TRUE(tracks[0]->segments().back()->hasAudio());
    // Without this undo and the save after it the song itself would name the take, and clearing
    // the clipboard would not free it.
    ASSERT_TRUE(song.history().undo());
    ASSERT_TRUE(song.save());
    clipboard.clear();
    song.closeHistory({});
    EXPECT_FALSE(std::filesystem::exists(take)) << "nothing names it any more";
}

TEST_F(SegmentEditsTest, ADuplicateFollowsTheSelectionOnEachTrackButTheLocked) {
    // This is frame 110257. The copies keep the 22050 frames between a and b, so a's lands at
    // 110257 and b's at 132307.
    const int64_t end = kStart + kTakeFrames / 2 + kTakeFrames; // b's end, the selection's
    applyAndCheck(SegmentEdits::duplicate(song, {b, a}, nullptr), "Duplicate");
    EXPECT_EQ(frameOfLast(*tracks[0]), end);
    EXPECT_EQ(frameOfLast(*tracks[1]), end + kTakeFrames / 2);
    EXPECT_EQ(tracks[0]->segments().back()->take(), a->take());
    undoAndCheck();
    // b is left out of the selection's extent too: were its end counted, a's copy would land at
    // 110257 and not at 88207.
    applyAndCheck(SegmentEdits::duplicate(song, {a, b}, tracks[1]), "Duplicate");
    EXPECT_EQ(segmentsOn(1), 1u);
    EXPECT_EQ(frameOfLast(*tracks[0]), kStart + kTakeFrames) << "right after a alone";
    undoAndCheck();
    applyAndCheck(SegmentEdits::duplicate(song, {}, nullptr), nullptr);
}

TEST_F(SegmentEditsTest, PastedAndDuplicatedSegmentsKeepTheirFadesAndCrossfadeWhatTheyOverlap) {
    // This is a step of its own, so steps and before are taken again for the helpers to compare
    // with.
    ASSERT_TRUE(song.history().apply(SongEdit::setFades(*tracks[0], *a, 100, 200)));
    steps = song.history().undoCount();
    before = ProjectFile::text(song);
    SegmentClipboard clipboard;
    clipboard.copy(song, {a});

    applyAndCheck(SegmentEdits::paste(song, clipboard, tracks[2], at(10 * kRate), nullptr),
                  "Paste");
    EXPECT_EQ(tracks[2]->segments().back()->fadeIn(), 100u);
    EXPECT_EQ(tracks[2]->segments().back()->fadeOut(), 200u);
    undoAndCheck();

    // Onto c's lane, 1000 frames before c: the two overlap by all but those 1000 frames.
    const int64_t from = 4 * kRate - 1000;
    applyAndCheck(SegmentEdits::paste(song, clipboard, tracks[0], at(from), nullptr), "Paste");
    // The copy runs from 175400 to 219500 and c starts at 176400, so they share 43100 frames. The
    // copy's fade-out and c's fade-in both become that long; the copy's fade-in lies outside the
    // overlap and stays at 100.
    const uint32_t overlap = static_cast<uint32_t>(kTakeFrames - 1000);
    EXPECT_EQ(tracks[0]->segments().back()->fadeIn(), 100u);
    EXPECT_EQ(tracks[0]->segments().back()->fadeOut(), overlap);
    EXPECT_EQ(c->fadeIn(), overlap);
    undoAndCheck();
    EXPECT_EQ(c->fadeIn(), 0u) << "the crossfade is part of the one step";

    // a's copy ends at 132307, well before c, so no crossfade replaces its fades.
    applyAndCheck(SegmentEdits::duplicate(song, {a}, nullptr), "Duplicate");
    EXPECT_EQ(tracks[0]->segments().back()->fadeIn(), 100u);
    EXPECT_EQ(tracks[0]->segments().back()->fadeOut(), 200u);
    undoAndCheck();
}
