// The level meter over buffers of known samples: the peak of each channel, the clip mark of a
// sample at full scale in both widths, the held peak and when it falls, and what clears what.
#include "engine/transport/LevelMeter.h"

#include "audio/AudioBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A buffer in the format holding the samples, interleaved: 16-bit values, or 8-bit bytes.
std::unique_ptr<AudioBuffer> bufferOf(const std::vector<int>& samples, int32_t channels,
                                      int32_t bytesPerSample, int32_t rate = 44100) {
    const auto frames = static_cast<uint32_t>(samples.size() / static_cast<size_t>(channels));
    auto b = std::make_unique<AudioBuffer>(frames, channels, rate, bytesPerSample);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (bytesPerSample == 2) {
            const auto v = static_cast<int16_t>(samples[i]);
            b->data()[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
            b->data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        } else {
            b->data()[i] = static_cast<uint8_t>(samples[i]);
        }
    }
    return b;
}

// A mono 16-bit buffer of `frames` frames, silent but for its first sample, `peak`.
std::unique_ptr<AudioBuffer> peakBuffer(uint32_t frames, int peak, int32_t rate) {
    std::vector<int> samples(frames, 0);
    samples[0] = peak;
    return bufferOf(samples, 1, 2, rate);
}

TEST(LevelMeterTest, PeaksAndTheClipMarkOfKnownBuffers) {
    struct Case {
        const char* what;
        std::vector<int> samples;
        int32_t channels;
        int32_t bytesPerSample;
        int32_t left, right; // the levels expected; right for stereo only
        bool clipped;
    };
    const Case cases[] = {
        {"16-bit silence", {0, 0, 0, 0}, 1, 2, 0, 0, false},
        {"8-bit silence", {128, 128, 128}, 1, 1, 0, 0, false},
        {"a quiet 16-bit signal: the larger swing", {800, -1200, 300, -5}, 1, 2, 1200, 0, false},
        {"a quiet 8-bit signal", {120, 140, 128}, 1, 1, 12 * 256, 0, false},
        {"16-bit at the top of the scale", {0, 32767, 0}, 1, 2, 32767, 0, true},
        {"16-bit at the bottom of the scale", {0, -32768, 5}, 1, 2, 32768, 0, true},
        {"16-bit a step inside either end", {32766, -32767}, 1, 2, 32767, 0, false},
        {"8-bit 0, the bottom", {128, 0, 128}, 1, 1, 32768, 0, true},
        {"8-bit 255, the top", {128, 255}, 1, 1, 127 * 256, 0, true},
        {"8-bit a step inside either end", {1, 254}, 1, 1, 127 * 256, 0, false},
        {"stereo 16-bit: each channel alone",
         {100, -3000, -200, 2000, 50, 0},
         2,
         2,
         200,
         3000,
         false},
        {"stereo 16-bit: a clip in one channel", {0, 32767, 10, 0}, 2, 2, 10, 32767, true},
        {"stereo 8-bit", {128, 0, 130, 128}, 2, 1, 2 * 256, 32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelMeter meter;
        meter.measure(*bufferOf(c.samples, c.channels, c.bytesPerSample));
        const LevelMeter::Reading& r = meter.reading();
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.level[0], c.left);
        EXPECT_EQ(r.held[0], c.left) << "the first buffer is the highest yet";
        if (c.channels == 2) {
            EXPECT_EQ(r.level[1], c.right);
            EXPECT_EQ(r.held[1], c.right);
        }
        EXPECT_EQ(r.clipped, c.clipped);
    }
}

TEST(LevelMeterTest, APeakCountsForItsOwnChannelWhereverItLies) {
    // 1001 frames: the samples of a long buffer's body and of its odd end alike.
    constexpr size_t kFrames = 1001;
    for (int32_t width : {1, 2}) {
        for (int32_t channels : {1, 2}) {
            const size_t count = kFrames * static_cast<size_t>(channels);
            for (size_t at : {size_t{0}, size_t{1}, size_t{31}, size_t{33}, count / 2, count - 3,
                              count - 2, count - 1}) {
                SCOPED_TRACE(testing::Message()
                             << width << "-byte, " << channels << " channels, sample " << at);
                const int zero = width == 2 ? 0 : 128;
                const int peak = width == 2 ? -7000 : 100; // 28 × 256 in 8-bit
                std::vector<int> samples(count, zero);
                samples[at] = peak;
                LevelMeter meter;
                meter.measure(*bufferOf(samples, channels, width));
                const int32_t expected = width == 2 ? 7000 : 28 * 256;
                const size_t channel = at % static_cast<size_t>(channels);
                EXPECT_EQ(meter.reading().level[channel], expected);
                if (channels == 2) {
                    EXPECT_EQ(meter.reading().level[1 - channel], 0);
                }
            }
        }
    }
}

TEST(LevelMeterTest, OfMoreThanTwoChannelsTheFirstTwoAreMeasured) {
    LevelMeter meter;
    meter.measure(*bufferOf({100, -200, 32767, 300, 0, -32768}, 3, 2));
    EXPECT_EQ(meter.reading().channels, 2);
    EXPECT_EQ(meter.reading().level[0], 300);
    EXPECT_EQ(meter.reading().level[1], 200);
    EXPECT_FALSE(meter.clipped());
}

TEST(LevelMeterTest, OnlyTheBytesGivenAreMeasured) {
    // What an input captured before it stopped: the stale rest of the buffer does not count.
    const auto b = bufferOf({100, -200, 32767, 32767}, 1, 2);
    LevelMeter meter;
    meter.measure(*b, 4);
    EXPECT_EQ(meter.reading().level[0], 200);
    EXPECT_FALSE(meter.clipped());
    meter.measure(*b, 5); // half a frame more is no frame more
    EXPECT_FALSE(meter.clipped());
}

TEST(LevelMeterTest, ThePeakIsHeldForASecondOfFramesThenFalls) {
    struct Case {
        int32_t rate;
        uint32_t frames; // per buffer
        int quietHeld;   // quiet buffers after the loud one that still show its peak
    };
    // The peak falls with the first buffer that brings a second of frames since the loud one.
    const Case cases[] = {
        {44100, 8192, 5},  // 5 × 8192 = 40960 frames, the 6th makes 49152
        {22050, 2048, 10}, // 10 × 2048 = 20480, the 11th makes 22528
        {48000, 1000, 47}, // the 48th makes exactly 48000
        {11025, 11025, 0}, // a buffer of a second: the next one shows its own peak
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        LevelMeter meter;
        meter.measure(*peakBuffer(c.frames, 20000, c.rate));
        const auto quiet = peakBuffer(c.frames, -500, c.rate);
        for (int i = 0; i < c.quietHeld; ++i) {
            meter.measure(*quiet);
            EXPECT_EQ(meter.reading().level[0], 500) << i;
            ASSERT_EQ(meter.reading().held[0], 20000) << i;
        }
        meter.measure(*quiet);
        EXPECT_EQ(meter.reading().held[0], 500) << "fallen to the level of now";
    }
}

TEST(LevelMeterTest, AHigherPeakTakesOverTheHoldAndStartsItAnew) {
    LevelMeter meter;
    const int32_t rate = 44100;
    meter.measure(*peakBuffer(8192, 1000, rate));
    for (int i = 0; i < 4; ++i) {
        meter.measure(*peakBuffer(8192, 100, rate));
    }
    meter.measure(*peakBuffer(8192, 3000, rate)); // louder: held at once
    EXPECT_EQ(meter.reading().held[0], 3000);
    for (int i = 0; i < 5; ++i) {
        meter.measure(*peakBuffer(8192, 100, rate));
        EXPECT_EQ(meter.reading().held[0], 3000) << i << ": the hold counts from the new peak";
    }
    meter.measure(*peakBuffer(8192, 100, rate));
    EXPECT_EQ(meter.reading().held[0], 100);
}

TEST(LevelMeterTest, TheClipMarkStaysUntilClearedAndOutlivesAReset) {
    LevelMeter meter;
    meter.measure(*bufferOf({-32768}, 1, 2));
    const auto silence = bufferOf(std::vector<int>(44100, 0), 1, 2);
    for (int i = 0; i < 3; ++i) {
        meter.measure(*silence); // three seconds of silence
    }
    EXPECT_TRUE(meter.clipped());
    EXPECT_EQ(meter.reading().held[0], 0) << "the held peak has fallen, the mark has not";

    meter.reset(); // a new run
    EXPECT_TRUE(meter.clipped());
    EXPECT_EQ(meter.reading().channels, 0);
    EXPECT_EQ(meter.reading().level[0], 0);

    meter.clearClip();
    EXPECT_FALSE(meter.clipped());
    meter.measure(*silence);
    EXPECT_FALSE(meter.clipped());
    meter.measure(*bufferOf({0, 255}, 1, 1));
    EXPECT_TRUE(meter.clipped()) << "set again by the next sample at full scale";
}

TEST(LevelMeterTest, AnotherChannelCountStartsTheHoldAnew) {
    LevelMeter meter;
    meter.measure(*bufferOf({20000, 20000}, 2, 2));
    meter.measure(*bufferOf({100}, 1, 2));
    EXPECT_EQ(meter.reading().channels, 1);
    EXPECT_EQ(meter.reading().held[0], 100);
    EXPECT_EQ(meter.reading().held[1], 0);
}

TEST(LevelMeterTest, DecibelsBelowFullScale) {
    EXPECT_DOUBLE_EQ(LevelMeter::decibels(LevelMeter::kFullScale, -60), 0.0);
    EXPECT_NEAR(LevelMeter::decibels(LevelMeter::kFullScale / 2, -60), -6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(LevelMeter::decibels(0, -60), -60.0);
    EXPECT_DOUBLE_EQ(LevelMeter::decibels(1, -60), -60.0) << "-90 dB lies under the floor";
}

} // namespace
