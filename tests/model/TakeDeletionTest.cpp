// When take files go: never by an edit; after a save or at closing, each take the song once
// played that neither the song, its undo and redo steps nor the recording journal name.
#include "model/Song.h"
#include "model/SongEdit.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TakeDeletion : public ::testing::Test {
protected:
    TakeDeletion() : project(dir / "demo.zelproj") {}

    // A saved song of two tracks with a take each; the song is loaded again, as when opened.
    std::unique_ptr<Song> savedSong() {
        {
            Song song(project);
            for (int t = 0; t < 2; ++t) {
                takes.push_back(record(song, *song.addTrack(), 96000 * t));
            }
            EXPECT_TRUE(song.save());
        }
        return std::make_unique<Song>(project);
    }

    static fs::path record(Song& song, Track& track, int64_t position) {
        const fs::path take = song.takes().makeTakePath();
        EXPECT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(441, 3)));
        auto segment = std::make_unique<Segment>(TimeTicks(position));
        segment->setFile(take);
        track.addSegment(std::move(segment));
        return take;
    }

    TempDir dir;
    fs::path project;
    std::vector<fs::path> takes;
};

TEST_F(TakeDeletion, RemovedAndClosedWithoutSavingEveryTakeStays) {
    auto song = savedSong();
    song->removeTrack(song->tracks()[1].get());
    song->closeHistory({}); // unsaved changes: the history and every take stay
    EXPECT_TRUE(song->history().canUndo());
    song.reset();
    EXPECT_TRUE(fs::exists(takes[0]));
    EXPECT_TRUE(fs::exists(takes[1]));
    Song again(project);
    ASSERT_EQ(again.tracks().size(), 2u);
    EXPECT_TRUE(again.tracks()[1]->segments()[0]->hasAudio()) << "the saved song plays as saved";
}

TEST_F(TakeDeletion, RemovedSavedAndClosedTheTakeGoes) {
    auto song = savedSong();
    song->removeTrack(song->tracks()[1].get());
    ASSERT_TRUE(song->save());
    song->takes().deleteUnnamed({});
    EXPECT_TRUE(fs::exists(takes[1])) << "the undo step names it";
    ASSERT_TRUE(song->history().undo());
    EXPECT_TRUE(song->tracks()[1]->segments()[0]->hasAudio());
    ASSERT_TRUE(song->history().redo());
    song->closeHistory({});
    EXPECT_FALSE(song->history().canUndo());
    EXPECT_FALSE(fs::exists(takes[1]));
    EXPECT_TRUE(fs::exists(takes[0]));
}

TEST_F(TakeDeletion, TheJournalAndTheRedoStepsNameTakesToo) {
    auto song = savedSong();
    Track& track = *song->tracks()[0];
    const fs::path recorded = record(*song, track, 5000);
    const fs::path inFlight =
        song->takes().makeTakePath(); // being recorded, named by the journal only
    ASSERT_TRUE(takefile::write16(inFlight, 44100, {1, 2}));
    ASSERT_TRUE(song->history().undo()); // the recorded take's segment is a redo step now
    song->markModified();
    ASSERT_TRUE(song->save());
    song->takes().deleteUnnamed({recorded.filename().native()});
    EXPECT_TRUE(fs::exists(recorded));
    EXPECT_TRUE(fs::exists(inFlight)) << "never played by the song";

    // A new edit drops the redo step: the take goes after the next save, unless the journal
    // names it.
    track.setVolume(9);
    ASSERT_TRUE(song->save());
    const std::vector<std::string> journal{recorded.filename().native()};
    song->takes().deleteUnnamed(journal);
    EXPECT_TRUE(fs::exists(recorded));
    song->takes().deleteUnnamed({});
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_TRUE(fs::exists(takes[0]));
    EXPECT_TRUE(fs::exists(takes[1]));
}

TEST_F(TakeDeletion, ATakeStaysWhileAnySegmentPlaysIt) {
    auto song = savedSong();
    Track& track = *song->tracks()[0];
    ASSERT_TRUE(
        song->history().apply(SongEdit::splitSegment(track, *track.segments()[0], TimeTicks(480))));
    ASSERT_TRUE(song->history().apply(SongEdit::removeSegment(track, *track.segments()[0])));
    ASSERT_TRUE(song->save());
    song->closeHistory({});
    EXPECT_TRUE(fs::exists(takes[0])) << "the other part plays it";
    ASSERT_EQ(track.segments().size(), 1u);
    EXPECT_TRUE(track.segments()[0]->hasAudio());
}

TEST_F(TakeDeletion, AFileThatIsNoLongerTheTakeStays) {
    auto song = savedSong();
    song->removeTrack(song->tracks()[1].get());
    ASSERT_TRUE(song->save());
    fs::rename(takes[1], dir / "moved away.wav");
    takefile::writeAll(takes[1], "another file put there since");
    song->closeHistory({});
    EXPECT_EQ(takefile::readAll(takes[1]), "another file put there since");
    EXPECT_TRUE(fs::exists(dir / "moved away.wav"));
}

} // namespace
