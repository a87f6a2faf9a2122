/*
 * Checks AudioBuffer's sample arithmetic byte by byte: silencing, gain, saturating mixes and the
 * format rules that turn a request into a no-op. Tests build small buffers through the helpers,
 * run one operation in place on the raw bytes, then compare the outcome with worked values or with
 * the plain loops in referencemix. 16-bit samples are read and written as little-endian byte
 * pairs, and 8-bit samples are unsigned around 128. Randomised tests copy the starting bytes
 * before the operation runs, since the operation overwrites its own input.
 */
#include "audio/AudioBuffer.h"
#include "tests/audio/ReferenceMix.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace {

// The index counts samples, not frames: in a stereo buffer, frame f starts at index 2 * f. The low
// byte comes first, and the cast restores the sign, so bytes 0x00, 0x80 combine to 32768 and come
// back as -32768.
int16_t sample16(const AudioBuffer& b, uint32_t i) {
    return static_cast<int16_t>(b.data()[2 * i] | (b.data()[2 * i + 1] << 8));
}

void setSample16(AudioBuffer& b, uint32_t i, int16_t v) {
    b.data()[2 * i] = static_cast<uint8_t>(v & 0xFF);
    // Going through uint16_t keeps the shifted value non-negative: -2 becomes 0xFFFE, stored as
    // 0xFE then 0xFF.
    b.data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// Makes a mono buffer with one frame per listed byte. The constructor takes frames, channels, rate
// and bytes per sample, in that order.
std::unique_ptr<AudioBuffer> buffer8(const std::vector<uint8_t>& samples, int32_t rate = 22050) {
    auto b = std::make_unique<AudioBuffer>(static_cast<uint32_t>(samples.size()), 1, rate, 1);
    std::copy(samples.begin(), samples.end(), b->data());
    return b;
}

// Samples are interleaved, so eight values with two channels make four frames. The number of
// values must be a multiple of channels: the division rounds down while the loop writes every
// value, so a leftover one would land past the end.
std::unique_ptr<AudioBuffer> buffer16(const std::vector<int16_t>& samples, int32_t rate = 44100,
                                      int32_t channels = 1) {
    auto b = std::make_unique<AudioBuffer>(
        static_cast<uint32_t>(samples.size() / static_cast<size_t>(channels)), channels, rate, 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        setSample16(*b, static_cast<uint32_t>(i), samples[i]);
    }
    return b;
}

TEST(AudioBuffer, SilenceWritesTheZeroLevelOfItsFormat) {
    AudioBuffer stereo16(8192, 2, 44100, 2);
    // A non-zero fill first, so that a silence() that wrote nothing would be caught.
    std::fill(stereo16.data(), stereo16.data() + stereo16.sizeInBytes(), 0x55);
    stereo16.silence();
    EXPECT_EQ(stereo16.sizeInBytes(), 32768u);
    for (uint32_t i = 0; i < stereo16.sizeInBytes(); ++i) {
        ASSERT_EQ(stereo16.data()[i], 0) << "byte " << i;
    }
    AudioBuffer mono8(8192, 1, 22050, 1);
    std::fill(mono8.data(), mono8.data() + mono8.sizeInBytes(), 0x55);
    mono8.silence();
    EXPECT_EQ(mono8.sizeInBytes(), 8192u);
    for (uint32_t i = 0; i < 8192; ++i) {
        // Unsigned 8-bit samples rest at 128, so a zero byte here would be the loudest negative
        // level, not silence.
        ASSERT_EQ(mono8.data()[i], 0x80) << "byte " << i;
    }
}

// A range of frames: silenced, or added from a source of the same format with saturation,
// mono and stereo alike; the frames outside the range stay.
TEST(AudioBuffer, PartsOfABufferAreSilencedOrAddedFrameByFrame) {
    auto stereo = buffer16({100, -100, 200, -200, 300, -300, 400, -400}, 44100, 2);
    // Arguments are first frame and frame count. Frames 1 and 2 cover samples 2 to 5 in stereo,
    // both channels of each.
    stereo->silence(1, 2);
    EXPECT_EQ(
        std::vector<int16_t>({sample16(*stereo, 0), sample16(*stereo, 1), sample16(*stereo, 2),
                              sample16(*stereo, 3), sample16(*stereo, 4), sample16(*stereo, 5),
                              sample16(*stereo, 6), sample16(*stereo, 7)}),
        std::vector<int16_t>({100, -100, 0, 0, 0, 0, 400, -400}));
    // Only frame 3 exists of the requested 3 and 4. The whole request is dropped rather than cut
    // to fit, so frame 3 keeps its 400.
    stereo->silence(3, 2); // past the end: nothing
    EXPECT_EQ(sample16(*stereo, 6), 400);
    auto mono8 = buffer8({1, 2, 3, 4});
    mono8->silence(2, 2);
    EXPECT_EQ(std::vector<uint8_t>(mono8->data(), mono8->data() + 4),
              std::vector<uint8_t>({1, 2, 0x80, 0x80}));

    auto into = buffer16({0, 0, 30000, -30000, 5, 5}, 44100, 2);
    const auto from = buffer16({1, 2, 3000, -3000, 7, 7}, 44100, 2);
    // Arguments after the source are source frame, destination frame and count. The sums 33000 and
    // -33000 do not fit in 16 bits and stop at 32767 and -32768 instead of wrapping.
    into->addFrames(*from, 1, 1, 1); // the source's frame 1 onto frame 1
    EXPECT_EQ(sample16(*into, 2), 32767);
    EXPECT_EQ(sample16(*into, 3), -32768);
    EXPECT_EQ(sample16(*into, 0), 0) << "outside the range";
    EXPECT_EQ(sample16(*into, 4), 5);
    // Here the two positions differ: source frame 0 (1, 2) lands on frame 2 (5, 5), giving 6 and
    // 7.
    into->addFrames(*from, 0, 2, 1);
    EXPECT_EQ(sample16(*into, 4), 6);
    EXPECT_EQ(sample16(*into, 5), 7);
    const auto mono = buffer16({1, 1, 1}, 44100, 1);
    into->addFrames(*mono, 0, 0, 1); // another channel count: nothing
    EXPECT_EQ(sample16(*into, 0), 0);
    into->addFrames(*from, 2, 1, 2); // a range past the source's end: nothing
    EXPECT_EQ(sample16(*into, 4), 6);
}

// Gain is a fraction of 255 applied to the distance from 128, with the division truncating toward
// zero. Sample 0 at gain 100 gives -128 * 100 / 255 = -50, so 78; sample 255 gives 127 * 100 / 255
// = 49, so 177. Gain 255 returns the input unchanged.
TEST(AudioBuffer, GainOfEightBitSamples) {
    struct Case {
        int32_t gain;
        uint8_t in;
        uint8_t out;
    };
    const Case cases[] = {
        {100, 0, 78}, {100, 255, 177}, {0, 0, 128},     {0, 255, 128},
        {255, 0, 0},  {255, 255, 255}, {255, 17, 17},   {1, 0, 128}, // -128/255 is 0
        {128, 0, 64}, {254, 0, 1},     {254, 255, 254},
    };
    for (const Case& c : cases) {
        auto b = buffer8({c.in});
        b->applyGain(c.gain);
        EXPECT_EQ(b->data()[0], c.out) << "sample " << int(c.in) << " gain " << c.gain;
    }
}

// The same gain / 255 scale applied to signed samples centred on 0. Negative inputs matter because
// a shift or a floor would round them away from zero. The products need more than 16 bits: -32768
// * 255 is -8355840.
TEST(AudioBuffer, GainOfSixteenBitSamplesTruncatesTowardZero) {
    struct Case {
        int32_t gain;
        int16_t in;
        int16_t out;
    };
    const Case cases[] = {
        {128, -32768, static_cast<int16_t>(-32768 * 128 / 255)}, // -16448.25 -> -16448
        {128, 32767, static_cast<int16_t>(32767 * 128 / 255)},
        {128, -100, -50}, // -12800 / 255 = -50.2 -> -50, not -51
        {0, -32768, 0},
        {0, 32767, 0},
        {255, -32768, -32768},
        {255, 32767, 32767},
        {255, -1, -1},
        {1, 254, 0},
        {1, 255, 1},
    };
    for (const Case& c : cases) {
        auto b = buffer16({c.in});
        b->applyGain(c.gain);
        EXPECT_EQ(sample16(*b, 0), c.out) << "sample " << c.in << " gain " << c.gain;
    }
}

TEST(AudioBuffer, GainCoversEveryChannelAndLeavesOtherWidthsAlone) {
    auto stereo = buffer16({1000, -1000, 2000, -2000}, 44100, 2);
    stereo->applyGain(0);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sample16(*stereo, i), 0);
    }
    // Three bytes per sample is a width applyGain leaves untouched. Gain 0 makes the check strict,
    // since it would flatten any sample it did process.
    AudioBuffer wide(4, 1, 44100, 3);
    std::fill(wide.data(), wide.data() + wide.sizeInBytes(), 0x7F);
    wide.applyGain(0);
    for (uint32_t i = 0; i < wide.sizeInBytes(); ++i) {
        EXPECT_EQ(wide.data()[i], 0x7F);
    }
}

// Two 8-bit samples add as a + b - 128, because each carries the 128 offset, and the result is
// clamped to 0..255. So 200 + 200 gives 272 and becomes 255, 10 + 10 gives -108 and becomes 0, and
// 255 + 1 gives 128. Mixing with 128 leaves the other value as it was.
TEST(AudioBuffer, MixSaturatesEightBitSamples) {
    auto dest = buffer8({200, 10, 128, 128, 128, 0, 255});
    auto src = buffer8({200, 10, 0, 77, 255, 128, 1});
    dest->mixIn(*src);
    const uint8_t expected[] = {255, 0, 0, 77, 255, 0, 128};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(dest->data()[i], expected[i]) << "sample " << i;
    }
    EXPECT_EQ(src->data()[0], 200); // the source is read only
}

// The last two pairs overshoot by exactly one, -32769 and 32768, which pins the clamp at both
// limits. The three rates listed are ones mixIn accepts when both buffers share them.
TEST(AudioBuffer, MixSaturatesSixteenBitSamplesAtEveryRate) {
    for (int32_t rate : {11025, 22050, 44100}) {
        auto dest = buffer16({30000, -30000, 100, -32768, 32767}, rate);
        auto src = buffer16({30000, -30000, -300, -1, 1}, rate);
        dest->mixIn(*src);
        const int16_t expected[] = {32767, -32768, -200, -32768, 32767};
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(sample16(*dest, i), expected[i]) << "rate " << rate << " sample " << i;
        }
    }
}

TEST(AudioBuffer, MixCoversOnlyTheShorterBuffer) {
    AudioBuffer dest(8192, 1, 44100, 2);
    AudioBuffer src(4096, 1, 44100, 2);
    // Starting from zero makes each sum equal the source sample, so frames past 4096 must still
    // read 0.
    dest.silence();
    std::fill(src.data(), src.data() + src.sizeInBytes(), 0x01); // 0x0101 = 257
    dest.mixIn(src);
    for (uint32_t i = 0; i < 8192; ++i) {
        ASSERT_EQ(sample16(dest, i), i < 4096 ? 257 : 0) << "frame " << i;
    }
    // A longer source adds only into the destination's frames.
    AudioBuffer shortDest(2, 1, 44100, 2);
    shortDest.silence();
    shortDest.mixIn(src);
    EXPECT_EQ(sample16(shortDest, 0), 257);
    EXPECT_EQ(sample16(shortDest, 1), 257);
}

// Matching formats are not enough: mixIn also refuses stereo pairs, 8000 Hz and 3-byte samples
// even when both sides agree. Stereo is where it differs from addFrames, which adds it. The fills
// differ from zero, so any addition would alter the 0x11 bytes.
TEST(AudioBuffer, MixOfMismatchedOrUnsupportedFormatsChangesNothing) {
    struct Case {
        const char* what;
        int32_t destChannels, destRate, destBytes;
        int32_t srcChannels, srcRate, srcBytes;
    };
    const Case cases[] = {
        {"stereo", 2, 44100, 2, 2, 44100, 2},        {"rates differ", 1, 44100, 2, 1, 22050, 2},
        {"widths differ", 1, 44100, 2, 1, 44100, 1}, {"channels differ", 1, 44100, 2, 2, 44100, 2},
        {"8000 Hz", 1, 8000, 2, 1, 8000, 2},         {"3-byte samples", 1, 44100, 3, 1, 44100, 3},
    };
    for (const Case& c : cases) {
        AudioBuffer dest(4, c.destChannels, c.destRate, c.destBytes);
        AudioBuffer src(4, c.srcChannels, c.srcRate, c.srcBytes);
        std::fill(dest.data(), dest.data() + dest.sizeInBytes(), 0x11);
        std::fill(src.data(), src.data() + src.sizeInBytes(), 0x22);
        dest.mixIn(src);
        for (uint32_t i = 0; i < dest.sizeInBytes(); ++i) {
            ASSERT_EQ(dest.data()[i], 0x11) << c.what;
        }
    }
}

// Any byte pattern is a valid sample at either width, so raw bytes suffice. The generator is
// passed by reference so that successive buffers get different contents, while the fixed seeds
// keep a run repeatable.
void fillRandom(AudioBuffer& b, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint32_t i = 0; i < b.sizeInBytes(); ++i) {
        b.data()[i] = static_cast<uint8_t>(byte(random));
    }
}

std::vector<uint8_t> bytesOf(const AudioBuffer& b) {
    return {b.data(), b.data() + b.sizeInBytes()};
}

// applyGain and mixIn give the plain loops' bytes, at the gains callers pass and at any other.
TEST(AudioBuffer, GainAndMixGiveThePlainLoopsBytes) {
    std::mt19937 random(3);
    for (const int32_t width : {1, 2}) {
        // applyGain itself does not limit the gain to 0..255; the values outside must match the
        // plain loop too. mixInScaled, by contrast, refuses them.
        for (const int32_t gain : {0, 1, 2, 100, 128, 200, 254, 255, -1, 256, 1000, -255}) {
            SCOPED_TRACE(testing::Message() << 8 * width << "-bit, gain " << gain);
            AudioBuffer got(1000, 1, 22050, width);
            AudioBuffer want(1000, 1, 22050, width);
            fillRandom(got, random);
            std::memcpy(want.data(), got.data(), got.sizeInBytes());
            got.applyGain(gain);
            referencemix::applyGain(want, gain);
            EXPECT_EQ(bytesOf(got), bytesOf(want));
        }
        // The shorter source leaves the last 223 frames to be compared unchanged, and its odd
        // length leaves a remainder for any loop that works in blocks.
        AudioBuffer source(777, 1, 22050, width);
        AudioBuffer got(1000, 1, 22050, width);
        fillRandom(source, random);
        fillRandom(got, random);
        AudioBuffer want(1000, 1, 22050, width);
        std::memcpy(want.data(), got.data(), got.sizeInBytes());
        got.mixIn(source);
        referencemix::mixIn(want, source);
        EXPECT_EQ(bytesOf(got), bytesOf(want)) << 8 * width << "-bit";
    }
}

// mixInScaled is applyGain on the source's range, then mixIn into the destination's range.
TEST(AudioBuffer, MixInScaledIsGainThenMixOverTheRanges) {
    struct Case {
        const char* what;
        uint32_t from, at, count;
        int32_t gain;
        bool adds;
    };
    // Both ranges must fit in 300 frames: 299 + 1 just does, 250 + 51 = 301 does not, and then
    // nothing is added. An empty range starting at the end is accepted and has no effect.
    const Case cases[] = {
        {"whole", 0, 0, 300, 77, true},
        {"inside both", 17, 101, 150, 200, true},
        {"to the ends", 299, 299, 1, 128, true},
        {"unity gain", 5, 9, 200, 255, true},
        {"gain 0", 5, 9, 200, 0, true},
        {"nothing", 300, 300, 0, 100, true},
        {"past the source", 250, 0, 51, 100, false},
        {"past the destination", 0, 250, 51, 100, false},
        {"a negative gain", 0, 0, 10, -1, false},
        {"a gain above 255", 0, 0, 10, 256, false},
    };
    std::mt19937 random(5);
    for (const int32_t width : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << 8 * width << "-bit: " << c.what);
            AudioBuffer source(300, 1, 44100, width);
            AudioBuffer got(300, 1, 44100, width);
            fillRandom(source, random);
            fillRandom(got, random);
            const std::vector<uint8_t> sourceBefore = bytesOf(source);
            // Taken before the call, so in the refused cases it already is the expected result.
            std::vector<uint8_t> want = bytesOf(got);
            if (c.adds && c.count > 0) {
                // The reference functions work on whole buffers, so the two ranges are cut out,
                // processed and pasted back. Frame offsets turn into byte offsets by the width
                // alone because the buffers are mono: frame 17 at 16 bits is byte 34.
                AudioBuffer part(c.count, 1, 44100, width);
                AudioBuffer into(c.count, 1, 44100, width);
                const auto w = static_cast<uint32_t>(width);
                std::memcpy(part.data(), source.data() + c.from * w, c.count * w);
                std::memcpy(into.data(), got.data() + c.at * w, c.count * w);
                // Gain comes before the sum, so truncation and scaling touch the source's share
                // only; the destination keeps its full level.
                referencemix::applyGain(part, c.gain);
                referencemix::mixIn(into, part);
                std::memcpy(want.data() + c.at * w, into.data(), c.count * w);
            }
            got.mixInScaled(source, c.from, c.at, c.count, c.gain);
            EXPECT_EQ(bytesOf(got), want);
            // The scaling must not be done in place in the source.
            EXPECT_EQ(bytesOf(source), sourceBefore);
        }
    }
    // Under mixIn's format rules: stereo, another rate or another width add nothing.
    AudioBuffer stereo(8, 2, 44100, 2);
    AudioBuffer dest(8, 2, 44100, 2);
    AudioBuffer rate(8, 1, 22050, 2);
    AudioBuffer mono(8, 1, 44100, 2);
    AudioBuffer narrow(8, 1, 44100, 1);
    for (AudioBuffer* b : {&stereo, &dest, &rate, &mono, &narrow}) {
        std::fill(b->data(), b->data() + b->sizeInBytes(), 0x11);
    }
    // Ranges fit and the gain is 255, so only the format can stop these calls. An addition would
    // show as changed bytes, for example 0x1111 + 0x1111 = 0x2222.
    dest.mixInScaled(stereo, 0, 0, 4, 255);
    mono.mixInScaled(rate, 0, 0, 8, 255);
    mono.mixInScaled(narrow, 0, 0, 8, 255);
    EXPECT_TRUE(std::all_of(dest.data(), dest.data() + dest.sizeInBytes(),
                            [](uint8_t v) { return v == 0x11; }));
    EXPECT_TRUE(std::all_of(mono.data(), mono.data() + mono.sizeInBytes(),
                            [](uint8_t v) { return v == 0x11; }));
}

TEST(AudioBuffer, KeepsItsFormat) {
    AudioBuffer b(8192, 2, 22050, 2);
    EXPECT_EQ(b.frames(), 8192u);
    EXPECT_EQ(b.channels(), 2);
    EXPECT_EQ(b.sampleRate(), 22050);
    EXPECT_EQ(b.bytesPerSample(), 2);
    // Frames count once for both channels: 8192 * 2 channels * 2 bytes.
    EXPECT_EQ(b.sizeInBytes(), 32768u);
    EXPECT_NE(b.data(), nullptr);
}

} // namespace
