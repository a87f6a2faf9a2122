// The peak files: where they land (XDG), found again for the take as it is, made again for a
// take touched since and for a peak file cut short or damaged anywhere (header, key, peaks);
// an unwritable folder keeps nothing and still gives the peaks; the files of takes that are
// gone are removed, at most once a day.
#include "engine/peaks/PeakCache.h"

#include "tests/model/TakeFile.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<int16_t> saw(uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(static_cast<int>(i % 3000) * 20 - 30000);
    }
    return s;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Moves the file's modification time by whole seconds.
void touch(const fs::path& path, int seconds) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

class PeakCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(takefile::write16(take, 44100, saw(100000)));
        expected = PeakCache::build(take).peaks;
        ASSERT_EQ(expected.frames(), 100000u);
    }

    TempDir dir;
    fs::path take = dir / "take.wav";
    fs::path folder = dir / "cache" / "korvalt" / "peaks";
    PeakTable expected;
};

TEST_F(PeakCacheTest, TheFolderIsWhereXdgSays) {
    {
        const ScopedEnv cache("XDG_CACHE_HOME", "/somewhere/cache");
        EXPECT_EQ(PeakCache::defaultFolder(), fs::path("/somewhere/cache/korvalt/peaks"));
    }
    const ScopedEnv home("HOME", "/home/someone");
    const ScopedEnv relative("XDG_CACHE_HOME", "not/absolute");
    EXPECT_EQ(PeakCache::defaultFolder(), fs::path("/home/someone/.cache/korvalt/peaks"));
}

// The peaks grown while recording are kept for the take file without reading it: a take whose
// samples are not those grown (so that a read would show) still gets the grown peaks, and its
// peak file is found after. A file of other frames than those grown is read after all.
TEST_F(PeakCacheTest, GrownPeaksAreKeptWithoutReadingTheTake) {
    PeakCache cache(folder);
    const std::vector<int16_t> quiet(100000, 7);
    PeakTable grown(44100, 1, 2);
    grown.append(reinterpret_cast<const uint8_t*>(quiet.data()), quiet.size());
    ASSERT_NE(grown, expected);
    struct stat info {};
    ASSERT_EQ(::stat(take.c_str(), &info), 0);
    const PeakCache::Result kept = cache.keep(take, info, grown);
    ASSERT_TRUE(kept.ok()) << kept.error.message();
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(kept.peaks, grown) << "the take was not read";
    const PeakCache::Result found = cache.peaksOf(take);
    EXPECT_FALSE(found.rebuilt);
    EXPECT_EQ(found.peaks, grown);

    PeakTable shorter(44100, 1, 2);
    shorter.append(reinterpret_cast<const uint8_t*>(quiet.data()), 99999);
    const PeakCache::Result read = PeakCache(dir / "other").keep(take, info, shorter);
    ASSERT_TRUE(read.ok()) << read.error.message();
    EXPECT_EQ(read.peaks, expected);
}

TEST_F(PeakCacheTest, APeakFileIsMadeOnceAndFoundAfter) {
    PeakCache cache(folder);
    const PeakCache::Result first = cache.peaksOf(take);
    ASSERT_TRUE(first.ok()) << first.error.message();
    EXPECT_TRUE(first.rebuilt);
    EXPECT_TRUE(first.kept);
    EXPECT_EQ(first.peaks, expected);
    const fs::path file = cache.peakPath(take);
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_TRUE(fs::is_regular_file(file));

    const PeakCache::Result second = cache.peaksOf(take);
    EXPECT_FALSE(second.rebuilt) << "read from the peak file";
    EXPECT_EQ(second.peaks, expected);
}

TEST_F(PeakCacheTest, ATouchedTakeGetsNewPeaks) {
    PeakCache cache(folder);
    ASSERT_TRUE(cache.peaksOf(take).ok());
    const fs::path before = cache.peakPath(take);
    // The take is written anew, with other samples, at the same size.
    ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(100000, 5)));
    touch(take, 2);
    EXPECT_NE(cache.peakPath(take), before) << "the name follows the take's time";
    const PeakCache::Result again = cache.peaksOf(take);
    EXPECT_TRUE(again.rebuilt);
    EXPECT_EQ(again.peaks.range(0, 0, 100000), (PeakTable::Peak{5, 5}));
}

TEST_F(PeakCacheTest, ADamagedPeakFileIsMadeAgain) {
    PeakCache cache(folder);
    ASSERT_TRUE(cache.peaksOf(take).ok());
    const fs::path file = cache.peakPath(take);
    const std::string good = takefile::readAll(file);
    ASSERT_GT(good.size(), 200u);
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::vector<Damage> damages = {
        {"cut short", good.substr(0, good.size() - 4)},
        {"longer", good + "xxxx"},
        {"empty", ""},
        {"the header only", good.substr(0, 48)},
        {"far too large", good + std::string(size_t{1} << 20, '\0')},
    };
    const auto flipped = [&good](size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
        return bytes;
    };
    damages.push_back({"the magic", flipped(1)});
    damages.push_back({"the frame count", flipped(25)});
    damages.push_back({"the key", flipped(48 + 6)});
    damages.push_back({"a peak", flipped(good.size() - 100)});
    damages.push_back({"the checksum", flipped(41)});
    for (const Damage& damage : damages) {
        writeFile(file, damage.bytes);
        const PeakCache::Result result = cache.peaksOf(take);
        EXPECT_TRUE(result.rebuilt) << damage.what;
        EXPECT_EQ(result.peaks, expected) << damage.what;
        EXPECT_EQ(takefile::readAll(file), good) << damage.what << ": written again";
    }
}

TEST_F(PeakCacheTest, ThePeakFileOfAnotherTakeIsNotTaken) {
    const fs::path other = dir / "other.wav";
    ASSERT_TRUE(takefile::write16(other, 44100, std::vector<int16_t>(100000, -3)));
    PeakCache cache(folder);
    ASSERT_TRUE(cache.peaksOf(other).ok());
    ASSERT_TRUE(fs::create_directories(folder) || fs::is_directory(folder));
    // The other take's peaks, of the same size, put where this take's belong.
    fs::copy_file(cache.peakPath(other), cache.peakPath(take));
    const PeakCache::Result result = cache.peaksOf(take);
    EXPECT_TRUE(result.rebuilt);
    EXPECT_EQ(result.peaks, expected);
}

// A link in place of the peak file, to a file outside the folder: that file is left as it was
// and the folder gets a peak file of its own.
TEST_F(PeakCacheTest, ALinkInPlaceOfThePeakFileIsReplacedAndWhatItLinksToIsLeftAlone) {
    PeakCache cache(folder);
    ASSERT_TRUE(cache.peaksOf(take).kept);
    const fs::path file = cache.peakPath(take);
    const std::string peakBytes = takefile::readAll(file);
    const fs::path outside = dir / "outside";
    writeFile(outside, "not ours");
    fs::remove(file);
    fs::create_symlink(outside, file);
    const PeakCache::Result again = cache.peaksOf(take);
    EXPECT_TRUE(again.rebuilt);
    EXPECT_TRUE(again.kept);
    EXPECT_EQ(again.peaks, expected);
    EXPECT_EQ(takefile::readAll(outside), "not ours");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_TRUE(takefile::readAll(file) == peakBytes);
}

TEST_F(PeakCacheTest, AnUnwritableFolderKeepsNothingAndStillGivesThePeaks) {
    fs::create_directories(folder);
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.ok()) {
        GTEST_SKIP() << readOnly.error;
    }
    PeakCache cache(folder);
    const PeakCache::Result result = cache.peaksOf(take);
    ASSERT_TRUE(result.ok()) << result.error.message();
    EXPECT_FALSE(result.kept);
    EXPECT_EQ(result.peaks, expected);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(PeakCacheTest, AFolderThatCannotBeMadeKeepsNothing) {
    writeFile(dir / "cache", "a file where the folder would go");
    PeakCache cache(folder);
    const PeakCache::Result result = cache.peaksOf(take);
    ASSERT_TRUE(result.ok()) << result.error.message();
    EXPECT_FALSE(result.kept);
    EXPECT_EQ(result.peaks, expected);
}

TEST_F(PeakCacheTest, AMissingTakeHasNoPeaks) {
    PeakCache cache(folder);
    const PeakCache::Result result = cache.peaksOf(dir / "gone.wav");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error.code, ENOENT);
}

TEST_F(PeakCacheTest, PeakFilesOfTakesGoneOrChangedGoAtMostOnceADay) {
    const fs::path gone = dir / "gone.wav";
    const fs::path changed = dir / "changed.wav";
    ASSERT_TRUE(takefile::write16(gone, 44100, saw(1000)));
    ASSERT_TRUE(takefile::write16(changed, 44100, saw(1000)));
    PeakCache cache(folder);
    ASSERT_TRUE(cache.peaksOf(take).ok());
    ASSERT_TRUE(cache.peaksOf(gone).ok());
    ASSERT_TRUE(cache.peaksOf(changed).ok());
    const fs::path kept = cache.peakPath(take);
    const fs::path goneFile = cache.peakPath(gone);
    const fs::path changedFile = cache.peakPath(changed);
    writeFile(folder / "0123456789abcdef.peaks", "not a peak file");
    fs::remove(gone);
    touch(changed, 5);

    EXPECT_TRUE(cache.removeStale());
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(goneFile));
    EXPECT_FALSE(fs::exists(changedFile));
    EXPECT_FALSE(fs::exists(folder / "0123456789abcdef.peaks"));

    // Again the same day: nothing is looked at.
    ASSERT_TRUE(cache.peaksOf(changed).ok());
    const fs::path again = cache.peakPath(changed);
    fs::remove(changed);
    EXPECT_FALSE(cache.removeStale());
    EXPECT_TRUE(fs::exists(again));
    // A day later it runs again.
    EXPECT_TRUE(cache.removeStale(0s));
    EXPECT_FALSE(fs::exists(again));
    EXPECT_TRUE(fs::exists(kept));
}

} // namespace
