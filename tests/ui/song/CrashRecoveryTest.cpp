// A recording killed with SIGKILL: a child process records with the scripted driver and is
// killed after several buffers; opening the song again puts the take back onto its track, and
// keeps doing so after a second crash until the song is saved.
#include "audio/AudioBuffer.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/MessageBox.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <QCoreApplication>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrames = SongWindow::kBufferFrames;
constexpr int kBuffers = 5;

std::vector<uint8_t> block(int i) {
    std::vector<uint8_t> b(2 * kFrames);
    for (size_t j = 0; j < b.size(); ++j) {
        b[j] = static_cast<uint8_t>(i * 31 + j * 7);
    }
    return b;
}

class CrashRecoveryTest : public SongWindowFixture {
protected:
    // Both metronome switches on, as a Settings has them unless told otherwise.
    void open() { SongWindowFixture::open(scriptedSettings(0, true, true)); }

    // In a child: opens the song, selects its second track, taps the position, records
    // kBuffers buffers, tells the parent and waits to be killed. Returns the start position
    // the child recorded from. The offscreen QApplication runs no thread of its own, so the
    // child has all it needs after fork.
    TimeTicks recordInAChildAndKill() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            open();
            TrackView& view = window->trackView();
            view.onTap(50, 12 + view.laneHeight() + 5); // the second track
            view.onTap(view.clientWidthUnits() / 4, 5); // a position in the measure strip
            const int64_t start = view.playPosition().count();
            window->onCommand(SongWindow::kStartRecording);
            if (!window->isRecording()) {
                ::_exit(5);
            }
            for (int i = 0; i < kBuffers; ++i) {
                if (!inputStream()->complete(block(i)) || !outputStream()->complete()) {
                    ::_exit(6);
                }
                QCoreApplication::sendPostedEvents();
            }
            if (::write(fds[1], &start, sizeof start) != sizeof start) {
                ::_exit(7);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        int64_t start = -1;
        pollfd ready{fds[0], POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 60000), 1) << "the child did not record";
        EXPECT_EQ(::read(fds[0], &start, sizeof start), static_cast<ssize_t>(sizeof start));
        ::close(fds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself with status " << status;
        return TimeTicks(start);
    }

    const Track& track(size_t i) const { return *window->song().tracks().at(i); }
};

TEST_F(CrashRecoveryTest, ARecordingKilledWithSigkillComesBackUntilTheSongIsSaved) {
    {
        Song song(project());
        song.addTrack()->setName(u"Drums");
        song.addTrack()->setName(u"Guitar");
        ASSERT_TRUE(song.save());
    }
    const std::string savedBefore = takefile::readAll(project());
    const TimeTicks start = recordInAChildAndKill();
    ASSERT_GT(start.count(), 0);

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

    // Opened again: the take is back on the track it was recorded onto, and the user is told.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the crash" : "after a second crash before saving");
        asked.clear();
        open();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].text.contains("back on its track")) << asked[0].text.toStdString();
        EXPECT_EQ(asked[0].caption, "Korvalt");
        EXPECT_TRUE(window->song().isModified());
        EXPECT_TRUE(window->title().startsWith("*"));
        ASSERT_EQ(window->song().tracks().size(), 2u);
        EXPECT_TRUE(track(0).segments().empty());
        ASSERT_EQ(track(1).segments().size(), 1u);
        const Segment& segment = *track(1).segments()[0];
        EXPECT_EQ(segment.position(), start);
        EXPECT_EQ(segment.length(), TimeTicks::fromFrames(kBuffers * kFrames, 44100));
        EXPECT_EQ(segment.path(), takePath);
        EXPECT_TRUE(fs::exists(journal.path())) << "kept until the song is saved";
        // Gone without saving, as a crash would leave it: nothing is saved on destruction.
        window.reset();
    }

    asked.clear();
    open();
    window->onCommand(SongWindow::kSaveSong);
    EXPECT_FALSE(window->song().isModified());
    EXPECT_FALSE(fs::exists(journal.path())) << "the project file names the take now";
    window.reset();

    asked.clear();
    open();
    EXPECT_TRUE(asked.empty()) << "nothing is left to recover";
    EXPECT_FALSE(window->song().isModified());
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
    TrackView& view = window->trackView();
    view.onTap(50, 12 + 5);
    const RecordingJournal journal(project());

    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    ASSERT_EQ(journal.read().size(), 1u) << "written before any buffer";
    const std::string first = journal.read()[0].takeName;
    EXPECT_EQ(Song::audioFolderFor(project()) / first, window->song().audioFolder() / first);
    ASSERT_TRUE(inputStream()->complete(block(0)));
    QCoreApplication::sendPostedEvents();

    // A save while recording: the take in progress is not in the project file yet.
    window->onCommand(SongWindow::kSaveSong);
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read()[0].takeName, first);

    window->onCommand(kActionSoftkey); // stop: a segment, still unsaved
    EXPECT_FALSE(window->isRecording());
    ASSERT_EQ(journal.read().size(), 1u) << "kept until a save";

    window->onCommand(SongWindow::kStartRecording); // a second take
    ASSERT_EQ(journal.read().size(), 2u);
    window->onCommand(kActionSoftkey);
    window->onCommand(SongWindow::kSaveSong);
    EXPECT_FALSE(fs::exists(journal.path()));

    // Closing without saving lets the takes go, as the user chose.
    window->onCommand(SongWindow::kStartRecording);
    window->onCommand(kActionSoftkey);
    ASSERT_TRUE(fs::exists(journal.path()));
    setMessageBoxAnswerer([](const MessageBoxRequest&) { return MessageBoxAnswer::Yes; });
    EXPECT_TRUE(window->canClose(1));
    EXPECT_FALSE(fs::exists(journal.path()));
}

} // namespace
