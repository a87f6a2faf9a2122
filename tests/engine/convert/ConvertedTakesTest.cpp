// The converted copies of takes at other rates: their format and frame count, reuse while the
// take is unchanged, a new copy when it changes, the least recently used going beyond the
// limit, and a full disk.
#include "engine/convert/ConvertedTakes.h"

#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<int16_t> tone(uint32_t frames, uint32_t rate, double hz, double amplitude) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    }
    return s;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(ConvertedTakes, ACopyIsSixteenBitAtTheRateWithTheTakesChannelsAndExactFrames) {
    TempDir dir;
    ConvertedTakes cache(dir / "cache");
    struct Case {
        uint32_t rate, channels, width, frames, to, wantFrames;
    };
    const Case cases[] = {
        {22050, 1, 2, 22050, 44100, 44100}, {11025, 2, 1, 1001, 48000, 4358}, // 4357.8
        {48000, 1, 2, 4800, 44100, 4410},   {8000, 2, 2, 3, 192000, 72},
        {44100, 1, 1, 0, 22050, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << 8 * c.width << "-bit at "
                                        << c.rate << " to " << c.to);
        const fs::path take = dir / ("take" + std::to_string(c.rate) + ".wav");
        std::vector<uint8_t> bytes(size_t{c.frames} * c.channels * c.width);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7);
        }
        ASSERT_TRUE(takefile::writeBytes(take, c.rate, c.channels, c.width, bytes));
        const std::string before = takefile::readAll(take);
        const ConvertedTakes::Result made = cache.copyAt(take, c.to);
        ASSERT_TRUE(made.ok()) << made.error.message();
        EXPECT_TRUE(made.rebuilt);
        EXPECT_EQ(made.copy.parent_path(), dir / "cache");
        const auto copy = WaveReader::open(made.copy);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->sampleRate(), c.to);
        EXPECT_EQ(copy->channels(), c.channels);
        EXPECT_EQ(copy->bytesPerSample(), 2u);
        EXPECT_EQ(copy->frames(), c.wantFrames);
        EXPECT_EQ(takefile::readAll(take), before) << "the take itself is never changed";
    }
}

TEST(ConvertedTakes, TheCopyIsReusedUntilTheTakeChanges) {
    TempDir dir;
    ConvertedTakes cache(dir / "cache");
    const fs::path take = dir / "take.wav";
    ASSERT_TRUE(takefile::write16(take, 22050, tone(2205, 22050, 440, 8000)));
    const ConvertedTakes::Result first = cache.copyAt(take, 44100);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.rebuilt);
    const std::string firstBytes = takefile::readAll(first.copy);

    const ConvertedTakes::Result again = cache.copyAt(take, 44100);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.rebuilt);
    EXPECT_EQ(again.copy, first.copy);
    // Another rate is another copy.
    const ConvertedTakes::Result other = cache.copyAt(take, 48000);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other.rebuilt);
    EXPECT_NE(other.copy, first.copy);

    // New samples of the same size, the modification time moved on: made again.
    ASSERT_TRUE(takefile::write16(take, 22050, tone(2205, 22050, 1000, 8000)));
    fs::last_write_time(take, fs::last_write_time(take) + std::chrono::seconds(5));
    const ConvertedTakes::Result changed = cache.copyAt(take, 44100);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(changed.rebuilt);
    EXPECT_EQ(changed.copy, first.copy);
    EXPECT_NE(takefile::readAll(changed.copy), firstBytes);

    // Another size: made again, with the new frame count.
    ASSERT_TRUE(takefile::write16(take, 22050, tone(4410, 22050, 1000, 8000)));
    const ConvertedTakes::Result longer = cache.copyAt(take, 44100);
    ASSERT_TRUE(longer.ok());
    EXPECT_TRUE(longer.rebuilt);
    EXPECT_EQ(WaveReader::open(longer.copy)->frames(), 8820u);
    EXPECT_FALSE(cache.copyAt(take, 44100).rebuilt);
}

TEST(ConvertedTakes, TheLeastRecentlyUsedCopiesGoBeyondTheLimit) {
    TempDir dir;
    // Each copy is 44 + 2 × 4410 bytes; room for three.
    const uint64_t copyBytes = 44 + 2 * 4410;
    ConvertedTakes cache(dir / "cache", 3 * copyBytes + 100);
    std::vector<fs::path> copies;
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int t = 0; t < 3; ++t) {
        const fs::path take = dir / ("take" + std::to_string(t) + ".wav");
        ASSERT_TRUE(takefile::write16(take, 22050, tone(2205, 22050, 300 + 100 * t, 5000)));
        const ConvertedTakes::Result made = cache.copyAt(take, 44100);
        ASSERT_TRUE(made.ok());
        copies.push_back(made.copy);
        // Used in the order made, a minute apart.
        fs::last_write_time(made.copy, base + std::chrono::minutes(t));
    }
    // Using the oldest makes it the newest; the fourth copy then pushes out take 1's.
    EXPECT_FALSE(cache.copyAt(dir / "take0.wav", 44100).rebuilt);
    const fs::path take = dir / "take3.wav";
    ASSERT_TRUE(takefile::write16(take, 22050, tone(2205, 22050, 700, 5000)));
    const ConvertedTakes::Result fourth = cache.copyAt(take, 44100);
    ASSERT_TRUE(fourth.ok());
    EXPECT_TRUE(fs::exists(copies[0]));
    EXPECT_FALSE(fs::exists(copies[1]));
    EXPECT_TRUE(fs::exists(copies[2]));
    EXPECT_TRUE(fs::exists(fourth.copy));
    EXPECT_TRUE(cache.copyAt(dir / "take1.wav", 44100).rebuilt);
}

TEST(ConvertedTakes, AFullDiskSaysWhyAndLeavesNoFile) {
    TempDir dir;
    ConvertedTakes cache(dir / "cache");
    const fs::path take = dir / "take.wav";
    ASSERT_TRUE(takefile::write16(take, 22050, tone(22050, 22050, 440, 8000)));
    ASSERT_TRUE(fs::create_directories(dir / "cache"));
    ConvertedTakes::Result made;
    {
        const FileSizeLimit nearlyFull(10000);
        made = cache.copyAt(take, 44100);
    }
    EXPECT_FALSE(made.ok());
    EXPECT_EQ(made.error.code, EFBIG);
    EXPECT_NE(made.error.message().find("writing"), std::string::npos) << made.error.message();
    EXPECT_EQ(filesIn(dir / "cache"), std::vector<std::string>{});
    // Room again: made.
    EXPECT_TRUE(cache.copyAt(take, 44100).ok());
}

// A link in the folder, in place of a copy or of its key, to a file outside it: never read as
// the copy nor written through; the link goes and a copy of the folder's own is made. Whether
// or not the key still matches, and for a link to nothing.
TEST(ConvertedTakes, ALinkInTheFolderIsReplacedAndWhatItLinksToIsLeftAlone) {
    TempDir dir;
    ConvertedTakes cache(dir / "cache");
    const fs::path take = dir / "take.wav";
    ASSERT_TRUE(takefile::write16(take, 22050, tone(2205, 22050, 440, 8000)));
    const ConvertedTakes::Result first = cache.copyAt(take, 44100);
    ASSERT_TRUE(first.ok()) << first.error.message();
    const std::string copyBytes = takefile::readAll(first.copy);
    fs::path key = first.copy;
    key.replace_extension(".key");
    const std::string keyBytes = takefile::readAll(key);
    // Outside the folder: a WAV file at the copy's rate, so that it would pass for one.
    const fs::path outside = dir / "outside.wav";
    ASSERT_TRUE(takefile::write16(outside, 44100, tone(4410, 44100, 1000, 3000)));
    const std::string outsideBytes = takefile::readAll(outside);
    const fs::path outsideKey = dir / "outside.key";

    const struct {
        const char* what;
        bool linkCopy;
        bool linkKey;
        bool keyMatches;
        bool toNothing;
    } cases[] = {
        {"the copy, its key matching", true, false, true, false},
        {"the copy, its key stale", true, false, false, false},
        {"the key", false, true, true, false},
        {"both", true, true, true, false},
        {"the copy, to nothing", true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        takefile::writeAll(outside, outsideBytes);
        takefile::writeAll(outsideKey, c.keyMatches ? keyBytes : "a stale key");
        fs::remove(first.copy);
        fs::remove(key);
        if (c.linkCopy) {
            fs::create_symlink(c.toNothing ? dir / "nothing.wav" : outside, first.copy);
        } else {
            takefile::writeAll(first.copy, copyBytes);
        }
        if (c.linkKey) {
            fs::create_symlink(outsideKey, key);
        } else {
            takefile::writeAll(key, c.keyMatches ? keyBytes : "a stale key");
        }
        const ConvertedTakes::Result made = cache.copyAt(take, 44100);
        ASSERT_TRUE(made.ok()) << made.error.message();
        EXPECT_TRUE(made.rebuilt);
        EXPECT_EQ(made.copy, first.copy);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made.copy)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key)));
        EXPECT_TRUE(takefile::readAll(made.copy) == copyBytes);
        EXPECT_EQ(takefile::readAll(key), keyBytes);
        EXPECT_TRUE(takefile::readAll(outside) == outsideBytes) << "written through the link";
        EXPECT_EQ(takefile::readAll(outsideKey), c.keyMatches ? keyBytes : "a stale key");
        EXPECT_FALSE(fs::exists(dir / "nothing.wav"));
        EXPECT_FALSE(cache.copyAt(take, 44100).rebuilt);
    }
}

// A copy damaged since it was made, its key still matching the take: made again, whatever the
// damage. A key of the older kind, without what the copy must be, does not match either.
TEST(ConvertedTakes, ADamagedCopyIsMadeAgain) {
    TempDir dir;
    ConvertedTakes cache(dir / "cache");
    const fs::path take = dir / "take.wav";
    ASSERT_TRUE(takefile::write16(take, 22050, tone(22050, 22050, 440, 8000)));
    const ConvertedTakes::Result first = cache.copyAt(take, 44100);
    ASSERT_TRUE(first.ok()) << first.error.message();
    const std::string good = takefile::readAll(first.copy);
    ASSERT_EQ(good.size(), 44u + 2 * 44100);
    fs::path key = first.copy;
    key.replace_extension(".key");
    const std::string goodKey = takefile::readAll(key);
    // What a key held before it said what the copy must be: the take and the rate alone.
    const std::string olderKey = goodKey.substr(0, goodKey.find("rate 44100\n") + 11);
    ASSERT_NE(olderKey, goodKey);

    const struct {
        const char* what;
        std::string copy;
        std::string key;
    } cases[] = {
        {"cut short", good.substr(0, 44 + 2 * 20000), goodKey},
        {"cut short by one byte", good.substr(0, good.size() - 1), goodKey},
        {"one byte more", good + '\0', goodKey},
        {"its header zeroed", std::string(44, '\0') + good.substr(44), goodKey},
        {"its rate changed", good.substr(0, 24) + "\x22\x56\0\0" + good.substr(28), goodKey},
        {"emptied", "", goodKey},
        {"samples overwritten", good.substr(0, 1000) + std::string(64, '\x55') + good.substr(1064),
         goodKey},
        {"its last sample changed", good.substr(0, good.size() - 1) + '\x7f', goodKey},
        {"an older key", good, olderKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.copy.size() == good.size() && c.copy == good,
                  std::string(c.what) == "an older key");
        takefile::writeAll(first.copy, c.copy);
        takefile::writeAll(key, c.key);
        const ConvertedTakes::Result made = cache.copyAt(take, 44100);
        ASSERT_TRUE(made.ok()) << made.error.message();
        EXPECT_TRUE(made.rebuilt);
        EXPECT_TRUE(takefile::readAll(made.copy) == good);
        EXPECT_EQ(takefile::readAll(key), goodKey);
        EXPECT_FALSE(cache.copyAt(take, 44100).rebuilt);
    }
}

// A folder that cannot hold a copy (it is a file, or the one above it is): the copy is made in
// memory, the same as the folder's would be, says why the folder could not hold it, and is
// there as long as the cache lives; nothing is made in the folder.
TEST(ConvertedTakes, AFolderThatCannotBeUsedGivesACopyInMemory) {
    TempDir dir;
    const fs::path take = dir / "take.wav";
    ASSERT_TRUE(takefile::write16(take, 22050, tone(22050, 22050, 440, 8000)));
    ConvertedTakes good(dir / "good");
    const ConvertedTakes::Result inFolder = good.copyAt(take, 44100);
    ASSERT_TRUE(inFolder.ok()) << inFolder.error.message();
    EXPECT_FALSE(inFolder.cacheError.failed());
    const std::string want = takefile::readAll(inFolder.copy);

    for (const fs::path& file : {dir / "korvalt", dir / "cache" / "converted"}) {
        SCOPED_TRACE(file);
        fs::create_directories(file.parent_path());
        takefile::writeAll(file, "a file");
        fs::path copy;
        {
            ConvertedTakes cache(dir / "korvalt" / "converted");
            if (file == dir / "cache" / "converted") {
                cache = ConvertedTakes(file);
            }
            const ConvertedTakes::Result made = cache.copyAt(take, 44100);
            ASSERT_TRUE(made.ok()) << made.error.message();
            EXPECT_TRUE(made.rebuilt);
            EXPECT_TRUE(made.cacheError.failed());
            EXPECT_NE(made.cacheError.message().find("making "), std::string::npos)
                << made.cacheError.message();
            copy = made.copy;
            EXPECT_TRUE(takefile::readAll(copy) == want);
            const auto reader = WaveReader::open(copy);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->frames(), 44100u);
            // Asked again, another copy in memory: the folder still cannot be used.
            EXPECT_TRUE(cache.copyAt(take, 44100).cacheError.failed());
        }
        EXPECT_EQ(WaveReader::open(copy), nullptr) << "gone with the cache";
        EXPECT_EQ(takefile::readAll(file), "a file");
        fs::remove(file);
    }
}

TEST(ConvertedTakes, TheFolderIsTheUsersCacheFolder) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string keep = saved != nullptr ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    EXPECT_EQ(ConvertedTakes::defaultFolder(), fs::path("/somewhere/cache/korvalt/converted"));
    ::unsetenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_EQ(ConvertedTakes::defaultFolder(), fs::path(home) / ".cache/korvalt/converted");
    }
    if (saved != nullptr) {
        ::setenv("XDG_CACHE_HOME", keep.c_str(), 1);
    }
}

} // namespace
