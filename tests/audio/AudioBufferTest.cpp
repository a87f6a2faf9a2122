#include "audio/AudioBuffer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

int16_t sample16(const AudioBuffer& b, uint32_t i) {
    return static_cast<int16_t>(b.data()[2 * i] | (b.data()[2 * i + 1] << 8));
}

void setSample16(AudioBuffer& b, uint32_t i, int16_t v) {
    b.data()[2 * i] = static_cast<uint8_t>(v & 0xFF);
    b.data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

std::unique_ptr<AudioBuffer> buffer8(const std::vector<uint8_t>& samples, int32_t rate = 22050) {
    auto b = std::make_unique<AudioBuffer>(static_cast<uint32_t>(samples.size()), 1, rate, 1);
    std::copy(samples.begin(), samples.end(), b->data());
    return b;
}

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
        ASSERT_EQ(mono8.data()[i], 0x80) << "byte " << i;
    }
}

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
    AudioBuffer wide(4, 1, 44100, 3);
    std::fill(wide.data(), wide.data() + wide.sizeInBytes(), 0x7F);
    wide.applyGain(0);
    for (uint32_t i = 0; i < wide.sizeInBytes(); ++i) {
        EXPECT_EQ(wide.data()[i], 0x7F);
    }
}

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

TEST(AudioBuffer, KeepsItsFormat) {
    AudioBuffer b(8192, 2, 22050, 2);
    EXPECT_EQ(b.frames(), 8192u);
    EXPECT_EQ(b.channels(), 2);
    EXPECT_EQ(b.sampleRate(), 22050);
    EXPECT_EQ(b.bytesPerSample(), 2);
    EXPECT_EQ(b.sizeInBytes(), 32768u);
    EXPECT_NE(b.data(), nullptr);
}

} // namespace
