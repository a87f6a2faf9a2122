// A recording killed with SIGKILL: a child process records through a session over the scripted
// driver and is killed after several buffers; a session opened on the song again puts the take
// back onto its track, and keeps doing so after a second crash until the song is saved.
#include "engine/session/SongSession.h"
#include "model/RecordingJournal.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveReader.h"
#include "tests/engine/session/SessionFixture.h"
#include "tests/model/TakeFile.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBuffers = 5;

std::vector<uint8_t> block(int i) {
    std::vector<uint8_t> b(2 * Transport::kBufferFrames);
    for (size_t j = 0; j < b.size(); ++j) {
        b[j] = static_cast<uint8_t>(i * 31 + j * 7);
    }
    return b;
}

class CrashRecoveryTest : public SessionFixture {
protected:
    // In a child: opens the song, selects its second track, moves to `start`, records kBuffers
    // buffers, tells the parent and waits to be killed. The child has all it needs after fork:
    // the session starts its threads there.
    void recordInAChildAndKill(TimeTicks start) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            open();
            Track* second = session->song().tracks()[1].get();
            session->selectTrack(second);
            session->transport().locate(start);
            if (!session->transport().record(second)) {
                ::_exit(5);
            }
            for (int i = 0; i < kBuffers; ++i) {
                if (!inputStream()->complete(block(i)) || !outputStream()->complete()) {
                    ::_exit(6);
                }
                qtevents::deliverPosted();
            }
            const char ready = 1;
            if (::write(fds[1], &ready, 1) != 1) {
                ::_exit(7);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        char ready = 0;
        pollfd readable{fds[0], POLLIN, 0};
        EXPECT_EQ(::poll(&readable, 1, 60000), 1) << "the child did not record";
        EXPECT_EQ(::read(fds[0], &ready, 1), 1);
        ::close(fds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself with status " << status;
    }

    const Track& track(size_t i) const { return *session->song().tracks().at(i); }
};

TEST_F(CrashRecoveryTest, ARecordingKilledWithSigkillComesBackUntilTheSongIsSaved) {
    {
        Song song(project());
        song.addTrack()->setName(u"Drums");
        song.addTrack()->setName(u"Guitar");
        ASSERT_TRUE(song.save());
    }
    const std::string savedBefore = takefile::readAll(project());
    const TimeTicks start = TimeTicks::fromMilliseconds(1250);
    recordInAChildAndKill(start);

    // What the killed process left: the project file as it was, the journal and the take,
    // complete up to the last buffer appended.
    EXPECT_EQ(takefile::readAll(project()), savedBefore);
    const RecordingJournal journal(project());
    const std::vector<RecordingJournal::Entry> entries = journal.read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].trackIndex, 1);
    EXPECT_EQ(entries[0].trackName, u"Guitar");
    EXPECT_EQ(entries[0].position, start);
    const fs::path takePath = Song::audioFolderFor(project()) / entries[0].takeName;
    auto reader = WaveReader::open(takePath);
    ASSERT_NE(reader, nullptr) << "the unfinished take is a valid file";
    EXPECT_GE(reader->frames(), (kBuffers - 1) * kFrames) << "at most the last buffer is missing";
    EXPECT_EQ(reader->frames(), kBuffers * kFrames) << "every appended buffer is on disk";
    std::vector<uint8_t> captured;
    for (int i = 0; i < kBuffers; ++i) {
        const std::vector<uint8_t> b = block(i);
        captured.insert(captured.end(), b.begin(), b.end());
    }
    const std::string file = takefile::readAll(takePath);
    ASSERT_EQ(file.size(), 44 + captured.size());
    EXPECT_EQ(std::memcmp(file.data() + 44, captured.data(), captured.size()), 0);
    reader.reset();

    // Opened again: the take is back on the track it was recorded onto.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the crash" : "after a second crash before saving");
        open();
        const std::vector<RecordingJournal::Entry> recovered = session->recoverTakes();
        ASSERT_EQ(recovered.size(), 1u);
        EXPECT_TRUE(session->song().isModified());
        ASSERT_EQ(session->song().tracks().size(), 2u);
        EXPECT_TRUE(track(0).segments().empty());
        ASSERT_EQ(track(1).segments().size(), 1u);
        const Segment& segment = *track(1).segments()[0];
        EXPECT_EQ(segment.position(), start);
        EXPECT_EQ(segment.length(), TimeTicks::fromFrames(kBuffers * kFrames, 44100));
        EXPECT_EQ(segment.path(), takePath);
        EXPECT_TRUE(fs::exists(journal.path())) << "kept until the song is saved";
        // Gone without saving, as a crash would leave it: nothing is saved on destruction.
        session.reset();
    }

    open();
    ASSERT_EQ(session->recoverTakes().size(), 1u);
    ASSERT_TRUE(session->save());
    EXPECT_FALSE(session->song().isModified());
    EXPECT_FALSE(fs::exists(journal.path())) << "the project file names the take now";
    session.reset();

    open();
    EXPECT_TRUE(session->recoverTakes().empty()) << "nothing is left to recover";
    EXPECT_FALSE(session->song().isModified());
    ASSERT_EQ(track(1).segments().size(), 1u);
    EXPECT_EQ(track(1).segments()[0]->position(), start);
}

TEST_F(CrashRecoveryTest, TheJournalNamesTheTakeBeforeItsFirstBufferAndGoesWithASave) {
    {
        Song song(project());
        song.addTrack();
        ASSERT_TRUE(song.save());
    }
    open();
    Track* first = session->song().tracks()[0].get();
    session->selectTrack(first);
    Transport& transport = session->transport();
    const RecordingJournal journal(project());

    ASSERT_TRUE(transport.record(first));
    ASSERT_EQ(journal.read().size(), 1u) << "written before any buffer";
    const std::string name = journal.read()[0].takeName;
    EXPECT_EQ(Song::audioFolderFor(project()) / name, session->song().audioFolder() / name);
    ASSERT_TRUE(inputStream()->complete(block(0)));
    qtevents::deliverPosted();

    // A save while recording: the take in progress is not in the project file yet.
    ASSERT_TRUE(session->save());
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read()[0].takeName, name);

    transport.stop(); // a segment, still unsaved
    EXPECT_FALSE(transport.isRecording());
    ASSERT_EQ(journal.read().size(), 1u) << "kept until a save";
    ASSERT_EQ(heard.placed.size(), 1u);
    EXPECT_EQ(heard.placed[0], first);

    ASSERT_TRUE(transport.record(first)); // a second take
    ASSERT_EQ(journal.read().size(), 2u);
    transport.stop();
    ASSERT_TRUE(session->save());
    EXPECT_FALSE(fs::exists(journal.path()));

    // Closing without saving lets the takes go, as the user chose.
    ASSERT_TRUE(transport.record(first));
    transport.stop();
    ASSERT_TRUE(fs::exists(journal.path()));
    session->close();
    EXPECT_FALSE(fs::exists(journal.path()));
}

} // namespace
