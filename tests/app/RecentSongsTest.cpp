// The list of songs opened most recently, in a temporary configuration folder.
#include "app/RecentSongs.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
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

} // namespace
