/*
 * Renders songs made of known takes into a buffer and compares the result with values worked out
 * by hand or with the bytes of the reference renderer. Rendering mixes into what the buffer
 * already holds, so each comparison has to start from the same base: a constant, silence or a copy
 * of random bytes taken before the call. The fixture tests use takes that count up from 1, which
 * makes a shifted, repeated or missing frame visible as a wrong number. The random tests build
 * songs from a seed, shown on failure, so a failing song can be made again.
 */
#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/RandomSong.h"
#include "tests/model/ReferenceRender.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 441 frames at 44100 Hz are exactly 960 ticks, and 147 frames exactly 320 ticks, so windows
// and positions here fall on whole frames.
constexpr uint32_t kFrames = 441;
constexpr int64_t kWindow = 960;
constexpr int64_t kThird = 320; // 147 frames
// Not zero, so that a render which overwrites the buffer instead of adding to it is caught, and
// low enough that the small ramps added to it stay clear of clipping.
constexpr int16_t kBase = 1000; // what the output holds before rendering (a click, say)

// Puts the sample together from its low and high byte, whatever the byte order of the machine. It
// holds for 16-bit mono buffers alone, because the offset is two bytes per frame.
int16_t sampleAt(const AudioBuffer& b, uint32_t frame) {
    const uint8_t* p = b.data() + 2 * frame;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Writes the same 16-bit mono layout that sampleAt reads. Going through uint16_t keeps the shift
// well defined for negative values.
void fill(AudioBuffer& b, int16_t value) {
    for (uint32_t i = 0; i < b.frames(); ++i) {
        b.data()[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
        b.data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
}

std::vector<int16_t> samplesOf(const AudioBuffer& b) {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < b.frames(); ++i) {
        out.push_back(sampleAt(b, i));
    }
    return out;
}

class Render : public ::testing::Test {
protected:
    // The song's path is made from dir, so dir has to be declared before song; members are built
    // in the order of their declaration and destroyed in reverse.
    Render() : song(dir / "song.zelproj") {}

    // The take's frame i holds i + 1: where a frame lands shows which one it is.
    Segment* addSegment(Track* track, int64_t position, uint32_t frames = kFrames,
                        uint32_t rate = 44100) {
        std::vector<int16_t> samples(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            samples[i] = static_cast<int16_t>(i + 1);
        }
        const fs::path take = song.takes().makeTakePath();
        // EXPECT, not ASSERT, here and below: the fatal macros return without a value and do not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(takefile::write16(take, rate, samples));
        auto segment = std::make_unique<Segment>(TimeTicks(position));
        segment->setFile(take);
        EXPECT_TRUE(segment->hasAudio());
        return track->addSegment(std::move(segment));
    }

    // Every call starts from a new buffer full of kBase and a new renderer, so the results of two
    // calls can be compared with expected() independently of each other.
    std::vector<int16_t> renderAt(int64_t position, uint32_t frames = kFrames) {
        AudioBuffer out(frames, 1, 44100, 2);
        fill(out, kBase);
        SongRenderer(song).render(out, TimeTicks(position));
        return samplesOf(out);
    }

    // kBase plus take frames first.. from output frame `from` on, for `count` frames.
    static std::vector<int16_t> expected(uint32_t frames, uint32_t from, uint32_t first,
                                         uint32_t count, int32_t gain = 255) {
        // Frames outside the take keep kBase, and a take longer than the buffer is cut at its end.
        // The gain is applied to the take alone, before the base is added, and the division drops
        // the fraction: value 441 at gain 128 is 56448 / 255 = 221, so the frame holds 1221.
        std::vector<int16_t> out(frames, kBase);
        for (uint32_t i = 0; i < count && from + i < frames; ++i) {
            out[from + i] =
                static_cast<int16_t>(kBase + (static_cast<int32_t>(first + i) * gain) / 255);
        }
        return out;
    }

    TempDir dir;
    Song song;
};

TEST_F(Render, SegmentWindows) {
    struct Case {
        const char* what;
        int64_t segmentAt;
        int64_t windowAt;
        std::vector<int16_t> result;
        uint32_t takeFrames = kFrames;
    };
    // What a window must hold when the segment has no frame in it: the base, untouched.
    const std::vector<int16_t> nothing(kFrames, kBase);
    // A window covers its start but not its end, so a segment that only touches either edge is
    // silent. With the take at 0 and the window at 320 ticks, output frame 0 plays take frame 147,
    // whose value is 148; 294 frames are left, and the last 147 keep the base. A start one tick in
    // is 0.46 frames, which rounds to frame 0, so the whole take is heard.
    const Case cases[] = {
        {"aligned", 0, 0, expected(kFrames, 0, 1, kFrames)},
        {"starts in the window: lands at the frame of its start", kThird, 0,
         expected(kFrames, 147, 1, kFrames - 147)},
        {"started before the window: read from the window's frame, then the end of the file", 0,
         kThird, expected(kFrames, 0, 148, kFrames - 147)},
        {"ends exactly at the window's start", 0, kWindow, nothing},
        {"starts in the window and ends exactly at its end", kThird, 0,
         expected(kFrames, 147, 1, kFrames - 147), kFrames - 147},
        {"starts exactly at the window's end", kWindow, 0, nothing},
        {"wholly after the window", 5 * kWindow, 0, nothing},
        {"wholly before the window", 0, 5 * kWindow, nothing},
        {"one tick into the window", 1, 0, expected(kFrames, 0, 1, kFrames)}, // 0.46 frames
    };
    for (const Case& c : cases) {
        // The cases share the fixture's song, so the tracks of the previous case have to go first.
        // Taking the front one until none is left avoids walking a list while it shrinks.
        while (!song.tracks().empty()) {
            song.removeTrack(song.tracks()[0].get());
        }
        addSegment(song.addTrack(), c.segmentAt, c.takeFrames);
        EXPECT_EQ(renderAt(c.windowAt), c.result) << c.what;
    }
}

TEST_F(Render, AMutedTrackAddsNothing) {
    Track* track = song.addTrack();
    addSegment(track, 0);
    track->toggleMuted();
    EXPECT_EQ(renderAt(0), std::vector<int16_t>(kFrames, kBase));
    // Unmuting brings the take back, which shows that the silence above came from the mute and not
    // from a segment that could not play.
    track->toggleMuted();
    EXPECT_EQ(renderAt(0), expected(kFrames, 0, 1, kFrames));
}

// While any track is soloed only the soloed tracks that are not muted are heard; with none
// soloed every unmuted track is. Three tracks, each at a volume of its own, so that the sum
// tells which were mixed.
TEST_F(Render, WhileATrackIsSoloedOnlyTheSoloedUnmutedTracksAreHeard) {
    // Any choice of these three has a sum of its own (100 + 30 = 130, 255 + 30 = 285, and so on),
    // so a wrong choice of tracks cannot give the right samples.
    const int gains[] = {255, 100, 30};
    struct Case {
        const char* what;
        bool muted[3];
        bool soloed[3];
        bool heard[3];
    };
    const Case cases[] = {
        {"no solo: every track", {false, false, false}, {false, false, false}, {true, true, true}},
        {"no solo, one muted", {false, true, false}, {false, false, false}, {true, false, true}},
        {"one soloed", {false, false, false}, {false, true, false}, {false, true, false}},
        {"two soloed", {false, false, false}, {true, false, true}, {true, false, true}},
        {"soloed and muted: silent",
         {false, true, false},
         {false, true, false},
         {false, false, false}},
        {"one of two soloed muted",
         {true, false, false},
         {true, true, false},
         {false, true, false}},
        {"every track soloed", {false, false, false}, {true, true, true}, {true, true, true}},
    };
    for (const Case& c : cases) {
        while (!song.tracks().empty()) {
            song.removeTrack(song.tracks()[0].get());
        }
        std::vector<int16_t> want(kFrames, kBase);
        for (int t = 0; t < 3; ++t) {
            Track* track = song.addTrack();
            track->setVolume(static_cast<uint8_t>(gains[t]));
            addSegment(track, 0);
            // The song only offers toggles, which set the wanted state because each track here is
            // new and starts neither muted nor soloed.
            if (c.muted[t]) {
                track->toggleMuted();
            }
            if (c.soloed[t]) {
                track->toggleSolo();
            }
            if (c.heard[t]) {
                // Each track is scaled and truncated by itself before it is added. In the last
                // frame the three give 441 + 172 + 51 = 664 over the base; scaling the sum once by
                // 385 / 255 would give 665.
                for (uint32_t i = 0; i < kFrames; ++i) {
                    want[i] = static_cast<int16_t>(want[i] +
                                                   static_cast<int32_t>(i + 1) * gains[t] / 255);
                }
            }
        }
        EXPECT_EQ(renderAt(0), want) << c.what;
    }
}

TEST_F(Render, TheTrackVolumeScalesItsSegments) {
    Track* track = song.addTrack();
    addSegment(track, 0);
    // 255 is full level and leaves the samples as they are; 0 leaves just the base. Between them,
    // gain 1 turns all values below 255 into 0, which checks the truncation.
    for (int gain : {255, 128, 1, 0}) {
        track->setVolume(static_cast<uint8_t>(gain));
        EXPECT_EQ(renderAt(0), expected(kFrames, 0, 1, kFrames, gain)) << "volume " << gain;
    }
}

TEST_F(Render, TracksAndSegmentsAddUpWithSaturation) {
    Track* a = song.addTrack();
    Track* b = song.addTrack();
    addSegment(a, 0);
    addSegment(a, kThird);
    addSegment(b, 0);
    std::vector<int16_t> want(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        // Two takes start at frame 0 and a third at frame 147, two of them on one track and one on
        // another. The last frame is 1000 + 2 × 441 + 294 = 2176. The condition also keeps the
        // unsigned i - 147 from wrapping in the earlier frames.
        want[i] = static_cast<int16_t>(kBase + 2 * (i + 1) + (i >= 147 ? i - 147 + 1 : 0));
    }
    EXPECT_EQ(renderAt(0), want);

    // Loud takes clip at the top of the 16-bit range instead of wrapping.
    Song loud(dir / "loud.zelproj");
    for (int t = 0; t < 2; ++t) {
        const fs::path take = loud.takes().makeTakePath();
        // Two samples of 30000 make 60000, which would wrap to -5536 in 16 bits; clamped, it is
        // 32767.
        ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(kFrames, 30000)));
        auto segment = std::make_unique<Segment>(TimeTicks(0));
        segment->setFile(take);
        loud.addTrack()->addSegment(std::move(segment));
    }
    AudioBuffer out(kFrames, 1, 44100, 2);
    out.silence();
    SongRenderer(loud).render(out, TimeTicks(0));
    EXPECT_EQ(samplesOf(out), std::vector<int16_t>(kFrames, 32767));
}

// Another width is converted exactly: an 8-bit sample s plays as (s − 128) × 256. A take at
// another rate stays silent until its converted copy is ready (Take::conversionReady).
TEST_F(Render, AnotherWidthIsHeardExactlyAndAnotherRateWaitsForItsCopy) {
    Track* track = song.addTrack();
    // This take has another rate than the output and adds nothing, so the sums below contain the
    // 8-bit take alone.
    addSegment(track, 0, kFrames, 22050);
    const fs::path eightBit = song.takes().makeTakePath();
    std::vector<uint8_t> samples(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        // The cast keeps the value modulo 256. As 13 is odd, the first 256 frames go through all
        // 256 byte values, so each one is converted at least once.
        samples[i] = static_cast<uint8_t>(i * 13);
    }
    ASSERT_TRUE(takefile::write8(eightBit, 44100, samples));
    auto segment = std::make_unique<Segment>(TimeTicks(0));
    segment->setFile(eightBit);
    ASSERT_TRUE(segment->hasAudio());
    track->addSegment(std::move(segment));
    std::vector<int16_t> want(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        // Only the top needs a limit: byte 255 gives 32512, and with the base 33512, which clips
        // to 32767, while byte 0 gives -32768 + 1000 = -31768, still in range.
        want[i] = static_cast<int16_t>(std::min(kBase + (samples[i] - 128) * 256, 32767));
    }
    EXPECT_EQ(renderAt(0), want);
    // In an 8-bit output the same take plays byte for byte.
    AudioBuffer narrow(kFrames, 1, 44100, 1);
    // Silence in 8 bits is the level 128, not 0. Mixed onto it, a sample comes out as its own
    // byte, so the result can be compared with the take directly.
    narrow.silence();
    SongRenderer(song).render(narrow, TimeTicks(0));
    EXPECT_EQ(std::vector<uint8_t>(narrow.data(), narrow.data() + kFrames), samples);
}

TEST_F(Render, ASegmentWithoutAudioRendersNothing) {
    Track* track = song.addTrack();
    auto segment = std::make_unique<Segment>(TimeTicks(0));
    // The segment is built by hand because the fixture's addSegment writes a take and expects it
    // to have audio.
    segment->setFile(dir / "missing.wav");
    track->addSegment(std::move(segment));
    EXPECT_EQ(renderAt(0), std::vector<int16_t>(kFrames, kBase));
}

TEST_F(Render, OutputBuffersOfChangingLengthsReuseOrRenewTheScratchBuffer) {
    // The take covers output frames 147 to 1028, so it runs past the end of the one- and
    // two-window buffers and stops inside the four-window one.
    addSegment(song.addTrack(), kThird, 2 * kFrames);
    // Longer, shorter, longer again: each result only depends on its own window.
    EXPECT_EQ(renderAt(0, 2 * kFrames), expected(2 * kFrames, 147, 1, 2 * kFrames - 147));
    EXPECT_EQ(renderAt(0, kFrames), expected(kFrames, 147, 1, kFrames - 147));
    // The window begins at song frame 441, which is take frame 441 - 147 = 294 with the value 295.
    // There are 588 frames left, more than the window needs, so no base shows.
    EXPECT_EQ(renderAt(kWindow, kFrames), expected(kFrames, 0, kFrames - 147 + 1, kFrames));
    EXPECT_EQ(renderAt(0, 2 * kFrames), expected(2 * kFrames, 147, 1, 2 * kFrames - 147));
    // The buffer has 1764 frames and the take ends at frame 1029; from there on the base must be
    // left alone.
    EXPECT_EQ(renderAt(0, 4 * kFrames), expected(4 * kFrames, 147, 1, 2 * kFrames));
}

// Output buffers that follow each other, each at the song position of its first frame
// (fromFrames of the frames before it, truncated to whole ticks), carry a take on without a
// repeated or a lost frame: the take's frame i plays at the output's frame a + i, at every rate.
TEST_F(Render, BuffersInARowPlayEveryFrameOfATakeOnce) {
    constexpr uint32_t kBlock = 8192;
    constexpr uint32_t kBlocks = 6;
    for (const uint32_t rate : {11025u, 22050u, 44100u}) {
        // A start on the block edge, one frame after it, inside a block, and three frames into the
        // second block, so that the first block is silent in the last case.
        for (const uint32_t startFrame : {0u, 1u, 5000u, kBlock + 3}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, take at frame " << startFrame);
            Song s(dir / "blocks.zelproj");
            const fs::path take = s.takes().makeTakePath();
            std::vector<int16_t> samples(kBlocks * kBlock);
            for (size_t i = 0; i < samples.size(); ++i) {
                // The run has 49152 frames, too many for a plain ramp in 16 bits. The values
                // restart after 30000 and are never 0, so a gap cannot pass for a sample.
                samples[i] = static_cast<int16_t>(i % 30000 + 1);
            }
            ASSERT_TRUE(takefile::write16(take, rate, samples));
            auto segment = std::make_unique<Segment>(TimeTicks::fromFrames(startFrame, rate));
            segment->setFile(take);
            s.addTrack()->addSegment(std::move(segment));

            AudioBuffer out(kBlock, 1, static_cast<int32_t>(rate), 2);
            std::vector<int16_t> got;
            for (uint32_t n = 0; n < kBlocks; ++n) {
                out.silence();
                // Truncation costs less than one tick, and a tick is at most 0.46 frames at these
                // rates, so the nearest frame is the right one. At 44100 Hz frame 8192 becomes
                // tick 17832, which is frame 8191.58: rounding gives 8192, while cutting off would
                // give 8191 and play a frame twice.
                SongRenderer(s).render(out, TimeTicks::fromFrames(uint64_t{n} * kBlock, rate));
                const std::vector<int16_t> block = samplesOf(out);
                got.insert(got.end(), block.begin(), block.end());
            }
            std::vector<int16_t> want(got.size(), 0);
            // The late start pushes the end of the take past the last block, so the loop stops at
            // the end of what was rendered, and the frames before the start stay 0.
            for (size_t i = 0; startFrame + i < want.size(); ++i) {
                want[startFrame + i] = samples[i];
            }
            EXPECT_EQ(got, want);
            s.removeTrack(s.tracks()[0].get());
        }
    }
}

// Random songs render exactly as the plain rules say: block after block as playback asks for
// them, onto silence or a click-like base, at odd positions, and in buffers of other lengths.
TEST(RenderRandomSongs, EveryBlockIsThePlainRulesBytes) {
    struct Case {
        uint32_t rate;
        uint32_t bytesPerSample;
        int32_t channels = 1;
    };
    // A format listed twice is not the same test twice: the seed goes on counting through all
    // cases, so every song differs.
    const Case cases[] = {{44100, 2},    {44100, 2},    {22050, 2},    {11025, 1},
                          {44100, 1},    {44100, 2, 2}, {22050, 1, 2}, {48000, 2, 2},
                          {48000, 1, 1}, {11025, 2, 2}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (int song = 0; song < 3; ++song, ++seed) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << 8 * c.bytesPerSample << "-bit, "
                                            << c.channels << " channels, seed " << seed);
            TempDir dir;
            Song s(dir / "random.zelproj");
            randomsong::Shape shape;
            shape.rate = c.rate;
            shape.bytesPerSample = c.bytesPerSample;
            randomsong::addRandomTracks(s, shape, seed);
            // One song in three is rendered with a solo. A track picked here may also be muted, in
            // which case it stays silent.
            if (song == 2) {
                randomsong::solo(s, {1, 4});
            }
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> byte(0, 255);
            const uint32_t lengths[] = {8192, 8192, 8192, 441, 1000, 3001};
            const uint32_t frames = lengths[seed % 6];
            AudioBuffer got(frames, c.channels, static_cast<int32_t>(c.rate),
                            static_cast<int32_t>(c.bytesPerSample));
            AudioBuffer want(frames, c.channels, static_cast<int32_t>(c.rate),
                             static_cast<int32_t>(c.bytesPerSample));
            const TimeTicks start(std::uniform_int_distribution<int64_t>(0, 20000)(random));
            for (uint64_t n = 0; n < 8; ++n) {
                // Six blocks follow each other, each position worked out from the start so that
                // the truncation to ticks does not add up; the last two jump anywhere, as after a
                // seek.
                const TimeTicks at =
                    n < 6 ? start + TimeTicks::fromFrames(n * frames, c.rate)
                          : TimeTicks(std::uniform_int_distribution<int64_t>(0, 100000)(random));
                // Even blocks mix onto silence and odd ones onto random bytes, where sums clip far
                // more often.
                if (n % 2 == 0) {
                    got.silence();
                } else {
                    for (uint32_t i = 0; i < got.sizeInBytes(); ++i) {
                        got.data()[i] = static_cast<uint8_t>(byte(random));
                    }
                }
                // Copied before the render, since both renderers add to the buffer and have to
                // start from equal bytes.
                std::memcpy(want.data(), got.data(), got.sizeInBytes());
                SongRenderer(s).render(got, at);
                referencerender::renderSong(s, want, at);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), got.sizeInBytes()), 0)
                    << "block " << n << " at " << at.count() << " ticks";
            }
        }
    }
}

// Consecutive blocks rendered in one call are each what a render of that block alone gives,
// whether their positions follow a run of the transport or fall anywhere.
TEST(RenderRandomSongs, BlocksInOneCallAreEachTheirOwnRender) {
    uint32_t seed = 100;
    for (const uint32_t blockFrames : {8192u, 8192u, 1000u, 441u}) {
        for (const size_t blocks : {1u, 2u, 8u, 9u}) {
            ++seed;
            SCOPED_TRACE(testing::Message()
                         << blocks << " blocks of " << blockFrames << " frames, seed " << seed);
            TempDir dir;
            Song s(dir / "random.zelproj");
            randomsong::Shape shape;
            // The order of the tests matters where a seed divides by both: 105 takes 22050 Hz. Of
            // the sixteen seeds, 101 to 116, just 112 gets 48000 Hz.
            shape.rate = seed % 3 == 0 ? 22050 : (seed % 7 == 0 ? 48000 : 44100);
            shape.bytesPerSample = seed % 5 == 0 ? 1 : 2;
            const int32_t channels = seed % 2 == 0 ? 2 : 1;
            // Takes may last up to four blocks and so often run across block edges within one
            // call. The span below reaches two blocks beyond the number rendered.
            shape.maxTakeFrames = 4 * blockFrames;
            shape.spanTicks = static_cast<int64_t>(blocks + 2) *
                              TimeTicks::fromFrames(blockFrames, shape.rate).count();
            randomsong::addRandomTracks(s, shape, seed);
            if (seed % 4 == 0) {
                randomsong::solo(s, {1, 4});
            }
            std::mt19937 random(seed);
            for (const bool playbackRun : {true, false}) {
                // Blocks of a run that began some blocks earlier, its positions made from the
                // frames since its start, or positions anywhere.
                std::vector<TimeTicks> positions;
                const TimeTicks start(std::uniform_int_distribution<int64_t>(0, 30000)(random));
                const uint64_t first = std::uniform_int_distribution<uint64_t>(1, 40)(random);
                // The start of the run may be negative, but no block is: the first one adds back
                // exactly what was subtracted and lands on start. The later ones can be a tick off
                // from counting on from start, as in a run that has been going for a while.
                const TimeTicks runStart =
                    start - TimeTicks::fromFrames(first * blockFrames, shape.rate);
                for (size_t j = 0; j < blocks; ++j) {
                    // Positions that fall anywhere may go backwards or overlap, so the blocks of
                    // one call cannot lean on each other.
                    positions.push_back(playbackRun
                                            ? runStart + TimeTicks::fromFrames(
                                                             (first + j) * blockFrames, shape.rate)
                                            : TimeTicks(std::uniform_int_distribution<int64_t>(
                                                  0, shape.spanTicks)(random)));
                }
                const auto rate = static_cast<int32_t>(shape.rate);
                const auto width = static_cast<int32_t>(shape.bytesPerSample);
                // One buffer holds all blocks end to end, block j beginning at byte j *
                // blockBytes, with one entry in positions for each.
                AudioBuffer got(static_cast<uint32_t>(blocks) * blockFrames, channels, rate, width);
                std::uniform_int_distribution<int> byte(0, 255);
                for (uint32_t i = 0; i < got.sizeInBytes(); ++i) {
                    got.data()[i] = static_cast<uint8_t>(byte(random));
                }
                AudioBuffer want(blockFrames, channels, rate, width);
                const uint32_t blockBytes = want.sizeInBytes();
                // The call below mixes over the whole buffer, so the bytes each block started from
                // have to be kept for the reference.
                std::vector<uint8_t> before(got.data(), got.data() + got.sizeInBytes());
                SongRenderer(s).renderBlocks(got, blockFrames, positions);
                for (size_t j = 0; j < blocks; ++j) {
                    std::memcpy(want.data(), before.data() + j * blockBytes, blockBytes);
                    // No song frame is passed, so the reference takes the one nearest to the
                    // block's own position, and the blocks of a run have to agree with that too.
                    referencerender::renderSong(s, want, positions[j]);
                    ASSERT_EQ(std::memcmp(got.data() + j * blockBytes, want.data(), blockBytes), 0)
                        << (playbackRun ? "a run from " : "anywhere, from ") << start.count()
                        << " ticks: block " << j << " at " << positions[j].count();
                }
            }
        }
    }
}

} // namespace
