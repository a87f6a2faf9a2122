// Save as over the session: the song saved before stays exactly as it was on disk (its
// project file, no journal beside it, nothing recovered when it is opened again), whatever was
// unsaved in it, and the new song's journal names what is unsaved in the new song.
#include "engine/session/SongSession.h"
#include "model/RecordingJournal.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "tests/engine/session/SessionFixture.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ReadOnlyFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SessionSaveAsTest : public SessionFixture {
protected:
    fs::path copyProject() const { return dir / "copy.zelproj"; }

    // An import of a second's ramp onto the track at 0, as the import's worker leaves its take.
    void importOnto(Track* track) {
        const fs::path take = session->newImportTake();
        ASSERT_FALSE(take.empty());
        std::vector<int16_t> samples(44100);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(i % 3000);
        }
        ASSERT_TRUE(takefile::write16(take, 44100, samples));
        TimeTicks at;
        ASSERT_TRUE(session->placeImport(take, u"ramp", track, at));
    }

    // A saved song with a take, and a second take recorded then removed (an undo step names
    // it); the session is open on it.
    void openSongWithTakes() {
        {
            Song song(project());
            Track* track = song.addTrack();
            const fs::path take = song.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(20000, 300)));
            auto segment = std::make_unique<Segment>(TimeTicks());
            segment->setFile(take);
            track->addSegment(std::move(segment));
            ASSERT_TRUE(song.save());
        }
        open();
        Song& song = session->song();
        Track* track = song.tracks()[0].get();
        const fs::path take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(20000, -300)));
        track->addSegment(std::make_unique<Segment>(TimeTicks::fromMilliseconds(1000),
                                                    song.takes().takeFor(take)));
        song.removeTrack(track);
    }
};

TEST_F(SessionSaveAsTest, TheSessionEditsTheCopyAndTheOldSongStaysAsItWas) {
    openSongWithTakes();
    const auto oldFiles = takefile::filesBelow(dir.path());
    ASSERT_TRUE(session->saveAs(copyProject()));
    EXPECT_EQ(session->song().path(), copyProject());
    EXPECT_EQ(takefile::filesBelow(dir / "copy.Audio").size(), 2u);

    // Undo brings the track back, playing the copies; whatever follows, the old song's files
    // stay.
    session->song().history().undo();
    ASSERT_EQ(session->song().tracks().size(), 1u);
    for (const auto& segment : session->song().tracks()[0]->segments()) {
        EXPECT_EQ(segment->path().parent_path(), dir / "copy.Audio");
        EXPECT_TRUE(segment->hasAudio());
    }
    session->song().removeTrack(session->song().tracks()[0].get());
    ASSERT_TRUE(session->save());
    session->close();
    session.reset();
    for (const auto& [name, bytes] : oldFiles) {
        EXPECT_EQ(takefile::readAll(dir / name), bytes) << name;
    }
    EXPECT_TRUE(takefile::filesBelow(dir / "copy.Audio").empty())
        << "the copies went with the history";
}

// Saved as under its own name, the song is saved: the project file names the take, the
// journal goes.
TEST_F(SessionSaveAsTest, ItsOwnNameSavesTheSong) {
    {
        Song song(project());
        song.addTrack();
        ASSERT_TRUE(song.save());
    }
    open();
    recordOnto(session->song().tracks()[0].get(), 2);
    ASSERT_TRUE(fs::exists(RecordingJournal::pathFor(project())));
    ASSERT_TRUE(session->saveAs(project()));
    EXPECT_EQ(session->song().path(), project());
    EXPECT_FALSE(session->song().isModified());
    EXPECT_FALSE(fs::exists(RecordingJournal::pathFor(project())));
    EXPECT_EQ(takefile::filesBelow(dir / "demo.Audio").size(), 1u) << "nothing copied";
    EXPECT_EQ(Song(project()).tracks()[0]->segments().size(), 1u);
}

// A song replaced by the save as goes with its journal: its unsaved takes are not this song's.
TEST_F(SessionSaveAsTest, AReplacedSongsJournalGoesWithIt) {
    openSongWithTakes();
    takefile::writeAll(copyProject(), "another song");
    const fs::path theirJournal = RecordingJournal::pathFor(copyProject());
    takefile::writeAll(theirJournal, "zel0042.wav\t0\t0\tTrack 1\n");
    ASSERT_TRUE(session->saveAs(copyProject()));
    EXPECT_EQ(session->song().path(), copyProject());
    EXPECT_EQ(Song(copyProject()).tracks().size(), 0u);
    EXPECT_EQ(Song(project()).tracks().size(), 1u);
    EXPECT_FALSE(fs::exists(theirJournal)) << "the replaced song's unsaved takes go with it";
}

TEST_F(SessionSaveAsTest, AFolderThatCannotBeWrittenLeavesNothing) {
    openSongWithTakes();
    fs::create_directories(dir / "locked");
    ReadOnlyFolder readOnly(dir / "locked");
    if (!readOnly.ok()) {
        GTEST_SKIP() << "no read-only folder: " << readOnly.error;
    }
    EXPECT_FALSE(session->saveAs(dir / "locked" / "copy.zelproj"));
    EXPECT_TRUE(session->song().lastSaveError().failed());
    readOnly.restore();
    EXPECT_TRUE(takefile::filesBelow(dir / "locked").empty());
    EXPECT_EQ(session->song().path(), project());
    EXPECT_TRUE(session->song().isModified());
}

// An imported take that was not saved comes back after a crash, as a recorded one does.
TEST_F(SessionSaveAsTest, AnUnsavedImportIsJournaledLikeARecording) {
    open();
    importOnto(nullptr);
    ASSERT_EQ(session->song().tracks().size(), 1u);
    open(); // as after a crash: nothing saved
    ASSERT_EQ(session->recoverTakes().size(), 1u);
    ASSERT_EQ(session->song().tracks().size(), 1u);
    EXPECT_EQ(session->song().tracks()[0]->name(), u"ramp");
    ASSERT_EQ(session->song().tracks()[0]->segments().size(), 1u);
    EXPECT_TRUE(session->song().tracks()[0]->segments()[0]->hasAudio());
}

TEST_F(SessionSaveAsTest, TheSongSavedBeforeKeepsNoJournalAndGetsNothingBack) {
    const struct {
        const char* what;
        std::function<void(Track*)> unsaved;
    } cases[] = {
        {"a recorded take", [this](Track* track) { recordOnto(track, 3); }},
        {"an undone import",
         [this](Track* track) {
             importOnto(track);
             session->song().history().undo();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.reset();
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        {
            Song song(project());
            song.addTrack()->setName(u"Guitar");
            ASSERT_TRUE(song.save());
        }
        const std::string savedBefore = takefile::readAll(project());
        const fs::path oldJournal = RecordingJournal::pathFor(project());

        open();
        c.unsaved(session->song().tracks()[0].get());
        ASSERT_TRUE(fs::exists(oldJournal)) << "the unsaved take is journaled";
        ASSERT_TRUE(session->saveAs(copyProject()));
        EXPECT_EQ(session->song().path(), copyProject());
        EXPECT_EQ(takefile::readAll(project()), savedBefore) << "its project untouched";
        EXPECT_FALSE(fs::exists(oldJournal)) << "no journal beside the song saved before";
        EXPECT_FALSE(fs::exists(RecordingJournal::pathFor(copyProject())))
            << "the copy's project file names every take";

        // Opened again after a quit: the old song is as it was saved, and nothing comes back.
        open();
        EXPECT_TRUE(session->recoverTakes().empty());
        EXPECT_FALSE(session->song().isModified());
        ASSERT_EQ(session->song().tracks().size(), 1u);
        EXPECT_TRUE(session->song().tracks()[0]->segments().empty());
        EXPECT_EQ(takefile::readAll(project()), savedBefore);
    }
}

TEST_F(SessionSaveAsTest, TheNewSongsJournalNamesWhatIsUnsavedInIt) {
    {
        Song song(project());
        song.addTrack();
        ASSERT_TRUE(song.save());
    }
    open();
    recordOnto(session->song().tracks()[0].get(), 2);
    ASSERT_TRUE(session->saveAs(copyProject()));
    const RecordingJournal copyJournal(copyProject());
    EXPECT_TRUE(copyJournal.read().empty());

    recordOnto(session->song().tracks()[0].get(), 2);
    ASSERT_EQ(copyJournal.read().size(), 1u) << "a take recorded into the copy";
    EXPECT_EQ(session->journaledTakes(), std::vector<std::string>{copyJournal.read()[0].takeName});
    EXPECT_FALSE(fs::exists(RecordingJournal::pathFor(project())));

    // Gone as after a crash: the copy gets its take back, the old song nothing.
    open(copyProject());
    ASSERT_EQ(session->recoverTakes().size(), 1u);
    EXPECT_EQ(session->song().tracks()[0]->segments().size(), 2u);
    open();
    EXPECT_TRUE(session->recoverTakes().empty());
    EXPECT_TRUE(session->song().tracks()[0]->segments().empty());
}

} // namespace
