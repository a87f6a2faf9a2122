// A segment begins at the same song frame whatever a render starts from: the frame nearest its
// position (S × rate / 96000, halves away from zero). A mixdown from any start, on any number of
// threads, and playback from a located position hear the whole mixdown's frames, sample for
// sample.
#include "core/PlaybackClock.h"
#include "engine/export/ParallelMixdown.h"
#include "model/Mixdown.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

class RenderStartTest : public ::testing::Test {
protected:
    // Three tracks of one 16-bit mono take each, every sample different from its neighbours so
    // that a frame's shift shows; the segments start between frames, one in block 0, others in
    // later blocks and spans.
    void makeSong(uint32_t rate) {
        song = std::make_unique<Song>(dir.path() / "song.zelproj");
        const int64_t positions[] = {1000, 3 * kSecond + 733, 5 * kSecond + 77};
        for (size_t t = 0; t < std::size(positions); ++t) {
            const fs::path take = song->takes().makeTakePath();
            std::vector<int16_t> samples(2 * rate);
            for (uint32_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<int16_t>((i * (37 + 10 * t)) % 8000 - 4000);
            }
            ASSERT_TRUE(takefile::write16(take, rate, samples));
            auto segment = std::make_unique<Segment>(TimeTicks(positions[t]), Take::open(take));
            song->addTrack()->addSegment(std::move(segment));
        }
    }

    Mixdown::Settings settingsOf(uint32_t rate, TimeTicks start, int64_t lengthTicks) const {
        Mixdown::Settings settings;
        settings.sampleRate = rate;
        settings.start = start;
        settings.length = TimeTicks(lengthTicks);
        return settings;
    }

    static std::vector<int16_t> samplesOf(MixdownSource& mixdown) {
        std::vector<int16_t> samples;
        while (const AudioBuffer* blocks = mixdown.nextBlocks()) {
            const size_t at = samples.size();
            samples.resize(at + blocks->frames());
            std::memcpy(samples.data() + at, blocks->data(), blocks->sizeInBytes());
        }
        return samples;
    }

    // The whole mixdown's frames [first, first + count).
    static std::vector<int16_t> framesOf(const std::vector<int16_t>& whole, int64_t first,
                                         size_t count) {
        return std::vector<int16_t>(whole.begin() + first, whole.begin() + first + count);
    }

    TempDir dir;
    std::unique_ptr<Song> song;
};

// Starts between frames and on them, rounding down and up; one thread (the mixdown alone) and
// several.
TEST_F(RenderStartTest, EveryStartAndThreadCountHearsTheWholeMixdown) {
    for (const uint32_t rate : {44100u, 48000u, 22050u}) {
        makeSong(rate);
        const std::vector<int16_t> whole = samplesOf(
            *std::make_unique<Mixdown>(*song, settingsOf(rate, TimeTicks(), 9 * kSecond)));
        const int64_t starts[] = {kSecond / 2, 1000,
                                  700,         2 * kSecond + 43,
                                  17833,       TimeTicks::fromFrames(12345, rate).count()};
        for (const int64_t start : starts) {
            for (const unsigned threads : {1u, 2u, 3u}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz from " << start << " ticks on "
                                                << threads << " threads");
                const Mixdown::Settings settings = settingsOf(rate, TimeTicks(start), 4 * kSecond);
                ParallelMixdown mixdown(*song, settings, threads);
                const std::vector<int16_t> got = samplesOf(mixdown);
                ASSERT_FALSE(got.empty());
                EXPECT_EQ(got, framesOf(whole, TimeTicks(start).toNearestFrames(rate), got.size()));
            }
        }
    }
}

// The transport renders each buffer at the run's frame count, the song the latency ahead of
// the located position.
TEST_F(RenderStartTest, PlaybackFromALocatedPositionHearsTheWholeMixdown) {
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kBuffer = 4410;
    makeSong(kRate);
    const std::vector<int16_t> whole =
        samplesOf(*std::make_unique<Mixdown>(*song, settingsOf(kRate, TimeTicks(), 9 * kSecond)));
    const struct {
        int64_t position;
        int64_t latency;
    } runs[] = {{kSecond / 2, 0}, {1000, 0}, {0, 1000}, {700, 4321}, {2 * kSecond + 43, 9600}};
    for (const auto& r : runs) {
        SCOPED_TRACE(testing::Message()
                     << "from " << r.position << " ticks, latency " << r.latency);
        const PlaybackClock run(TimeTicks(r.position), TimeTicks(r.latency), kRate);
        SongRenderer renderer(*song);
        AudioBuffer buffer(kBuffer, 1, kRate, 2);
        std::vector<int16_t> got;
        for (uint64_t frames = 0; frames < 30 * kBuffer; frames += kBuffer) {
            buffer.silence();
            renderer.render(buffer, run, frames);
            const size_t at = got.size();
            got.resize(at + kBuffer);
            std::memcpy(got.data() + at, buffer.data(), buffer.sizeInBytes());
        }
        const int64_t first = (run.start() + run.latency()).toNearestFrames(kRate);
        EXPECT_EQ(got, framesOf(whole, first, got.size()));
    }
}

} // namespace
