// A song with more takes than a process may open files: it loads, and every block plays as the
// plain rules say, with the song holding only a bounded set of takes open.
#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/ReferenceRender.h"
#include "tests/model/TakeFile.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 8192;
constexpr int kTracks = 20;
constexpr int kSegments = 2000;
constexpr uint32_t kTakeFrames = 1200;
constexpr uint32_t kSpacing = 1500; // frames between the takes of one track

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

TEST(ManySegments, TwoThousandTakesLoadAndPlayUnderALowLimitOfOpenFiles) {
    const OpenFileLimit limit(256);
    if (!limit.holds()) {
        GTEST_SKIP() << "the limit of open files cannot be lowered here";
    }
    TempDir dir;
    const fs::path project = dir / "many.zelproj";
    {
        // Recorded under the low limit too: 100 takes after each other on each of 20 tracks,
        // each track a little later than the one before, so that every block meets about 110
        // takes, more than the song keeps open.
        Song song(project);
        for (int t = 0; t < kTracks; ++t) {
            song.addTrack()->setVolume(static_cast<uint8_t>(255 - 9 * t));
        }
        for (int i = 0; i < kSegments; ++i) {
            std::vector<int16_t> samples(kTakeFrames);
            for (uint32_t f = 0; f < kTakeFrames; ++f) {
                samples[f] = static_cast<int16_t>((i * 7 + static_cast<int>(f) * 13) % 2000 - 1000);
            }
            const fs::path take = song.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 44100, samples)) << "take " << i;
            const uint32_t frame = static_cast<uint32_t>(i / kTracks) * kSpacing +
                                   static_cast<uint32_t>(i % kTracks) * 37;
            auto segment =
                std::make_unique<Segment>(TimeTicks::fromFrames(frame, 44100) + TimeTicks(1));
            segment->setFile(take);
            ASSERT_TRUE(segment->hasAudio()) << "take " << i;
            song.tracks()[static_cast<size_t>(i % kTracks)]->addSegment(std::move(segment));
        }
        ASSERT_TRUE(song.save());
    }

    Song song(project);
    ASSERT_EQ(song.tracks().size(), static_cast<size_t>(kTracks));
    for (const auto& track : song.tracks()) {
        ASSERT_EQ(track->segments().size(), static_cast<size_t>(kSegments / kTracks));
        for (const auto& segment : track->segments()) {
            ASSERT_TRUE(segment->hasAudio());
        }
    }
    const size_t capacity = song.takes().openTakes().capacity();
    EXPECT_EQ(capacity, 64u);
    const size_t before = openDescriptors();

    const uint32_t blocks = (kSegments / kTracks * kSpacing + kBlock - 1) / kBlock + 1;
    AudioBuffer got(kBlock, 1, 44100, 2);
    AudioBuffer want(kBlock, 1, 44100, 2);
    std::vector<uint8_t> blockwise;
    std::vector<TimeTicks> positions;
    for (uint32_t n = 0; n < blocks; ++n) {
        const TimeTicks at = TimeTicks::fromFrames(uint64_t{n} * kBlock, 44100);
        positions.push_back(at);
        got.silence();
        want.silence();
        SongRenderer(song).render(got, at);
        EXPECT_LE(song.takes().openTakes().openCount(), capacity);
        EXPECT_LE(openDescriptors(), before + capacity);
        referencerender::renderSong(song, want, at);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.sizeInBytes()), 0) << "block " << n;
        blockwise.insert(blockwise.end(), got.data(), got.data() + got.sizeInBytes());
    }

    // All blocks in one call, as a mixdown renders them.
    AudioBuffer whole(blocks * kBlock, 1, 44100, 2);
    whole.silence();
    SongRenderer(song).renderBlocks(whole, kBlock, positions);
    EXPECT_EQ(std::vector<uint8_t>(whole.data(), whole.data() + whole.sizeInBytes()), blockwise);
    EXPECT_LE(song.takes().openTakes().openCount(), capacity);
}

} // namespace
