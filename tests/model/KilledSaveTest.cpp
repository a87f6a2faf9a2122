// A process killed with SIGKILL in the middle of a save, after the new text is written to the
// temporary file and before that file is renamed over the project file: the previous project
// file stays intact and loadable, and the temporary file left behind confuses neither the next
// load nor the next save.
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

int hookPipe = -1;

// Tells the parent that the temporary file is complete, then waits to be killed.
void stopInTheMiddle(const fs::path&) {
    const char byte = 's';
    if (::write(hookPipe, &byte, 1) != 1) {
        ::_exit(3);
    }
    for (;;) {
        ::pause();
    }
}

// The temporary file of a save: ".saving-" + the process id in 8 hexadecimal digits + "-" +
// the attempt in 4.
std::string savingName(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, ".saving-%08x-0000", static_cast<unsigned>(pid));
    return name;
}

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().native();
        if (name.starts_with(".saving-")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class KilledSaveTest : public ::testing::Test {
protected:
    void TearDown() override { Song::setSaveHook(nullptr); }

    // Runs a save of the song with the new track names in a child, which is killed with SIGKILL
    // inside the save. Returns the child's process id.
    pid_t saveAndKill(const std::vector<std::u16string>& names) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            hookPipe = fds[1];
            Song song(project());
            for (const std::u16string& name : names) {
                song.addTrack()->setName(name);
            }
            Song::setSaveHook(stopInTheMiddle);
            song.save();
            ::_exit(4); // not reached: the hook never returns
        }
        ::close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 30000), 1) << "the child did not reach the hook";
        char byte = 0;
        EXPECT_EQ(::read(fds[0], &byte, 1), 1);
        ::close(fds[0]);
        EXPECT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        return child;
    }

    fs::path project() const { return dir / "song.zelproj"; }

    TempDir dir;
};

TEST_F(KilledSaveTest, ThePreviousFileStaysAndTheLeftoverIsHarmless) {
    {
        Song song(project());
        song.addTrack()->setName(u"old");
        ASSERT_TRUE(song.save());
    }
    const std::string old = takefile::readAll(project());

    const pid_t child = saveAndKill({u"new 1", u"new 2"});
    EXPECT_EQ(takefile::readAll(project()), old) << "the project file is untouched";
    const std::vector<std::string> left = leftovers(dir.path());
    ASSERT_EQ(left.size(), 1u) << "the killed save leaves its temporary file";
    EXPECT_EQ(left[0], savingName(child));

    // The next load reads the project file alone.
    Song loaded(project());
    ASSERT_EQ(loaded.tracks().size(), 1u);
    EXPECT_EQ(loaded.tracks()[0]->name(), u"old");
    EXPECT_FALSE(loaded.isModified());

    // A leftover may carry the very name this process's next save picks first (a process id
    // used again); the save takes another name and leaves the leftover as it is.
    const fs::path clash = dir / savingName(::getpid());
    fs::rename(dir / left[0], clash);
    const std::string leftoverText = takefile::readAll(clash);
    loaded.addTrack()->setName(u"saved");
    ASSERT_TRUE(loaded.save());
    EXPECT_EQ(takefile::readAll(project()), ProjectFile::text(loaded));
    EXPECT_EQ(takefile::readAll(clash), leftoverText);
    EXPECT_EQ(leftovers(dir.path()).size(), 1u) << "the save leaves no file of its own";

    Song again(project());
    ASSERT_EQ(again.tracks().size(), 2u);
    EXPECT_EQ(again.tracks()[1]->name(), u"saved");
}

TEST_F(KilledSaveTest, AKilledFirstSaveLeavesNoProjectFileAndAnEmptySong) {
    saveAndKill({u"never saved"});
    EXPECT_FALSE(fs::exists(project()));
    Song song(project());
    EXPECT_TRUE(song.tracks().empty());
    EXPECT_TRUE(song.save());
}

} // namespace
