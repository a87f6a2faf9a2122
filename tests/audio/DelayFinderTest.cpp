// The delay of a known sweep within a recording, to the sample, at every rate a device is
// opened at, under noise; nothing found in silence or in noise alone.
#include "audio/DelayFinder.h"
#include "audio/SweepSignal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// `seconds` of noise with the given standard deviation (0: silence), the sweep added at
// `delay` scaled by `gain` (0: none).
std::vector<float> recording(uint32_t rate, double seconds, const std::vector<float>& sweep,
                             size_t delay, float gain, float noise, uint32_t seed = 7) {
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (float& s : out) {
        s = noise > 0 ? noise * normal(random) : 0.0f;
    }
    for (size_t i = 0; i < sweep.size() && delay + i < out.size(); ++i) {
        out[delay + i] += gain * sweep[i];
    }
    return out;
}

TEST(DelayFinderTest, FindsTheSweepToTheSampleAtEveryRateUnderNoise) {
    for (uint32_t rate : {11025u, 22050u, 44100u, 48000u}) {
        const std::vector<float> sweep = SweepSignal::make(rate, rate);
        const size_t longest = static_cast<size_t>(1.5 * rate) - sweep.size();
        for (size_t delay : {size_t{0}, size_t{1}, size_t{1234}, size_t{rate / 3 + 5}, longest}) {
            for (float noise : {0.0f, 0.05f, 0.2f}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, delay " << delay << ", noise " << noise);
                // Quieter than it was played, as a loopback gives it back.
                const std::vector<float> rec = recording(rate, 1.5, sweep, delay, 0.6f, noise);
                const auto found = DelayFinder::find(sweep, rec);
                ASSERT_TRUE(found.has_value());
                EXPECT_EQ(found->delay, static_cast<int64_t>(delay));
                EXPECT_GT(found->correlation, DelayFinder::kMinCorrelation);
            }
        }
    }
}

// A sweep made for a pair of streams at 44100 and 22050 Hz stays under the lower rate's
// Nyquist frequency, so the 22050 Hz stream finds what the 44100 Hz one played.
TEST(DelayFinderTest, ASweepForTwoRatesIsFoundAtTheLowerOne) {
    const std::vector<float> atInput = SweepSignal::make(22050, 22050);
    const std::vector<float> played = SweepSignal::make(44100, 22050);
    // What a 22050 Hz capture of the 44100 Hz sweep holds: every other sample.
    std::vector<float> captured(22050, 0.0f);
    for (size_t i = 0; i * 2 < played.size(); ++i) {
        captured[3000 + i] = 0.8f * played[2 * i];
    }
    const auto found = DelayFinder::find(atInput, captured);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->delay, 3000);
}

TEST(DelayFinderTest, FindsNothingInSilenceNoiseOrTooShortARecording) {
    const uint32_t rate = 44100;
    const std::vector<float> sweep = SweepSignal::make(rate, rate);
    EXPECT_FALSE(DelayFinder::find(sweep, recording(rate, 1.5, sweep, 0, 0.0f, 0.0f))) << "silence";
    EXPECT_FALSE(DelayFinder::find(sweep, recording(rate, 1.5, sweep, 0, 0.0f, 0.3f)))
        << "noise alone";
    EXPECT_FALSE(DelayFinder::find(sweep, std::vector<float>(sweep.begin(), sweep.end() - 1)))
        << "shorter than the sweep";
    EXPECT_FALSE(DelayFinder::find({}, sweep)) << "no signal to look for";
}

} // namespace
