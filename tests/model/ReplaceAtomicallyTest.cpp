// fileio::replaceAtomically: the target is replaced whole or not at all, keeps its permissions,
// and a failure comes back with the system's error number and the step that failed, up to the
// song's save.
#include "model/FileIo.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fileio::Error writeText(const fileio::NewFile& file, const std::string& text) {
    return fileio::writeBytes(file, text);
}

class ReplaceAtomicallyTest : public ::testing::Test {
protected:
    fs::path target() const { return dir / "file.txt"; }
    std::string newName(unsigned n) const {
        return "file.txt.new-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    }

    TempDir dir;
};

TEST_F(ReplaceAtomicallyTest, TheNewFileReplacesTheOldOneWholeAndKeepsItsPermissions) {
    takefile::writeAll(target(), "old text");
    ::chmod(target().c_str(), 0604);
    // A name left by a killed process of the same id is skipped and left alone.
    takefile::writeAll(dir / newName(0), "left over");
    std::string seenDuring;
    std::string targetDuring;
    fileio::ReplaceOptions options;
    options.beforeRename = [&](const fs::path& newFile) {
        seenDuring = newFile.filename().native();
        targetDuring = takefile::readAll(target());
    };
    const fileio::Error error = fileio::replaceAtomically(
        target(), [](const fileio::NewFile& file) { return writeText(file, "new text"); }, options);
    EXPECT_FALSE(error.failed()) << error.message();
    EXPECT_EQ(seenDuring, newName(1));
    EXPECT_EQ(targetDuring, "old text") << "the old file stays until the rename";
    EXPECT_EQ(takefile::readAll(target()), "new text");
    struct stat info {};
    ASSERT_EQ(::stat(target().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"file.txt", newName(0)}));
    EXPECT_EQ(takefile::readAll(dir / newName(0)), "left over");
}

// Each step that can fail, with what it leaves: the old file as it was, no new file.
TEST_F(ReplaceAtomicallyTest, AFailureSaysWhatWasBeingDoneAndLeavesTheOldFile) {
    const std::string path = target().native();
    const std::string made = (dir / newName(0)).native();
    const struct {
        const char* what;
        fs::path target;
        int code;
        std::string action;
    } cases[] = {
        {"no folder to write in", dir / "missing" / "file.txt", ENOENT,
         "creating a new file beside " + (dir / "missing" / "file.txt").native()},
        {"the writer's own failure", target(), EPIPE, "sending"},
        {"a full disk", target(), EFBIG, "writing " + made},
        {"a folder in the way", dir / "folder", EISDIR,
         "renaming " + (dir / "folder.new-").native() + std::to_string(::getpid()) + "-0 to " +
             (dir / "folder").native()},
    };
    fs::create_directories(dir / "folder" / "inside");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        takefile::writeAll(target(), "old text");
        fileio::Error error;
        {
            std::optional<FileSizeLimit> limit;
            if (c.code == EFBIG) {
                limit.emplace(4);
            }
            error = fileio::replaceAtomically(c.target, [&c](const fileio::NewFile& file) {
                if (c.code == EPIPE) {
                    return fileio::Error::of(EPIPE, "sending");
                }
                return writeText(file, "new text");
            });
        }
        EXPECT_TRUE(error.failed());
        EXPECT_EQ(error.code, c.code) << error.message();
        EXPECT_EQ(error.action, c.action);
        EXPECT_EQ(error.message(), std::string(std::strerror(c.code)) + " (" + c.action + ")");
        EXPECT_EQ(takefile::readAll(target()), "old text");
        EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"file.txt", "folder"}));
    }
    EXPECT_EQ(fileio::Error::of(0, "reading").code, EIO) << "a failure always has a number";
    EXPECT_FALSE(fileio::Error().failed());
}

// The cause reaches what the song and the journal report.
TEST_F(ReplaceAtomicallyTest, TheSongsSaveKeepsTheCause) {
    Song song(dir / "song.zelproj");
    song.addTrack();
    ASSERT_TRUE(song.save());
    EXPECT_FALSE(song.lastSaveError().failed());
    song.addTrack();
    {
        const FileSizeLimit limit(100);
        EXPECT_FALSE(song.save());
    }
    EXPECT_EQ(song.lastSaveError().code, EFBIG);
    EXPECT_EQ(song.lastSaveError().action, "writing " + (dir / "song.zelproj.saving-").native() +
                                               std::to_string(::getpid()) + "-0");
    EXPECT_TRUE(song.isModified());
    ASSERT_TRUE(song.save());
    EXPECT_FALSE(song.lastSaveError().failed());

    RecordingJournal journal(dir / "song.zelproj");
    RecordingJournal::Entry entry;
    entry.takeName = "zel0001.wav";
    {
        const FileSizeLimit limit(4);
        EXPECT_FALSE(journal.add(entry));
    }
    EXPECT_FALSE(fs::exists(journal.path()));
    EXPECT_TRUE(journal.add(entry));
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"song.Audio", "song.zelproj", "song.zelproj.recording"}));
}

} // namespace
