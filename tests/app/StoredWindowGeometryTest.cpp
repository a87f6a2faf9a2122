// The window's size and position beside the five settings: a round trip, what counts as
// stored, and that saving never makes a first run look set up.
#include "app/StoredWindowGeometry.h"
#include "device/StoredSettings.h"
#include "platform/host/SettingsKey.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Checks that the window geometry can share one store file with the five settings without
// disturbing them. Each test runs on its own fixture, and so its own TempDir, whose path goes to
// every save and load call. Two tests write through the save functions; the third writes the
// file's text by hand, to reach states such as a missing height or a width of 0.
class StoredWindowGeometryTest : public testing::Test {
protected:
    std::filesystem::path file() const { return platform::SettingsKey::storeFile(config.path()); }
    void writeFile(const std::string& text) {
        // An ofstream does not create missing directories; without this the write would fail
        // silently.
        std::filesystem::create_directories(file().parent_path());
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the next load sees this text alone.
        std::ofstream(file()) << text;
    }
    TempDir config;
};

TEST_F(StoredWindowGeometryTest, RoundTripBesideTheFiveValuesWhichStayAsTheyWere) {
    // The settings go first, since a geometry save with nothing stored before it leaves nothing to
    // load.
    saveStoredSettings(config.path(), 2, 3, 40, 0, 1);
    saveWindowGeometry(config.path(), {-1200, 35, 1280, 800, true, true});
    const StoredWindowGeometry g = loadWindowGeometry(config.path());
    EXPECT_TRUE(g.present);
    EXPECT_EQ(g.x, -1200) << "a screen left of the primary one has negative x";
    EXPECT_EQ(g.y, 35);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 800);
    EXPECT_TRUE(g.maximized);
    StoredSettings s;
    ASSERT_TRUE(loadStoredSettings(s, config.path()));
    EXPECT_EQ(s.inputIndex, 2);
    EXPECT_EQ(s.outputIndex, 3);
    EXPECT_EQ(s.latencyMs, 40);
    EXPECT_EQ(s.playbackMetronome, 0);
    EXPECT_EQ(s.recordingMetronome, 1);
}

TEST_F(StoredWindowGeometryTest, NeverCreatesTheKey) {
    saveWindowGeometry(config.path(), {10, 10, 480, 640, false, true});
    StoredSettings s;
    EXPECT_FALSE(loadStoredSettings(s, config.path())) << "still a first run";
    EXPECT_FALSE(loadWindowGeometry(config.path()).present);
}

TEST_F(StoredWindowGeometryTest, IncompleteOrEmptyGeometryIsNotPresent) {
    const struct {
        const char* values;
        bool present;
    } cases[] = {
        {"WindowX=1\nKorvalt\\WindowY=2\nKorvalt\\WindowWidth=300\nKorvalt\\WindowHeight=200",
         true},
        {"WindowX=1\nKorvalt\\WindowY=2\nKorvalt\\WindowWidth=300", false},
        {"WindowX=1\nKorvalt\\WindowY=2\nKorvalt\\WindowWidth=0\nKorvalt\\WindowHeight=200", false},
        {"WindowX=1\nKorvalt\\WindowY=2\nKorvalt\\WindowWidth=-5\nKorvalt\\WindowHeight=200",
         false},
        {"WindowX=left\nKorvalt\\WindowY=2\nKorvalt\\WindowWidth=300\nKorvalt\\WindowHeight=200",
         false},
    };
    for (const auto& c : cases) {
        // The prefix ending here completes the first key of each case, which is why the case
        // strings start at a bare WindowX.
        writeFile(std::string("[Software]\nKorvalt\\InputDevice=0\nKorvalt\\") + c.values + "\n");
        const StoredWindowGeometry g = loadWindowGeometry(config.path());
        EXPECT_EQ(g.present, c.present) << c.values;
        EXPECT_FALSE(g.maximized) << "absent means not maximised";
    }
}

} // namespace
