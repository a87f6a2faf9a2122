// fileio::replaceAtomically: the target is replaced whole or not at all, keeps its permissions,
// and a failure comes back with the system's error number and the step that failed, up to the
// song's save.
#include "model/FileIo.h"
#include "model/ProjectFile.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The new file's name: "." + tag + "-" + 8 hexadecimal digits of the process id + "-" + 4 of
// the attempt.
std::string tempName(const char* tag, pid_t pid, unsigned attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".%s-%08x-%04x", tag, static_cast<unsigned>(pid), attempt);
    return name;
}

fileio::Error writeText(const fileio::NewFile& file, const std::string& text) {
    return fileio::writeBytes(file, text);
}

class ReplaceAtomicallyTest : public ::testing::Test {
protected:
    fs::path target() const { return dir / "file.txt"; }
    std::string newName(unsigned n) const { return tempName("new", ::getpid(), n); }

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
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{newName(0), "file.txt"}));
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
         "renaming " + (dir / newName(0)).native() + " to " + (dir / "folder").native()},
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

// The new file's name is short, whatever the target's: a target of the longest name the file
// system takes is replaced too.
TEST_F(ReplaceAtomicallyTest, ATargetOfTheLongestNameIsReplaced) {
    const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 30);
    const fs::path target = dir / std::string(static_cast<size_t>(longest), 'n');
    takefile::writeAll(target, "old text");
    const fileio::Error error = fileio::replaceAtomically(
        target, [](const fileio::NewFile& file) { return writeText(file, "new text"); });
    EXPECT_FALSE(error.failed()) << error.message();
    EXPECT_EQ(takefile::readAll(target), "new text");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{target.filename().native()});
}

// A target that is a symbolic link stays one: the file it links to gets the new text, with the
// new file made in that file's folder, and the link's folder gets nothing.
TEST_F(ReplaceAtomicallyTest, ALinkStaysALinkAndItsFileIsReplaced) {
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in links/, points to
        fs::path file;                                          // where the text lands
    } cases[] = {
        {"a relative link", {{"song", "../real/file.txt"}}, dir / "real" / "file.txt"},
        {"an absolute link",
         {{"song", (dir / "real" / "file.txt").native()}},
         dir / "real" / "file.txt"},
        {"a chain of two",
         {{"song", "middle"}, {"middle", "../real/file.txt"}},
         dir / "real" / "file.txt"},
        {"a link to a file not made yet", {{"song", "../real/new.txt"}}, dir / "real" / "new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "links");
        fs::create_directories(dir / "links");
        takefile::writeAll(dir / "real" / "file.txt", "old text");
        fs::remove(dir / "real" / "new.txt");
        ::chmod((dir / "real" / "file.txt").c_str(), 0640);
        for (const auto& [name, to] : c.links) {
            fs::create_symlink(to, dir / "links" / name);
        }
        const fileio::Error error =
            fileio::replaceAtomically(dir / "links" / "song", [](const fileio::NewFile& file) {
                return writeText(file, "new text");
            });
        EXPECT_FALSE(error.failed()) << error.message();
        EXPECT_TRUE(fs::is_symlink(dir / "links" / "song"));
        EXPECT_EQ(fs::read_symlink(dir / "links" / "song"), c.links.front().second);
        EXPECT_EQ(takefile::readAll(c.file), "new text");
        EXPECT_EQ(folderEntries(dir / "links").size(), c.links.size()) << "nothing but the links";
        EXPECT_EQ(folderEntries(dir / "real").size(), c.file.filename() == "new.txt" ? 2u : 1u);
        if (c.file.filename() == "file.txt") {
            struct stat info {};
            ASSERT_EQ(::stat(c.file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
    }
    // Links that lead round in a circle: nothing is written anywhere.
    fs::remove_all(dir / "links");
    fs::create_directories(dir / "links");
    fs::create_symlink("b", dir / "links" / "a");
    fs::create_symlink("a", dir / "links" / "b");
    const fileio::Error loop = fileio::replaceAtomically(
        dir / "links" / "a", [](const fileio::NewFile& file) { return writeText(file, "x"); });
    EXPECT_EQ(loop.code, ELOOP);
    EXPECT_EQ(folderEntries(dir / "links"), (std::vector<std::string>{"a", "b"}));
}

// A project that is a link to a project elsewhere: the save writes the project linked to.
TEST_F(ReplaceAtomicallyTest, ASongSavedThroughALinkWritesTheFileLinkedTo) {
    fs::create_directories(dir / "elsewhere");
    {
        Song song(dir / "elsewhere" / "song.zelproj");
        song.addTrack();
        ASSERT_TRUE(song.save());
    }
    fs::create_symlink("elsewhere/song.zelproj", dir / "link.zelproj");
    Song linked(dir / "link.zelproj");
    ASSERT_EQ(linked.tracks().size(), 1u);
    linked.addTrack();
    ASSERT_TRUE(linked.save()) << linked.lastSaveError().message();
    EXPECT_TRUE(fs::is_symlink(dir / "link.zelproj"));
    EXPECT_EQ(takefile::readAll(dir / "elsewhere" / "song.zelproj"), ProjectFile::text(linked));
    EXPECT_EQ(Song(dir / "elsewhere" / "song.zelproj").tracks().size(), 2u);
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
    EXPECT_EQ(song.lastSaveError().action,
              "writing " + (dir / tempName("saving", ::getpid(), 0)).native());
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
