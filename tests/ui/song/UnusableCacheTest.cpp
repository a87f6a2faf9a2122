// A song window whose cache folder cannot be used: a take at another rate than the output's is
// converted in memory and heard, and the window says once why the cache cannot be used.
#include "model/Song.h"
#include "model/Take.h"
#include "tests/model/TakeFile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/MessageBox.h"
#include "ui/song/SongWindow.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using UnusableCacheTest = SongWindowFixture;

// Builds and saves a song first, then opens it in a window whose cache path is blocked, and waits
// for the conversions.
TEST_F(UnusableCacheTest, TakesAtAnotherRateAreHeardAndTheWindowSaysOnceWhy) {
    const ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
    fs::create_directories(dir / "cache");
    // A plain file sits where the cache folder would have to be, so nothing can be created beneath
    // it and the system answers "Not a directory".
    takefile::writeAll(dir / "cache" / "korvalt", "a file");
    {
        Song song(project());
        // Two takes need converting, so a message shown for each take would be counted twice
        // below. Each holds 22050 samples at 22050 Hz: one second at half the output's rate.
        for (int t = 0; t < 2; ++t) {
            const fs::path take = song.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 22050, std::vector<int16_t>(22050, 5000)));
            auto segment = std::make_unique<Segment>(TimeTicks());
            segment->setFile(take);
            song.addTrack()->addSegment(std::move(segment));
        }
        ASSERT_TRUE(song.save());
    }
    open(scriptedSettings());
    // True only when every track's take is ready at 44100.
    auto converted = [this] {
        for (const auto& track : window->song().tracks()) {
            if (track->segments()[0]->take()->conversionAt(44100) != Take::Conversion::Ready) {
                return false;
            }
        }
        return true;
    };
    // Events keep running while waiting, for 60 seconds at most.
    ASSERT_TRUE(qtevents::runUntil(converted, 60s));
    ASSERT_EQ(asked.size(), 1u);
    const std::string text = asked[0].text.toStdString();
    EXPECT_TRUE(text.starts_with("The cache folder cannot be used, so takes at another rate are "
                                 "converted in memory while the song is open: Not a directory"))
        << text;
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Warning);
    // The blocking file must be left as it was, neither replaced nor emptied.
    EXPECT_EQ(takefile::readAll(dir / "cache" / "korvalt"), "a file");
}

} // namespace
