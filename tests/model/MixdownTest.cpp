/*
 * Renders songs to blocks of samples and holds the bytes and lengths against values worked out by
 * another route. Takes are written to a temporary folder as sample files, hung on tracks as
 * segments, and a Mixdown built from the song and its settings is then drained until it gives no
 * more buffers. The expected bytes come from a known ramp of samples, or from a hand-made playback
 * loop that lays down the click or silence and adds the song on top, block by block. Positions on
 * both sides derive from the total frame count, so rounding does not pile up from block to block.
 */
#include "model/Mixdown.h"
#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "core/PlaybackClock.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/RandomSong.h"
#include "tests/model/ReferenceRender.h"
#include "tests/model/TakeFile.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = Mixdown::kBlockFrames;

// Every block of the mixdown, one after the other.
std::vector<uint8_t> renderAll(Mixdown& mixdown) {
    std::vector<uint8_t> bytes;
    // A buffer may hold several blocks, and the last may be shorter, so its own size says how much
    // to copy. The bytes are copied before the next call, since the pointer leads to memory the
    // mixdown keeps.
    while (const AudioBuffer* block = mixdown.nextBlocks()) {
        bytes.insert(bytes.end(), block->data(), block->data() + block->sizeInBytes());
    }
    return bytes;
}

// The first `frames` frames that playback with latency 0 would send for the settings: the
// metronome started at the start, each block silenced or clicked, then the song added at the
// block's place in the run (PlaybackClock, from the start) by `renderSong`.
template <class RenderSong>
std::vector<uint8_t> playbackBytes(const Song& s, const Mixdown::Settings& settings,
                                   uint64_t frames, RenderSong renderSong) {
    Metronome metronome;
    metronome.clear();
    if (settings.click) {
        // The beat grid is set once, before the first block, and runs on across the blocks;
        // starting it inside the loop would put a first beat into each of them.
        metronome.startAt(settings.start, s.tempo(), s.beatsPerMeasure(), s.beatNoteType());
    }
    AudioBuffer buffer(kBlock, static_cast<int32_t>(settings.channels),
                       static_cast<int32_t>(settings.sampleRate),
                       static_cast<int32_t>(settings.bytesPerSample));
    std::vector<uint8_t> bytes;
    // The loop makes whole blocks, so it may run past `frames`: for kBlock + 1 frames it makes two
    // blocks, and the resize below cuts the second to one frame.
    for (uint64_t f = 0; f < frames; f += kBlock) {
        if (settings.click) {
            metronome.render(buffer);
        } else {
            // The one buffer serves each block and the song is added to what it holds, so the last
            // block's sound has to be replaced first, here by silence or above by the click.
            buffer.silence();
        }
        // The clock is the same for each block and `f` counts from the start of the run, so the
        // position comes from the whole count and not from a sum of rounded block lengths.
        renderSong(buffer, PlaybackClock(settings.start, TimeTicks(), settings.sampleRate), f);
        bytes.insert(bytes.end(), buffer.data(), buffer.data() + buffer.sizeInBytes());
    }
    bytes.resize(frames * settings.bytesPerSample * settings.channels);
    return bytes;
}

class MixdownTest : public ::testing::Test {
protected:
    MixdownTest() : song(dir / "song.zelproj") {}

    // A take of `frames` 16-bit frames, frame i holding i % 30000 + 1, at the position.
    Segment* addTake(Track* track, TimeTicks position, uint32_t frames, uint32_t rate = 44100) {
        std::vector<int16_t> samples(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            // The ramp holds no zero, so silence inside a take shows, and neighbouring frames
            // differ, so a slip by one frame shows too. Its highest value, 30000, fits in 16 bits.
            samples[i] = static_cast<int16_t>(i % 30000 + 1);
        }
        const fs::path take = song.takes().makeTakePath();
        // The file has to be there before setFile, after which the segment is expected to have
        // audio.
        EXPECT_TRUE(takefile::write16(take, rate, samples));
        auto segment = std::make_unique<Segment>(position);
        segment->setFile(take);
        EXPECT_TRUE(segment->hasAudio());
        // The track takes over the segment; the pointer returned is for looking at it and must not
        // be deleted.
        return track->addSegment(std::move(segment));
    }

    TempDir dir;
    Song song;
};

TEST(PlaybackClockTest, PositionsComeFromTheFrameCountWithoutDrift) {
    const PlaybackClock clock(TimeTicks(1000), TimeTicks(9600), 44100);
    // One block is 17832.9 ticks: adding the truncated 17832 three times would be 53496.
    EXPECT_EQ(clock.renderPosition(3 * kBlock), TimeTicks(1000 + 9600 + 53498));
    // The play position leaves out the 9600 ticks of latency that the render position adds to the
    // start.
    EXPECT_EQ(clock.playPosition(3 * kBlock), TimeTicks(1000 + 53498));
    // An hour of blocks later the position is still the exact one: 3600 s less under a tick.
    const uint64_t hourBlocks = 3600ull * 44100 / kBlock + 1; // 19381 blocks
    EXPECT_EQ(clock.playPosition(hourBlocks * kBlock),
              TimeTicks(1000 + static_cast<int64_t>(hourBlocks * kBlock * 96000 / 44100)));
    for (uint64_t n = 0; n < 100000; ++n) {
        ASSERT_EQ(clock.renderPosition(n * kBlock),
                  TimeTicks(1000 + 9600) + TimeTicks::fromFrames(n * kBlock, 44100))
            << "block " << n;
    }
}

TEST_F(MixdownTest, BlockNStartsAtTheStartPlusItsFramesAsTime) {
    Mixdown::Settings settings;
    // An odd tick count, so that the start need not fall on a frame. Block 1 then lies at 123457 +
    // 17832 = 141289, its 17832.9 ticks cut to whole ones.
    settings.start = TimeTicks(123457);
    const Mixdown mixdown(song, settings);
    for (uint64_t n : {0ull, 1ull, 2ull, 3ull, 147ull, 10000ull}) {
        EXPECT_EQ(mixdown.blockPosition(n),
                  TimeTicks(123457 + static_cast<int64_t>(n * kBlock * 96000 / 44100)))
            << "block " << n;
    }
}

// A long take rendered from its start comes out frame for frame: no block repeats or loses a
// frame where it meets the next.
TEST_F(MixdownTest, ALongTakeComesOutFrameForFrame) {
    // The take ends 100 frames into its last block, so the mixdown is 51 blocks long and the
    // remaining kBlock - 100 frames must be silent.
    constexpr uint32_t kFrames = 50 * kBlock + 100;
    addTake(song.addTrack(), TimeTicks(), kFrames);
    Mixdown::Settings settings;
    Mixdown mixdown(song, settings);
    ASSERT_EQ(mixdown.frameCount(), 51ull * kBlock);
    const std::vector<uint8_t> bytes = renderAll(mixdown);
    ASSERT_EQ(bytes.size(), 2ull * 51 * kBlock);
    for (uint32_t i = 0; i < 51 * kBlock; ++i) {
        // The default settings give one channel of 16-bit samples, low byte first, so frame i is
        // at byte 2 * i.
        const auto got = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const int16_t want = i < kFrames ? static_cast<int16_t>(i % 30000 + 1) : int16_t{0};
        ASSERT_EQ(got, want) << "frame " << i;
    }
}

TEST_F(MixdownTest, TheDefaultLengthReachesTheLastEndInWholeBlocks) {
    struct Take {
        uint32_t atFrame;
        uint32_t frames;
        bool muted = false;
    };
    struct Case {
        const char* what;
        std::vector<Take> takes;
        uint32_t startFrame;
        uint64_t frames;
    };
    const Case cases[] = {
        {"no takes", {}, 0, 0},
        {"one frame", {{0, 1}}, 0, kBlock},
        {"exactly one block", {{0, kBlock}}, 0, kBlock},
        {"one frame more", {{0, kBlock + 1}}, 0, 2 * kBlock},
        {"the last end counts, not the last take", {{0, 3 * kBlock}, {100, 10}}, 0, 3 * kBlock},
        {"a take placed later", {{10000, 100}}, 0, 2 * kBlock},
        {"a muted track still counts", {{0, 10}, {0, 5 * kBlock, true}}, 0, 5 * kBlock},
        {"counted from the start", {{0, 20000}}, kBlock, 2 * kBlock},
        {"everything ends before the start", {{0, 100}}, 200, 0},
        {"everything ends at the start", {{0, kBlock}}, kBlock, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song s(dir / "lengths.zelproj");
        for (const Take& t : c.takes) {
            // Each take gets its own track, so that muting one leaves the others as they are.
            Track* track = s.addTrack();
            const fs::path take = s.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(t.frames, 1)));
            auto segment = std::make_unique<Segment>(TimeTicks::fromFrames(t.atFrame, 44100));
            segment->setFile(take);
            track->addSegment(std::move(segment));
            if (t.muted) {
                track->toggleMuted();
            }
        }
        // A take whose file is gone plays nothing and does not stretch the mixdown.
        auto missing = std::make_unique<Segment>(TimeTicks::fromMilliseconds(600000));
        // At 600 s it lies far past the other takes' ends, so counting it would change each
        // expected length, that of the song without takes included.
        missing->setFile(dir / "gone.wav");
        s.addTrack()->addSegment(std::move(missing));

        Mixdown::Settings settings;
        // When a take ends exactly at the start, both times come from the same frame count and are
        // cut to ticks alike, so nothing is left between them. A single stray tick would cost a
        // whole block.
        settings.start = TimeTicks::fromFrames(c.startFrame, 44100);
        EXPECT_EQ(Mixdown::defaultFrameCount(s, settings), c.frames);
        Mixdown mixdown(s, settings);
        // The length promised beforehand and the bytes really rendered must agree, at two bytes a
        // frame.
        EXPECT_EQ(renderAll(mixdown).size(), 2 * c.frames);
        while (!s.tracks().empty()) {
            s.removeTrack(s.tracks().back().get());
        }
    }
}

TEST_F(MixdownTest, WithTheClickAndNoTakesItIsFourMeasures) {
    struct Case {
        int32_t tempo;
        int32_t beatsPerMeasure;
        uint32_t rate;
        uint64_t frames;
    };
    // Unlike lengths that come from takes, these are not rounded up to whole blocks. In the last
    // row a beat of 52363.6 ticks counts as 52363, so 16 beats are 837808 ticks or 384868 frames;
    // the uncut beat would give 384872.
    const Case cases[] = {
        {120, 4, 44100, 8 * 44100}, // 16 beats of 0.5 s
        {90, 3, 11025, 8 * 11025},  // 12 beats of 2/3 s
        {60, 7, 22050, 28 * 22050}, // 28 beats of 1 s
        {110, 4, 44100, 384868},    // 16 × 52363 ticks (the beat truncated to ticks)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.beatsPerMeasure << " beats");
        song.setTempo(c.tempo);
        song.setBeatsPerMeasure(c.beatsPerMeasure);
        Mixdown::Settings settings;
        settings.sampleRate = c.rate;
        settings.click = true;
        settings.start = TimeTicks::fromMilliseconds(1234); // the length does not depend on it
        Mixdown mixdown(song, settings);
        EXPECT_EQ(mixdown.frameCount(), c.frames);
        EXPECT_EQ(renderAll(mixdown).size(), 2 * c.frames);
        // Without the click there is nothing to render.
        settings.click = false;
        EXPECT_EQ(Mixdown::defaultFrameCount(song, settings), 0u);
    }
    // With a take, the take decides the length, click or not.
    addTake(song.addTrack(), TimeTicks(), 100);
    // The song still has the last row's tempo, whose four measures are 384868 frames, yet a take
    // of 100 frames makes the mixdown one block long.
    Mixdown::Settings settings;
    settings.click = true;
    EXPECT_EQ(Mixdown::defaultFrameCount(song, settings), kBlock);
}

// Once every segment has been heard, rendering allocates nothing, the click and the last,
// shorter buffer included.
TEST_F(MixdownTest, TheSteadyStateAllocatesNothing) {
    Track* a = song.addTrack();
    addTake(a, TimeTicks(), 20 * kBlock);
    addTake(a, TimeTicks::fromFrames(kBlock + 100, 44100), 3 * kBlock);
    addTake(song.addTrack(), TimeTicks::fromFrames(2 * kBlock, 44100), 10 * kBlock);
    Mixdown::Settings settings;
    settings.click = true;
    // The extra tick makes up for the cut in fromFrames. These 123880 frames are 269670.7 ticks;
    // 269670 ticks would turn back into 123879 frames, while 269671 give 123880.
    settings.length = TimeTicks::fromFrames(15 * kBlock + 1000, 44100) + TimeTicks(1);
    {
        Mixdown first(song, settings); // the song makes its scratch buffer
        renderAll(first);
    }
    Mixdown mixdown(song, settings);
    ASSERT_EQ(mixdown.frameCount(), 15 * kBlock + 1000);
    // Read after the second mixdown is built, so what its construction allocates does not count.
    const uint64_t before = allocations.load();
    uint64_t frames = 0;
    int buffers = 0;
    // The loop adds up frames instead of calling renderAll, whose growing vector would allocate
    // inside the measured stretch. The checks wait until after it for the same reason.
    while (const AudioBuffer* block = mixdown.nextBlocks()) {
        frames += block->frames();
        ++buffers;
    }
    EXPECT_EQ(allocations.load() - before, 0u);
    EXPECT_EQ(frames, 15 * kBlock + 1000);
    EXPECT_EQ(buffers, 2); // 8 blocks, then 7 and 1000 frames
}

// The mixdown is what playback sends to the device with latency 0: the metronome started at the
// start, each buffer silenced or clicked, then the song added at the buffer's position. Here the
// same blocks are made by hand; the last block is cut to the length.
TEST_F(MixdownTest, TheBlocksAreWhatPlaybackWouldSend) {
    struct Case {
        const char* what;
        uint32_t rate;
        uint32_t bytesPerSample;
        bool click;
        int64_t startTicks;
        std::optional<TimeTicks> length;
    };
    // The last row is 4410 frames long, less than a block, so the first block is already the one
    // that is cut. Rows without a length take theirs from the takes.
    const Case cases[] = {
        {"16-bit 44100, click, from 1.25 s", 44100, 2, true, 120000, std::nullopt},
        {"16-bit 22050, no click, odd start", 22050, 2, false, 77777, std::nullopt},
        {"8-bit 11025, click, 3.3 s long", 11025, 1, true, 0, TimeTicks(316800)},
        {"16-bit 44100, click, 0.1 s from 2 s", 44100, 2, true, 192000, TimeTicks(9600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song s(dir / "same.zelproj");
        s.setTempo(100);
        s.setBeatsPerMeasure(3);
        Track* a = s.addTrack();
        Track* b = s.addTrack();
        b->setVolume(99);
        // The takes overlap across tracks: `a` sounds from 0 to 3 s and `b` from 0.777 to 2.777 s.
        // The short take at 3.5 s leaves a gap before it on its own track.
        for (const auto& [track, atMs, frames] :
             {std::tuple{a, 0, 3 * c.rate}, std::tuple{a, 3500, c.rate / 3},
              std::tuple{b, 777, 2 * c.rate}}) {
            const fs::path take = s.takes().makeTakePath();
            bool ok = false;
            if (c.bytesPerSample == 2) {
                std::vector<int16_t> samples(frames);
                for (uint32_t i = 0; i < frames; ++i) {
                    // The subtraction is unsigned and wraps below zero; the cast brings it back.
                    // For i = 0 it gives 4294957296, whose low 16 bits read as -10000. The values
                    // run from -10000 to 9999.
                    samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
                }
                ok = takefile::write16(take, c.rate, samples);
            } else {
                std::vector<uint8_t> samples(frames);
                for (uint32_t i = 0; i < frames; ++i) {
                    // 8-bit samples are unsigned around 128, so 64 to 191 swings about evenly to
                    // both sides of silence.
                    samples[i] = static_cast<uint8_t>(64 + (i * 7) % 128);
                }
                ok = takefile::write8(take, c.rate, samples);
            }
            ASSERT_TRUE(ok);
            auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(atMs));
            segment->setFile(take);
            track->addSegment(std::move(segment));
        }

        Mixdown::Settings settings;
        settings.sampleRate = c.rate;
        settings.bytesPerSample = c.bytesPerSample;
        settings.click = c.click;
        settings.start = TimeTicks(c.startTicks);
        settings.length = c.length;
        Mixdown mixdown(s, settings);
        const uint64_t frames = mixdown.frameCount();
        ASSERT_GT(frames, 0u);
        const std::vector<uint8_t> got = renderAll(mixdown);

        const std::vector<uint8_t> want = playbackBytes(
            s, settings, frames, [&s](AudioBuffer& buffer, const PlaybackClock& run, uint64_t f) {
                // A new renderer for each block: the result must depend on the song, the clock and
                // the frame count, not on what an earlier block left behind.
                SongRenderer(s).render(buffer, run, f);
            });
        EXPECT_EQ(got, want);
        if (c.length) {
            // A length that was asked for is kept to the frame, not rounded up to blocks.
            EXPECT_EQ(frames, static_cast<uint64_t>(c.length->toFrames(c.rate)));
        }
    }
}

// Random songs mix down to what playback would send, the song rendered by the plain rules block
// by block: with and without the click, from odd starts, with a last block cut short.
TEST(MixdownRandomSongs, AreWhatPlaybackWouldSendByThePlainRules) {
    struct Case {
        uint32_t rate;
        uint32_t bytesPerSample;
        bool click;
        int64_t startTicks;
        int64_t lengthTicks;
        uint32_t channels = 1;
    };
    // A lengthTicks of 0 leaves the length unset, so the song decides it; rows that name no
    // channel count have one channel.
    const Case cases[] = {
        {44100, 2, false, 0, 0},       {44100, 2, true, 12345, 0},    {22050, 2, false, 777, 0},
        {11025, 1, true, 0, 1000001},  {44100, 2, false, 5, 2500000}, {44100, 1, true, 96000, 0},
        {44100, 2, true, 12345, 0, 2}, {48000, 2, true, 777, 0, 2},   {48000, 1, false, 0, 0, 1},
        {22050, 1, true, 0, 0, 2},
    };
    uint32_t seed = 500;
    for (const Case& c : cases) {
        // Raised before use, so the rows run with seeds 501 to 510. Each row keeps its seed
        // between runs, which makes a failure repeatable, but inserting a row gives the later ones
        // new songs.
        ++seed;
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << 8 * c.bytesPerSample << "-bit, " << c.channels
                     << " channels" << (c.click ? ", click" : "") << ", seed " << seed);
        TempDir dir;
        Song s(dir / "random.zelproj");
        s.setTempo(97 + static_cast<int32_t>(seed % 50));
        randomsong::Shape shape;
        shape.rate = c.rate;
        shape.bytesPerSample = c.bytesPerSample;
        shape.tracks = 5;
        shape.segmentsPerTrack = 6;
        shape.maxTakeFrames = 6 * kBlock;
        shape.spanTicks = TimeTicks::fromFrames(20 * kBlock, c.rate).count();
        randomsong::addRandomTracks(s, shape, seed);
        // Holds for the seeds 501, 504, 507 and 510, so songs with and without solo tracks both
        // occur.
        if (seed % 3 == 0) {
            randomsong::solo(s, {0, 3});
        }

        Mixdown::Settings settings;
        settings.sampleRate = c.rate;
        settings.bytesPerSample = c.bytesPerSample;
        settings.channels = c.channels;
        settings.click = c.click;
        settings.start = TimeTicks(c.startTicks);
        if (c.lengthTicks != 0) {
            settings.length = TimeTicks(c.lengthTicks);
        }
        Mixdown mixdown(s, settings);
        const uint64_t frames = mixdown.frameCount();
        // Eight blocks are what the mixdown renders into one buffer, so a longer song makes it
        // cross from one buffer into another.
        ASSERT_GT(frames, 8u * kBlock);
        const std::vector<uint8_t> got = renderAll(mixdown);

        const std::vector<uint8_t> want = playbackBytes(
            s, settings, frames, [&s](AudioBuffer& buffer, const PlaybackClock& run, uint64_t f) {
                // The start is rounded to a frame once and `f` is added to it, which numbers the
                // output frames in one unbroken row. Rounding each block's position by itself
                // could shift a block by a frame against its neighbour.
                const int64_t first = referencerender::nearestFrame(run.start(), run.rate());
                referencerender::renderSong(s, buffer, run.renderPosition(f),
                                            first + static_cast<int64_t>(f));
            });
        // Has to stop the test on a difference: std::mismatch below walks `want` for the length of
        // `got` and would read past the end of a shorter one.
        ASSERT_EQ(got.size(), want.size());
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        EXPECT_TRUE(diff.first == got.end())
            << "first difference at byte " << (diff.first - got.begin()) << " of " << got.size();
    }
}

} // namespace
