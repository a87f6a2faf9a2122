// fileio::openForReading: what every reader of the model opens its files with. It never waits
// in the open, takes only a regular file and says why it took none.
#include "audio/AudioBuffer.h"
#include "model/FileIo.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/TakeFile.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What openForReading gives in a child process that runs as an ordinary user: the error code,
// or 0 when the file opened.
int codeAsOrdinaryUser(const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!unprivileged::become()) {
            ::_exit(255);
        }
        fileio::Error error;
        const int fd = fileio::openForReading(path, error);
        ::_exit(fd >= 0 ? 0 : error.code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenForReading, ARegularFileOpensBlockingAndCloseOnExec) {
    TempDir dir;
    takefile::writeAll(dir / "file.txt", "text");
    fileio::Error error;
    const int fd = fileio::openForReading(dir / "file.txt", error);
    ASSERT_GE(fd, 0) << error.message();
    EXPECT_FALSE(error.failed());
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char text[4];
    EXPECT_EQ(::read(fd, text, 4), 4);
    ::close(fd);
}

// What is not a readable regular file comes back at once with its cause. A FIFO without a
// writer would hold a plain open for ever.
TEST(OpenForReading, AnythingElseIsRefusedAtOnceWithItsCause) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    const struct {
        const char* what;
        fs::path path;
        int code;
        std::string reason;
    } cases[] = {
        {"missing", dir / "missing", ENOENT, "No such file or directory"},
        {"a folder", dir / "folder", EISDIR, "Is a directory"},
        {"a FIFO", dir / "fifo", EINVAL, "not a regular file (a FIFO)"},
        {"a device", "/dev/null", EINVAL, "not a regular file (a device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fileio::Error error;
        EXPECT_EQ(fileio::openForReading(c.path, error), -1);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.reason(), c.reason);
        EXPECT_EQ(error.message(), c.reason + " (opening " + c.path.native() + ")");
    }
}

TEST(OpenForReading, AFileThatMayNotBeReadIsPermissionDenied) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    takefile::writeAll(dir / "secret", "text");
    ::chmod((dir / "secret").c_str(), 0200);
    EXPECT_EQ(codeAsOrdinaryUser(dir / "secret"), EACCES);
}

TEST(OpenForReading, NoDescriptorLeftIsTooManyOpenFiles) {
    TempDir dir;
    takefile::writeAll(dir / "file.txt", "text");
    fileio::Error error;
    {
        const OpenFileLimit limit(3);
        ASSERT_TRUE(limit.holds());
        EXPECT_EQ(fileio::openForReading(dir / "file.txt", error), -1);
    }
    EXPECT_EQ(error.code, EMFILE);
    EXPECT_EQ(error.reason(), "Too many open files");
}

// The readers of the model open their files so: a FIFO at a project's path, or at its
// journal's, gives what no file gives, at once.
TEST(OpenForReading, AFifoForAProjectOrAJournalDoesNotHoldTheSong) {
    TempDir dir;
    const fs::path project = dir / "song.zelproj";
    ASSERT_EQ(::mkfifo(project.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(RecordingJournal::pathFor(project).c_str(), 0644), 0);
    Song song(project);
    EXPECT_TRUE(song.tracks().empty());
    EXPECT_TRUE(RecordingJournal(project).read().empty());
}

// A take whose file is replaced by a FIFO after the song checked it: a read neither waits nor
// plays anything, and the song says which take and why.
TEST(OpenForReading, ATakeReplacedByAFifoAfterTheLoadIsSilentAndReported) {
    TempDir dir;
    const fs::path project = dir / "song.zelproj";
    fs::path takePath;
    {
        Song song(project);
        takePath = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(takePath, 44100, std::vector<int16_t>(4410, 1000)));
        song.addTrack()->addSegment(
            std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(takePath)));
        ASSERT_TRUE(song.save());
    }
    Song song(project);
    ASSERT_FALSE(song.takes().takeFailure().failed());
    fs::remove(takePath);
    ASSERT_EQ(::mkfifo(takePath.c_str(), 0644), 0);
    AudioBuffer out(1024, 1, 44100, 2);
    out.silence();
    SongRenderer(song).render(out, TimeTicks());
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.sizeInBytes()),
              std::vector<uint8_t>(out.sizeInBytes(), 0));
    EXPECT_EQ(song.takes().takeFailure().message(),
              "not a regular file (a FIFO) (opening " + takePath.native() + ")");
}

// A take that is merely gone is silent, and no failure.
TEST(OpenForReading, AMissingTakeIsNoFailure) {
    TempDir dir;
    Song song(dir / "song.zelproj");
    song.addTrack()->addSegment(std::make_unique<Segment>(
        TimeTicks(), song.takes().takeFor(song.audioFolder() / "zel1.wav")));
    EXPECT_FALSE(song.takes().takeFailure().failed());
}

} // namespace
