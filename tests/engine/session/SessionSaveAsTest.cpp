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
};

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
