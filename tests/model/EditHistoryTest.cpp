// The edit history: every edit applies and reverts to equal songs, the clean mark follows the
// saved state through undo and redo, listeners hear every step, and a long history walks back
// and forth.
#include "model/EditHistory.h"
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/SongListener.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fixture gives each test a small saved song in a temporary folder. Tests change it through
// the history or the song's own setters, then compare whole songs by their project file text. The
// fixture's own edits stay in the history below the saved step, so a test either counts steps from
// where it began or clears the history first.
class EditHistoryTest : public ::testing::Test {
public: // the edit makers of the table reach in
    // Leaves track 0 with segments at ticks 1000 and 50000 and track 1 with one at tick 7. Both
    // takes are 4410 frames at 44100 Hz, so 0.1 s or 9600 ticks long. The closing save puts the
    // clean mark on the last of these steps. EXPECT is used because a gtest ASSERT returns from
    // its function, which a constructor does not allow.
    EditHistoryTest() : song(dir / "song.zelproj") {
        for (const char* name : {"zel0001.wav", "zel0002.wav"}) {
            const fs::path take = song.audioFolder() / name;
            EXPECT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(4410, 9)));
        }
        Track* a = song.addTrack();
        Track* b = song.addTrack();
        add(a, "zel0001.wav", 1000);
        add(a, "zel0002.wav", 50000);
        add(b, "zel0001.wav", 7);
        EXPECT_TRUE(song.save());
    }

    // The file is set before the segment is handed over. The track owns the segment from then on,
    // and the returned pointer only borrows it.
    Segment* add(Track* track, const char* take, int64_t position) {
        auto segment = std::make_unique<Segment>(TimeTicks(position));
        segment->setFile(song.audioFolder() / take);
        return track->addSegment(std::move(segment));
    }

    // Looked up afresh at each call, so an index means the song as it is at that moment. There is
    // no bounds check: the caller must know that the track or segment exists.
    Track& track(size_t i) { return *song.tracks()[i]; }
    Segment& segment(size_t t, size_t s) { return *song.tracks()[t]->segments()[s]; }
    // Two songs count as equal when their project text is equal, which covers what gets saved but
    // not the identity of the objects.
    std::string text() const { return ProjectFile::text(song); }

    // Must stay declared before the song: members are built in this order and destroyed in
    // reverse, so the folder exists for as long as the song does.
    TempDir dir;
    Song song;
};

TEST_F(EditHistoryTest, EveryEditRevertsToAnEqualSongAndAppliesAgain) {
    using Make = std::function<std::unique_ptr<SongEdit>(EditHistoryTest&)>;
    // Each case holds a function that makes the edit, not the edit itself, because an edit refers
    // to tracks and segments of the live song and is built only when its turn comes.
    const struct {
        const char* what;
        Make make;
    } cases[] = {
        {"add track", [](auto&) { return SongEdit::addTrack(); }},
        {"remove track", [](auto& t) { return SongEdit::removeTrack(t.song, t.track(0)); }},
        {"rename", [](auto& t) { return SongEdit::renameTrack(t.track(1), u"Bass"); }},
        {"volume", [](auto& t) { return SongEdit::setVolume(t.track(0), 3); }},
        {"pan", [](auto& t) { return SongEdit::setPan(t.track(0), -20); }},
        {"mute", [](auto& t) { return SongEdit::setMuted(t.track(1), true); }},
        {"tempo", [](auto&) { return SongEdit::setTempo(97); }},
        {"beats per measure", [](auto&) { return SongEdit::setBeatsPerMeasure(7); }},
        {"beat note type", [](auto&) { return SongEdit::setBeatNoteType(8); }},
        {"add segment",
         [](auto& t) {
             // The new segment gets its take from the song's own takes here, where the fixture's
             // add() sets a file path instead.
             return SongEdit::addSegment(
                 t.track(1),
                 std::make_unique<Segment>(
                     TimeTicks(5), t.song.takes().takeFor(t.song.audioFolder() / "zel0002.wav")));
         }},
        {"remove segment",
         [](auto& t) { return SongEdit::removeSegment(t.track(0), t.segment(0, 0)); }},
        {"move on its track",
         [](auto& t) {
             // The target may be the track the segment is already on; then only its position
             // changes, here from 1000 to 9.
             return SongEdit::moveSegment(t.track(0), t.segment(0, 0), t.track(0), TimeTicks(9));
         }},
        {"move to another track",
         [](auto& t) {
             return SongEdit::moveSegment(t.track(0), t.segment(0, 0), t.track(1), TimeTicks(9));
         }},
        {"split",
         [](auto& t) {
             // The split point is a time in the song, not a distance into the segment. This
             // segment runs from 1000 to 10600, so 5000 falls inside it.
             return SongEdit::splitSegment(t.track(0), t.segment(0, 0), TimeTicks(5000));
         }},
        {"trim",
         [](auto& t) { return SongEdit::trimSegment(t.track(0), t.segment(0, 1), 100, 200); }},
        {"a group: split, move the first part to another track, trim the rest",
         [](auto& t) {
             // All parts are built before the first one is applied, so the indexes below mean the
             // song before the group. segment(0, 1) is still the one at 50000, although it becomes
             // the only segment of track 0 once the move is done.
             std::vector<std::unique_ptr<SongEdit>> parts;
             parts.push_back(
                 SongEdit::moveSegment(t.track(0), t.segment(0, 0), t.track(1), TimeTicks(400)));
             parts.push_back(SongEdit::trimSegment(t.track(0), t.segment(0, 1), 10, 20));
             // This splits the segment that was on track 1 from the start, which runs from 7 to
             // 9607, not the one moved there.
             parts.push_back(SongEdit::splitSegment(t.track(1), t.segment(1, 0), TimeTicks(900)));
             parts.push_back(nullptr); // left out
             return SongEdit::group(std::move(parts));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = text();
        // Kept as addresses because equal text cannot tell a restored track from a fresh copy of
        // it.
        std::vector<Track*> tracks;
        for (const auto& t : song.tracks()) {
            tracks.push_back(t.get());
        }
        // Each case begins at the saved song, since the case before it ended with an undo.
        ASSERT_TRUE(song.history().apply(c.make(*this)));
        const std::string after = text();
        EXPECT_NE(after, before);
        EXPECT_TRUE(song.isModified());
        ASSERT_TRUE(song.history().undo());
        EXPECT_EQ(text(), before);
        EXPECT_FALSE(song.isModified());
        std::vector<Track*> again;
        for (const auto& t : song.tracks()) {
            again.push_back(t.get());
        }
        // Matters most for the removed track: undo has to put back the same object in the same
        // place, so that pointers to it held elsewhere stay good.
        EXPECT_EQ(again, tracks) << "the same tracks come back";
        ASSERT_TRUE(song.history().redo());
        EXPECT_EQ(text(), after);
        // The second undo tests reverting after a redo and also returns the song to its saved
        // state for the next case.
        ASSERT_TRUE(song.history().undo());
        EXPECT_EQ(text(), before);
        // Stays at one through the whole table, because applying a new edit drops the redo step
        // that the case before left behind.
        EXPECT_EQ(song.history().redoCount(), 1u);
    }
}

TEST_F(EditHistoryTest, MoveSplitAndTrimPlaceTheFramesAsAsked) {
    // The fixture's own steps are already in the history, so the count at the end is taken
    // relative to this.
    const size_t before = song.history().undoCount();
    // The address is kept because the segment's track and index change below while the object
    // stays the same.
    Segment* moved = &segment(0, 0);
    ASSERT_TRUE(
        song.history().apply(SongEdit::moveSegment(track(0), *moved, track(1), TimeTicks(-5))));
    EXPECT_EQ(track(0).segments().size(), 1u);
    ASSERT_EQ(track(1).segments().size(), 2u);
    EXPECT_EQ(track(1).segments()[1].get(), moved) << "at the end of the other track";
    EXPECT_EQ(moved->position(), TimeTicks()) << "never before the start";
    EXPECT_EQ(song.trackOf(*moved), &track(1));

    // Split at 0.05 s: frame 2205 of the take.
    ASSERT_TRUE(song.history().apply(SongEdit::splitSegment(track(1), *moved, TimeTicks(4800))));
    ASSERT_EQ(track(1).segments().size(), 3u);
    // The second half is a new segment placed right after the first; the first half keeps the old
    // object.
    const Segment& rest = *track(1).segments()[2];
    EXPECT_EQ(moved->offset(), 0u);
    EXPECT_EQ(moved->frameCount(), 2205u);
    EXPECT_EQ(rest.offset(), 2205u);
    EXPECT_EQ(rest.frameCount(), 2205u);
    EXPECT_EQ(rest.position(), TimeTicks(4800));
    // Both halves play from one shared take, told apart only by offset and frame count.
    EXPECT_EQ(rest.take(), moved->take());
    // No tick may be lost or doubled at the cut: 4800 + 4800 is the whole take's 9600.
    EXPECT_EQ(moved->length() + rest.length(), TimeTicks(9600));

    // Trim past the take's end: cut to it; the position follows the offset.
    ASSERT_TRUE(song.history().apply(SongEdit::trimSegment(track(1), *moved, 441, 99999)));
    EXPECT_EQ(moved->offset(), 441u);
    EXPECT_EQ(moved->frameCount(), 4410u - 441u);
    // 441 frames are 0.01 s or 960 ticks. The start moves by as much as was cut from the front, so
    // the remaining sound keeps its time in the song.
    EXPECT_EQ(moved->position(), TimeTicks(960));

    EXPECT_FALSE(song.history().apply(SongEdit::removeSegment(track(0), *moved)))
        << "not its track";
    // 960 is the segment's own start and 96000 lies far beyond its end at 9600. A split has to
    // fall strictly inside, or one half would be empty.
    EXPECT_FALSE(song.history().apply(SongEdit::splitSegment(track(1), *moved, TimeTicks(960))));
    EXPECT_FALSE(song.history().apply(SongEdit::splitSegment(track(1), *moved, TimeTicks(96000))));
    // Only the move, the split and the trim count. A refused edit returns false and leaves no
    // step.
    EXPECT_EQ(song.history().undoCount(), before + 3);
}

TEST_F(EditHistoryTest, TheCleanMarkFollowsTheSavedSong) {
    EXPECT_FALSE(song.isModified());
    // Without a step argument each call is a step of its own, even for the same value of the same
    // track, so two undos are needed to get back.
    track(0).setVolume(1);
    track(0).setVolume(2);
    EXPECT_TRUE(song.isModified());
    song.history().undo();
    EXPECT_TRUE(song.isModified());
    song.history().undo();
    EXPECT_FALSE(song.isModified()) << "undone back to the saved song";

    // Past the mark and back.
    song.history().undo();
    EXPECT_TRUE(song.isModified());
    song.history().redo();
    EXPECT_FALSE(song.isModified());
    // Brings back volume 1, one step past the mark. The save below then moves the mark here.
    song.history().redo();
    EXPECT_TRUE(song.isModified());
    ASSERT_TRUE(song.save());
    EXPECT_FALSE(song.isModified());
    song.history().undo();
    song.history().redo();
    EXPECT_FALSE(song.isModified());

    // A new edit after undoing past the mark: the saved song cannot come back.
    song.history().undo();
    // Now two steps below the mark: the first undo reverted volume 1, the second the fixture's
    // last edit.
    song.history().undo();
    // The new step drops everything that could be redone, and the saved step with it. From here no
    // number of undos or redos may report the song as clean.
    song.setTempo(60);
    EXPECT_TRUE(song.isModified());
    // Walks down to the empty history and then up to the tempo change, checking the flag at every
    // stop.
    while (song.history().undo()) {
        EXPECT_TRUE(song.isModified());
    }
    while (song.history().redo()) {
        EXPECT_TRUE(song.isModified());
    }

    // A song changed outside the history: no step is the saved one.
    ASSERT_TRUE(song.save());
    // The change has no step, so undo cannot take it back, and the step that was saved no longer
    // stands for the file.
    song.markModified();
    EXPECT_TRUE(song.isModified());
    song.history().undo();
    EXPECT_TRUE(song.isModified());

    // Dropping the history keeps the flag as it is.
    song.history().clear();
    EXPECT_TRUE(song.isModified());
    ASSERT_TRUE(song.save());
    // Cleared once while modified and once while clean: the flag has to survive both ways.
    song.history().clear();
    EXPECT_FALSE(song.isModified());
    EXPECT_FALSE(song.history().canUndo());
}

// Writes all three kinds of call into one list, so that a test can check their order against each
// other and not just their number.
class Recorder : public SongListener {
public:
    void onEditApplied(const SongEdit& edit) override { heard.push_back("applied " + kind(edit)); }
    void onEditReverted(const SongEdit& edit) override {
        heard.push_back("reverted " + kind(edit));
    }
    void onModifiedChanged(bool modified) override {
        heard.push_back(modified ? "modified" : "clean");
    }
    // The kind is written as its number; tests get their expected text through this same function
    // and so do not depend on the enum's values.
    static std::string kind(const SongEdit& edit) {
        return std::to_string(static_cast<int>(edit.kind()));
    }
    std::vector<std::string> heard;
};

TEST_F(EditHistoryTest, ListenersHearEveryStep) {
    // Without this the third undo below would find a step from the fixture and be heard. The song
    // was just saved, so it stays clean.
    song.history().clear(); // as loaded
    Recorder recorder;
    song.history().addListener(&recorder);
    // Added twice on purpose: the list expected below holds each call once, and a single removal
    // is enough to silence it.
    song.history().addListener(&recorder);
    // These two edits are made only to learn their kinds and are never applied.
    const auto volume = Recorder::kind(*SongEdit::setVolume(track(0), 0));
    const auto pan = Recorder::kind(*SongEdit::setPan(track(0), 0));
    track(0).setVolume(5);
    track(0).setPan(5);
    song.history().undo();
    song.history().undo();
    song.history().undo(); // nothing left: nothing heard
    song.history().redo();
    ASSERT_TRUE(song.save());
    // The edit is heard before the change of the flag. The flag is heard only when it flips: the
    // pan change adds no second "modified", and undoing it adds no "clean" because the volume
    // change still stands.
    EXPECT_EQ(recorder.heard,
              (std::vector<std::string>{"applied " + volume, "modified", "applied " + pan,
                                        "reverted " + pan, "reverted " + volume, "clean",
                                        "applied " + volume, "modified", "clean"}));
    // The history holds a plain pointer to the recorder, which lives on this test's stack, so it
    // has to be taken out before the test returns.
    song.history().removeListener(&recorder);
    track(0).setVolume(6);
    EXPECT_EQ(recorder.heard.size(), 9u);
}

TEST_F(EditHistoryTest, TheSongsOwnSettersAreEditsAndLoadingIsNone) {
    // A second song read from the same file: its tracks and segments are built without leaving
    // steps to undo.
    EXPECT_FALSE(Song(song.path()).history().canUndo()) << "a loaded song has no history";
    const size_t before = song.history().undoCount();
    Track* added = song.addTrack();
    added->setName(u"x");
    added->setVolume(1);
    added->setPan(2);
    added->toggleMuted();
    added->toggleSolo();
    song.setTempo(3);
    song.setBeatsPerMeasure(4);
    song.setBeatNoteType(5);
    song.removeTrack(added);
    track(0).removeSegment(&segment(0, 0));
    track(0).removeSegment(nullptr);
    song.removeTrack(nullptr);
    // Nine calls from addTrack() to setBeatNoteType(), then one track and one segment removed,
    // make eleven. The two calls with nullptr do nothing and leave no step.
    EXPECT_EQ(song.history().undoCount(), before + 11);
}

TEST_F(EditHistoryTest, SoloIsOneStepThatUndoTakesBack) {
    const std::string before = text();
    track(0).toggleSolo();
    EXPECT_TRUE(track(0).isSoloed());
    // An ASSERT, since the next line reads through the pointer.
    ASSERT_NE(song.history().nextUndo(), nullptr);
    EXPECT_EQ(song.history().nextUndo()->name(), "Solo");
    song.history().undo();
    EXPECT_FALSE(track(0).isSoloed());
    EXPECT_EQ(text(), before);
    song.history().redo();
    EXPECT_TRUE(track(0).isSoloed());
}

// Two thousand edits of every kind, then all undone and all redone: every step gives the song
// it gave before.
TEST_F(EditHistoryTest, TwoThousandEditsUndoAndRedo) {
    song.history().clear(); // as loaded
    // A fixed seed, so that a failing run can be repeated with the same edits.
    std::mt19937 random(12);
    // texts[0] is the song before any edit and texts[k] the song after the k-th applied step. Both
    // walks below depend on this numbering.
    std::vector<std::string> texts{text()};
    for (int i = 0; i < 2000; ++i) {
        // Gives a number from 0 to n - 1. n must not be 0, as n - 1 would wrap round to the
        // largest size_t.
        const auto pick = [&random](size_t n) {
            return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random));
        };
        // Picked anew each time round, because the edits add and remove tracks.
        Track& t = track(pick(song.tracks().size()));
        std::unique_ptr<SongEdit> edit;
        // Four of the eight outcomes go to the default branch, so half of the picks are edits of
        // segments.
        switch (pick(8)) {
        case 0:
            // The song grows to six tracks, after which this pick removes the chosen one.
            edit = song.tracks().size() < 6 ? SongEdit::addTrack() : SongEdit::removeTrack(song, t);
            break;
        case 1:
            edit = SongEdit::setVolume(t, static_cast<uint8_t>(pick(256)));
            break;
        case 2:
            edit = SongEdit::renameTrack(
                t, u"T" + std::u16string(1, static_cast<char16_t>('a' + pick(26))));
            break;
        case 3:
            edit = SongEdit::setTempo(static_cast<int32_t>(60 + pick(100)));
            break;
        default:
            // A track with fewer than three segments gets another one first, so that the edits
            // below have something to work on.
            if (t.segments().empty() || t.segments().size() < 3) {
                edit = SongEdit::addSegment(
                    t, std::make_unique<Segment>(
                           TimeTicks(static_cast<int64_t>(pick(96000))),
                           song.takes().takeFor(song.audioFolder() / "zel0001.wav")));
            } else {
                Segment& s = *t.segments()[pick(t.segments().size())];
                // May be the same track as t, which makes it a move within the track.
                Track& to = track(pick(song.tracks().size()));
                switch (pick(4)) {
                case 0:
                    edit = SongEdit::moveSegment(t, s, to,
                                                 TimeTicks(static_cast<int64_t>(pick(96000))));
                    break;
                case 1:
                    // The cut falls 0 to 9599 ticks after the start. At 0, or past the end of a
                    // segment that is already shortened, the split is refused.
                    edit = SongEdit::splitSegment(
                        t, s, s.position() + TimeTicks(static_cast<int64_t>(pick(9600))));
                    break;
                case 2:
                    // The frame count goes up to 4999, so some trims ask for more than the take's
                    // 4410 frames.
                    edit = SongEdit::trimSegment(t, s, static_cast<uint32_t>(pick(100)),
                                                 static_cast<uint32_t>(pick(5000)));
                    break;
                default:
                    edit = SongEdit::removeSegment(t, s);
                    break;
                }
            }
            break;
        }
        if (song.tracks().size() == 1 && edit && edit->kind() == SongEdit::Kind::RemoveTrack) {
            continue; // keep a track to edit
        }
        // Only applied edits add a text. A text for a refused one would put the list out of step
        // with the history.
        if (song.history().apply(std::move(edit))) {
            texts.push_back(text());
        }
    }
    // Guards the test itself: if most edits were refused, the walks below would prove little.
    ASSERT_GT(texts.size(), 1500u);
    // The last text is the present song, so the first undo must give the one before it. With three
    // texts, i starts at 2 and the body sees 1, then 0.
    for (size_t i = texts.size() - 1; i-- > 0;) {
        ASSERT_TRUE(song.history().undo());
        ASSERT_EQ(text(), texts[i]) << "undo to step " << i;
    }
    EXPECT_FALSE(song.history().canUndo());
    // The history was cleared while the song was clean, so having nothing left to undo is the
    // saved state again.
    EXPECT_FALSE(song.isModified());
    for (size_t i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(song.history().redo());
        ASSERT_EQ(text(), texts[i]) << "redo to step " << i;
    }
    EXPECT_FALSE(song.history().canRedo());
}

TEST_F(EditHistoryTest, AGroupIsOneStepAndANamelessGroupNone) {
    EXPECT_EQ(SongEdit::group({}), nullptr);
    std::vector<std::unique_ptr<SongEdit>> one;
    one.push_back(SongEdit::setTempo(90));
    // The address is taken before the vector is moved away, to show that the group hands back the
    // very same edit without wrapping it.
    SongEdit* only = one.front().get();
    EXPECT_EQ(SongEdit::group(std::move(one)).get(), only) << "one edit is its own step";

    std::vector<std::unique_ptr<SongEdit>> properties;
    // The order matters for the check of the kind below: the group reports the kind of its first
    // edit.
    properties.push_back(SongEdit::setBeatsPerMeasure(3));
    properties.push_back(SongEdit::setTempo(90));
    auto step = SongEdit::group(std::move(properties));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->kind(), SongEdit::Kind::SetBeatsPerMeasure) << "the first edit's kind";
    EXPECT_TRUE(step->changesTempoOrSignature());
    EXPECT_FALSE(SongEdit::setVolume(track(0), 1)->changesTempoOrSignature());
    const size_t before = song.history().undoCount();
    ASSERT_TRUE(song.history().apply(std::move(step)));
    EXPECT_EQ(song.history().undoCount(), before + 1);
    song.history().undo();
    // One undo takes back both edits, giving the song's starting values of 120 and 4.
    EXPECT_EQ(song.tempo(), 120);
    EXPECT_EQ(song.beatsPerMeasure(), 4);
    EXPECT_FALSE(song.isModified());
}

// Typing into a field: every change goes into the song at once, and all of them are one step
// until something else comes between: another kind or track, a save, an undo.
TEST_F(EditHistoryTest, EditsOfOneValueJoinTheNewestStepWhenAsked) {
    using Step = EditHistory::Step;
    const std::string saved = text();
    const size_t before = song.history().undoCount();
    track(0).setName(u"B", Step::JoinNewest); // nothing to join after the save: its own step
    track(0).setName(u"Ba", Step::JoinNewest);
    track(0).setName(u"Bas", Step::JoinNewest);
    EXPECT_EQ(track(0).name(), u"Bas");
    EXPECT_EQ(song.history().undoCount(), before + 1);
    // The newest step is a name too, but of track 0, so this starts a step of its own, as does the
    // volume after it. With the joined name that makes three.
    track(1).setName(u"x", Step::JoinNewest); // another track
    track(1).setVolume(9, Step::JoinNewest);  // another kind
    track(1).setVolume(10, Step::JoinNewest);
    EXPECT_EQ(song.history().undoCount(), before + 3);
    ASSERT_TRUE(song.history().undo());
    // 255 is the volume before the first joined change. Stopping at 9 would mean that the two
    // changes were still separate.
    EXPECT_EQ(track(1).volume(), 255) << "both volume changes at once";
    ASSERT_TRUE(song.history().redo());
    // Redo goes straight to the last joined value and does not stop at 9.
    EXPECT_EQ(track(1).volume(), 10);
    ASSERT_TRUE(song.save());
    // Same track and same value as the newest step, but that step is now the saved one. Joining
    // would change it under the clean mark, and no undo could reach the saved song again.
    track(1).setVolume(11, Step::JoinNewest);
    EXPECT_EQ(song.history().undoCount(), before + 4) << "not into the saved step";
    song.history().undo();
    EXPECT_FALSE(song.isModified());
    EXPECT_EQ(track(1).volume(), 10);
    // The newest step is once more the saved volume change, and an undo came in between, so this
    // too is a new step. It replaces the undone 11, which leaves the count the same.
    track(1).setVolume(12, Step::JoinNewest);
    EXPECT_EQ(song.history().redoCount(), 0u);
    EXPECT_EQ(song.history().undoCount(), before + 4);
    // Stops at the fixture's steps, which have to stay for the text to match.
    while (song.history().undoCount() > before) {
        song.history().undo();
    }
    EXPECT_EQ(track(0).name(), u"Track 1");
    EXPECT_EQ(track(1).volume(), 255);
    EXPECT_EQ(text(), saved);
}

// A withdrawable step taken back leaves the history as if it had never been: the redo stack it
// replaced, the clean mark, the song's file; once anything came after it, it stays.
TEST_F(EditHistoryTest, AWithdrawnStepLeavesTheHistoryAsBefore) {
    using Step = EditHistory::Step;
    EditHistory& history = song.history();
    const std::string saved = text();
    track(0).setVolume(100);
    track(0).setPan(5);
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.undo());
    ASSERT_FALSE(song.isModified()) << "back at the saved step, two steps to redo";
    const size_t undos = history.undoCount();

    track(1).setName(u"B", Step::Withdrawable);
    // Joins the withdrawable step and does not end its being withdrawable: both names go together
    // below.
    track(1).setName(u"Bass", Step::JoinNewest);
    EXPECT_EQ(history.redoCount(), 0u) << "as any new step: nothing to redo meanwhile";
    ASSERT_TRUE(history.withdrawNewest());
    EXPECT_EQ(track(1).name(), u"Track 2");
    EXPECT_EQ(history.undoCount(), undos);
    ASSERT_EQ(history.redoCount(), 2u);
    // The pan was undone first and the volume last, so the volume is the next to redo. The order
    // has to survive as well as the count.
    EXPECT_EQ(history.nextRedo()->name(), "Volume");
    EXPECT_FALSE(song.isModified());
    EXPECT_EQ(text(), saved);
    EXPECT_FALSE(history.withdrawNewest()) << "once only";
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(track(0).volume(), 100) << "the kept redo steps still apply";

    // What comes after a withdrawable step makes it stay.
    const std::function<void()> after[] = {
        [&] { track(0).setVolume(7); },
        [&] { history.undo(); },
        [&] { ASSERT_TRUE(song.save()); },
        [&] { history.forgetClean(); },
    };
    for (size_t i = 0; i < std::size(after); ++i) {
        SCOPED_TRACE(i);
        // A different value each time round, so that every step really changes the volume.
        track(1).setVolume(static_cast<uint8_t>(20 + i), Step::Withdrawable);
        after[i]();
        // Counted after the action, since the action may add or undo a step itself. Only the
        // refused withdrawal must leave the count alone.
        const size_t count = history.undoCount();
        EXPECT_FALSE(history.withdrawNewest());
        EXPECT_EQ(history.undoCount(), count);
    }
    EXPECT_FALSE(history.withdrawNewest()) << "a plain step is never withdrawn";
    track(1).setVolume(40);
    EXPECT_FALSE(history.withdrawNewest());
}

// Two thousand segments, each split once, then every split undone and redone: the project
// file's bytes come back at both ends and in the middle.
TEST_F(EditHistoryTest, ASongOfTwoThousandSegmentsSplitsUndoesAndRedoes) {
    song.history().clear();
    Track& t = track(1);
    for (int i = 0; i < 2000; ++i) {
        // Starts are 20000 ticks apart and each segment lasts 9600, so the added ones never
        // overlap. The product is taken in 64 bits.
        add(&t, i % 2 == 0 ? "zel0001.wav" : "zel0002.wav", int64_t{20000} * i);
    }
    // Puts the clean mark after the added segments and before the first split, where the undo walk
    // has to end.
    ASSERT_TRUE(song.save());
    const std::string whole = text();
    // Copied out first, because each split adds a segment to the track's list, which must not
    // change while it is being walked.
    std::vector<Segment*> segments;
    for (const auto& s : t.segments()) {
        segments.push_back(s.get());
    }
    std::string half;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Each segment is a whole take of 9600 ticks, so 4800 cuts it exactly in half.
        ASSERT_TRUE(song.history().apply(
            SongEdit::splitSegment(t, *segments[i], segments[i]->position() + TimeTicks(4800))));
        // The fixture's segment makes 2001 in all, so this is index 1000, taken after 1001 splits.
        if (i == segments.size() / 2) {
            half = text();
        }
    }
    const std::string split = text();
    EXPECT_EQ(t.segments().size(), 2 * segments.size());
    // Exactly one undo for each split; one more would start removing the added segments.
    for (size_t i = 0; i < segments.size(); ++i) {
        ASSERT_TRUE(song.history().undo());
    }
    EXPECT_EQ(text(), whole);
    EXPECT_FALSE(song.isModified());
    // The <= is needed: 1001 redos lead to the text taken after the split with index 1000.
    for (size_t i = 0; i <= segments.size() / 2; ++i) {
        ASSERT_TRUE(song.history().redo());
    }
    EXPECT_EQ(text(), half);
    while (song.history().redo()) {
    }
    EXPECT_EQ(text(), split);
}

} // namespace
