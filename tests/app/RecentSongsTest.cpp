// The list of songs opened most recently, in a temporary configuration folder.
#include "app/RecentSongs.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(RecentSongs, TheNewestComesFirstAndOnlyFiveAreKept) {
    TempDir config;
    RecentSongs recent(config.path());
    EXPECT_TRUE(recent.read().empty()) << "no file yet";
    std::vector<fs::path> songs;
    for (int i = 0; i < 7; ++i) {
        songs.push_back(config / ("song" + std::to_string(i) + ".zelproj"));
        recent.opened(songs.back());
    }
    EXPECT_EQ(recent.read(),
              (std::vector<fs::path>{songs[6], songs[5], songs[4], songs[3], songs[2]}));
    // Opened again: first once more, listed once.
    recent.opened(songs[3]);
    EXPECT_EQ(recent.read(),
              (std::vector<fs::path>{songs[3], songs[6], songs[5], songs[4], songs[2]}));
    // Another object over the same folder reads the same.
    EXPECT_EQ(RecentSongs(config.path()).read(), recent.read());
}

TEST(RecentSongs, PathsAreKeptWholeAndAbsolute) {
    TempDir config;
    RecentSongs recent(config.path());
    recent.opened("relative/./song.zelproj");
    ASSERT_EQ(recent.read().size(), 1u);
    EXPECT_EQ(recent.read()[0], (fs::current_path() / "relative" / "song.zelproj"));
    recent.opened(config / "with\nbreak.zelproj"); // cannot be a line: left out
    EXPECT_EQ(recent.read().size(), 1u);
    // A file with other lines: only absolute paths count.
    std::ofstream(recent.path()) << "not/absolute\n\n/a/song.zelproj\n/a/song.zelproj\n";
    EXPECT_EQ(recent.read(), std::vector<fs::path>{"/a/song.zelproj"});
}

// Something else than a list in its place: a FIFO, which an open would wait on for a writer,
// or a folder. It is read as no list and left as it is when a song is opened.
TEST(RecentSongs, AFileThatIsNoRegularFileIsIgnoredAndLeftAlone) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        TempDir config;
        RecentSongs recent(config.path());
        fs::create_directories(recent.path().parent_path());
        if (fifo) {
            ASSERT_EQ(::mkfifo(recent.path().c_str(), 0644), 0);
        } else {
            fs::create_directory(recent.path());
        }
        std::vector<fs::path> read{"/not/read/yet"};
        EXPECT_TRUE(fifowatchdog::returnsWithoutAWriter({recent.path()}, [&] {
            read = recent.read();
            recent.opened(config / "song.zelproj");
        })) << "waited for a writer";
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(fs::status(recent.path()).type(),
                  fifo ? fs::file_type::fifo : fs::file_type::directory);
        EXPECT_TRUE(recent.read().empty());
    }
}

} // namespace
