// Where the session puts what comes in: a finished take onto the selected track (or a new one
// when that went away while recording), an imported take onto its track or a new one named
// after the file, one undo step each, journaled until a save.
#include "engine/session/SongSession.h"
#include "model/RecordingJournal.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "tests/engine/session/SessionFixture.h"
#include "tests/model/TakeFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using SongSessionTest = SessionFixture;

// A take whose selected track went away while it was recorded goes onto a new track at the
// end; one whose track is still there goes onto it.
TEST_F(SongSessionTest, ATakeWhoseTrackWentAwayGoesOntoANewTrack) {
    open();
    Track* first = session->song().addTrack();
    Track* second = session->song().addTrack();
    session->selectTrack(second);
    ASSERT_TRUE(session->transport().record(second));
    session->song().removeTrack(second);
    session->selectTrack(nullptr); // as the window's selection goes with its track
    session->transport().stop();
    ASSERT_EQ(heard.placed.size(), 1u);
    EXPECT_TRUE(heard.newTracks[0]);
    ASSERT_EQ(session->song().tracks().size(), 2u);
    EXPECT_EQ(heard.placed[0], session->song().tracks()[1].get());
    EXPECT_EQ(session->song().tracks()[1]->segments().size(), 1u);
    EXPECT_TRUE(first->segments().empty());
    const RecordingJournal journal(project());
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read()[0].trackIndex, 1) << "journaled on the track it went to";
}

// Imports one after the other: the first onto the track at the position (or a new track named
// after the file), each next where the one before ends on the same track; one step each.
TEST_F(SongSessionTest, ImportsGoOneAfterTheOtherAsOneStepEach) {
    const struct {
        const char* what;
        bool withTrack;
        size_t steps; // undo steps after both imports
    } cases[] = {{"onto the selected track", true, 3}, {"onto a new track", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.reset();
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        open();
        Track* track = c.withTrack ? session->song().addTrack() : nullptr;
        TimeTicks at = TimeTicks::fromMilliseconds(1000);
        std::vector<fs::path> takes;
        for (int i = 0; i < 2; ++i) {
            const fs::path take = session->newImportTake();
            ASSERT_FALSE(take.empty());
            ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(22050, 100)));
            ASSERT_TRUE(session->placeImport(take, u"Bass", track, at));
            takes.push_back(take);
        }
        ASSERT_EQ(session->song().tracks().size(), 1u);
        const Track& onto = *session->song().tracks()[0];
        EXPECT_EQ(track, &onto);
        EXPECT_EQ(onto.name(), c.withTrack ? u"Track 1" : u"Bass");
        ASSERT_EQ(onto.segments().size(), 2u);
        EXPECT_EQ(onto.segments()[0]->position(), TimeTicks::fromMilliseconds(1000));
        EXPECT_EQ(onto.segments()[1]->position(), TimeTicks::fromMilliseconds(1500));
        EXPECT_EQ(at, TimeTicks::fromMilliseconds(2000)) << "where the next one would go";
        EXPECT_EQ(session->song().history().undoCount(), c.steps);
        EXPECT_EQ(
            session->journaledTakes(),
            (std::vector<std::string>{takes[0].filename().string(), takes[1].filename().string()}));
        ASSERT_TRUE(session->save());
        EXPECT_TRUE(session->journaledTakes().empty());
    }
}

// An import over a segment of its track crossfades with it where they overlap, in the same
// undo step.
TEST_F(SongSessionTest, AnImportOverASegmentCrossfadesWithIt) {
    open();
    Track* track = session->song().addTrack();
    TimeTicks at = TimeTicks::fromMilliseconds(1000);
    const fs::path first = session->newImportTake();
    ASSERT_TRUE(takefile::write16(first, 44100, std::vector<int16_t>(22050, 100)));
    ASSERT_TRUE(session->placeImport(first, u"Bass", track, at));
    const size_t steps = session->song().history().undoCount();
    at = TimeTicks::fromMilliseconds(1400); // 100 ms, 4410 frames, before the first one ends
    const fs::path second = session->newImportTake();
    ASSERT_TRUE(takefile::write16(second, 44100, std::vector<int16_t>(22050, 100)));
    ASSERT_TRUE(session->placeImport(second, u"Bass", track, at));
    EXPECT_EQ(session->song().history().undoCount(), steps + 1);
    ASSERT_EQ(track->segments().size(), 2u);
    EXPECT_EQ(track->segments()[0]->fadeOut(), 4410u);
    EXPECT_EQ(track->segments()[1]->fadeIn(), 4410u);
    ASSERT_TRUE(session->song().history().undo());
    EXPECT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(track->segments()[0]->fadeOut(), 0u);
}

// A take that cannot be read back changes nothing and is not left behind.
TEST_F(SongSessionTest, AnImportWhoseTakeCannotBeReadBackChangesNothing) {
    open();
    Track* track = session->song().addTrack();
    const size_t steps = session->song().history().undoCount();
    const fs::path take = session->newImportTake();
    ASSERT_FALSE(take.empty());
    TimeTicks at;
    EXPECT_FALSE(session->placeImport(take, u"Bass", track, at)); // still empty
    EXPECT_FALSE(fs::exists(take));
    EXPECT_EQ(session->song().history().undoCount(), steps);
    EXPECT_TRUE(track->segments().empty());
    EXPECT_EQ(at, TimeTicks());
    EXPECT_TRUE(session->journaledTakes().empty());
}

} // namespace
