#include "audio/Metronome.h"

#include "audio/AudioBuffer.h"
#include "core/TimeTicks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kBlock = 8192;

int zeroLevel(int32_t bytesPerSample) {
    return bytesPerSample == 1 ? 128 : 0;
}

int sampleAt(const AudioBuffer& b, uint32_t i) {
    if (b.bytesPerSample() == 1) {
        return b.data()[i];
    }
    return static_cast<int16_t>(b.data()[2 * i] | (b.data()[2 * i + 1] << 8));
}

// One click computed straight from its definition, uncut: a tone of 660 or 440 Hz under a
// half-sine envelope, stepped in single precision until the envelope reaches 3.14156.
std::vector<int> referenceClick(int32_t rate, int32_t bytesPerSample, bool accented) {
    const int n = static_cast<int>(0.025f * static_cast<float>(rate) + 0.5f);
    const float envelopeStep = 3.14156f / static_cast<float>(n);
    const float toneStep = (accented ? 660.0f : 440.0f) * 0.025f * 6.28312f / static_cast<float>(n);
    std::vector<int> out;
    float envelope = 0.0f;
    float tone = 0.0f;
    do {
        const float v = static_cast<float>(std::sin(static_cast<double>(envelope))) *
                        static_cast<float>(std::sin(static_cast<double>(tone)));
        out.push_back(bytesPerSample == 1 ? static_cast<int>(v * 127.0f + 128.0f)
                                          : static_cast<int>(v * 32767.0f));
        tone += toneStep;
        envelope += envelopeStep;
    } while (envelope < 3.14156f);
    return out;
}

struct Click {
    int64_t at; // absolute sample in the stream
    bool accented;
};

struct Format {
    int32_t rate = 44100;
    int32_t bytesPerSample = 2;
    uint32_t blockFrames = kBlock;
};

// Renders `blocks` consecutive buffers, each filled with junk first, into one sample stream.
std::vector<int> renderStream(Metronome& m, const Format& f, int blocks) {
    AudioBuffer b(f.blockFrames, 1, f.rate, f.bytesPerSample);
    std::vector<int> out;
    for (int k = 0; k < blocks; ++k) {
        std::fill(b.data(), b.data() + b.sizeInBytes(), 0x55);
        m.render(b);
        for (uint32_t i = 0; i < b.frames(); ++i) {
            out.push_back(sampleAt(b, i));
        }
    }
    return out;
}

// Silence with the given whole clicks written over it in order, so that a later click cuts an
// earlier one from its first sample on; only the end of the stream cuts the last one.
std::vector<int> expectedStream(const Format& f, int blocks, const std::vector<Click>& clicks) {
    const int64_t total = static_cast<int64_t>(f.blockFrames) * blocks;
    std::vector<int> out(static_cast<size_t>(total), zeroLevel(f.bytesPerSample));
    for (const Click& c : clicks) {
        const std::vector<int> click = referenceClick(f.rate, f.bytesPerSample, c.accented);
        for (size_t j = 0; j < click.size() && c.at + static_cast<int64_t>(j) < total; ++j) {
            out[static_cast<size_t>(c.at) + j] = click[j];
        }
    }
    return out;
}

// Index of the first differing sample, or -1.
int64_t firstDifference(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size()) {
        return static_cast<int64_t>(std::min(a.size(), b.size()));
    }
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : m.first - a.begin();
}

// Sign changes around the zero level within [from, from + count): about 2 × 16.5 for a 660 Hz
// click of 25 ms, 2 × 11 for a 440 Hz one.
int zeroCrossings(const std::vector<int>& s, int64_t from, int64_t count, int zero) {
    int crossings = 0;
    int last = 0;
    for (int64_t i = from; i < from + count; ++i) {
        const int sign = (s[static_cast<size_t>(i)] > zero) - (s[static_cast<size_t>(i)] < zero);
        if (sign != 0) {
            crossings += (last != 0 && sign != last) ? 1 : 0;
            last = sign;
        }
    }
    return crossings;
}

bool isSilent(const std::vector<int>& s, int64_t from, int64_t count, int zero) {
    return std::all_of(s.begin() + from, s.begin() + from + count,
                       [zero](int v) { return v == zero; });
}

TEST(Metronome, ReferenceClicksHaveTheirPitchesAndLengths) {
    // N = (int)(0.025 × rate + 0.5); the single-precision envelope sum stays below 3.14156
    // after N steps at 22050 and 44100 Hz, so those clicks are one sample longer.
    struct Case {
        int32_t rate;
        size_t length;
    };
    for (const Case c : {Case{11025, 276}, Case{22050, 551 + 1}, Case{44100, 1103 + 1}}) {
        for (const bool accented : {false, true}) {
            const std::vector<int> click = referenceClick(c.rate, 2, accented);
            EXPECT_EQ(click.size(), c.length) << c.rate << " Hz";
            const int crossings = zeroCrossings(click, 0, static_cast<int64_t>(click.size()), 0);
            if (accented) {
                EXPECT_GE(crossings, 31) << c.rate << " Hz";
                EXPECT_LE(crossings, 33) << c.rate << " Hz";
            } else {
                EXPECT_GE(crossings, 20) << c.rate << " Hz";
                EXPECT_LE(crossings, 22) << c.rate << " Hz";
            }
        }
    }
}

TEST(Metronome, ClickTrainRunsAcrossBuffers) {
    // 120 beats per minute in 4/4, 16-bit at 44100 Hz: a click every 22050 samples, every
    // fourth one accented; the one at 22050 starts in the third buffer, at 22050 − 2 × 8192.
    Metronome m;
    m.clear();
    m.startAt(TimeTicks(), 120, 4, 4);
    const Format f;
    const int blocks = 12;
    const std::vector<int> got = renderStream(m, f, blocks);
    std::vector<Click> clicks;
    for (int k = 0; k * 22050 < blocks * static_cast<int>(kBlock); ++k) {
        clicks.push_back({k * 22050, k % 4 == 0});
    }
    ASSERT_EQ(clicks.size(), 5u);
    EXPECT_EQ(firstDifference(got, expectedStream(f, blocks, clicks)), -1);

    for (const Click& c : clicks) {
        const int crossings = zeroCrossings(got, c.at, 1104, 0);
        EXPECT_EQ(crossings > 27, c.accented) << "click at " << c.at << ": " << crossings;
    }
    const int64_t third = 2 * kBlock;
    EXPECT_TRUE(isSilent(got, third, 22050 - third, 0));
    EXPECT_NE(got[22050 + 1], 0);
}

TEST(Metronome, StartPositionsLandOnTheBeatGrid) {
    struct Case {
        const char* what;
        int64_t startMs;
        int32_t tempo;
        int32_t beatsPerMeasure;
        int blocks;
        std::vector<Click> clicks;
    };
    const Case cases[] = {
        {"1.25 s at 120 in 4/4: beat 4 of measure 1, then measure 2",
         1250,
         120,
         4,
         5,
         {{11025, false}, {33075, true}}},
        {"2.0 s at 60 in 3/4 lies on beat 3", 2000, 60, 3, 6, {{0, false}, {44100, true}}},
        {"0.3 s at 60: next beat at 1.0 s", 300, 60, 4, 10, {{30870, false}, {74970, false}}},
        // Starts a hair below a whole number of single-precision beat lengths: the click at
        // the start is still the fourth beat, not the first of the next measure.
        {"2.0 s at 90 in 4/4 lies on beat 4",
         2000,
         90,
         4,
         8,
         {{0, false}, {29400, true}, {58800, false}}},
        {"1.0 s at 180 in 4/4 lies on beat 4",
         1000,
         180,
         4,
         4,
         {{0, false}, {14700, true}, {29400, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Metronome m;
        m.clear();
        m.startAt(TimeTicks::fromMilliseconds(c.startMs), c.tempo, c.beatsPerMeasure, 4);
        const Format f;
        EXPECT_EQ(
            firstDifference(renderStream(m, f, c.blocks), expectedStream(f, c.blocks, c.clicks)),
            -1);
    }
}

TEST(Metronome, AClickCutByTheEndOfABufferGoesOnInTheNext) {
    // 22491 frames: the click at 22050 gets its first 441 samples (10 ms) in the first buffer
    // and the other 663 at the start of the second, which is silent after them; the click at
    // 44100 runs to the end of the stream.
    Metronome m;
    m.startAt(TimeTicks(), 120, 4, 4);
    Format f;
    f.blockFrames = 22050 + 441;
    const std::vector<int> got = renderStream(m, f, 2);
    EXPECT_EQ(
        firstDifference(got, expectedStream(f, 2, {{0, true}, {22050, false}, {44100, false}})),
        -1);
    const std::vector<int> click = referenceClick(44100, 2, false);
    ASSERT_EQ(click.size(), 1104u);
    EXPECT_TRUE(std::equal(click.begin(), click.end(), got.begin() + 22050));
    const int64_t after = 22050 + 1104;
    EXPECT_TRUE(isSilent(got, after, 44100 - after, 0));
}

// Whatever the buffer size, the click train is the one whole clicks on the beat grid make:
// every click exactly the click, sample for sample, however many buffer ends it spans.
TEST(Metronome, ClickTrainsAcrossBufferEndsAreWholeClicks) {
    struct Case {
        int32_t tempo;
        int32_t rate;
        int32_t width;
        int64_t beat; // samples between clicks
    };
    const Case cases[] = {
        {97, 44100, 2, 27278}, {100, 44100, 2, 26460}, {97, 11025, 1, 6820}, {100, 11025, 1, 6615},
    };
    for (const Case& c : cases) {
        for (const uint32_t frames : {8192u, 1000u, 333u, 7u}) {
            SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.rate << " Hz, "
                                            << 8 * c.width << "-bit, buffers of " << frames);
            Metronome m;
            m.startAt(TimeTicks(), c.tempo, 4, 4);
            Format f;
            f.rate = c.rate;
            f.bytesPerSample = c.width;
            f.blockFrames = frames;
            const int blocks = static_cast<int>(5 * c.beat / frames) + 1;
            std::vector<Click> clicks;
            for (int64_t k = 0; k * c.beat < int64_t{blocks} * frames; ++k) {
                clicks.push_back({k * c.beat, k % 4 == 0});
            }
            EXPECT_EQ(firstDifference(renderStream(m, f, blocks), expectedStream(f, blocks, clicks)),
                      -1);
        }
    }
}

// The volume scales every click sample around the zero level, truncating toward it, cut
// clicks and their carried tails alike; at 100 % the click is the full one, sample for sample.
TEST(Metronome, TheVolumeScalesEveryClickSampleAndFullVolumeIsTheClickItself) {
    for (const int32_t rate : {11025, 22050, 44100}) {
        for (const int32_t width : {1, 2}) {
            for (const int32_t volume : {100, 73, 50, 1, 0}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, " << 8 * width << "-bit, " << volume << " %");
                Format f;
                f.rate = rate;
                f.bytesPerSample = width;
                f.blockFrames = 1000; // clicks cut at buffer ends, and carried on
                Metronome m;
                m.clear();
                EXPECT_EQ(m.volume, 100) << "full by default";
                m.volume = volume;
                m.startAt(TimeTicks(), 97, 3, 4);
                const int64_t beat = static_cast<int64_t>(60.0f / 97.0f * rate + 0.5f);
                const int blocks = static_cast<int>(4 * beat / f.blockFrames) + 1;
                std::vector<Click> clicks;
                for (int64_t k = 0; k * beat < int64_t{blocks} * f.blockFrames; ++k) {
                    clicks.push_back({k * beat, k % 3 == 0});
                }
                std::vector<int> expected = expectedStream(f, blocks, clicks);
                const int zero = zeroLevel(width);
                for (int& v : expected) {
                    v = zero + (v - zero) * volume / 100;
                }
                EXPECT_EQ(firstDifference(renderStream(m, f, blocks), expected), -1);
            }
        }
    }
}

// A stereo click is the mono one on both channels, at the volume too.
TEST(Metronome, TheVolumeScalesBothChannelsOfAStereoClick) {
    for (const int32_t volume : {100, 30}) {
        Metronome mono;
        mono.clear();
        mono.volume = volume;
        mono.startAt(TimeTicks(), 120, 4, 4);
        Metronome stereo = mono;
        AudioBuffer m(3000, 1, 44100, 2);
        AudioBuffer s(3000, 2, 44100, 2);
        mono.render(m);
        stereo.render(s);
        for (uint32_t i = 0; i < 3000; ++i) {
            ASSERT_EQ(sampleAt(s, 2 * i), sampleAt(m, i)) << volume << " % at " << i;
            ASSERT_EQ(sampleAt(s, 2 * i + 1), sampleAt(m, i)) << volume << " % at " << i;
        }
    }
}

TEST(Metronome, ARestartDropsTheCutClick) {
    Metronome m;
    m.startAt(TimeTicks(), 120, 4, 4);
    Format f;
    f.blockFrames = 100; // the first click is cut after 100 samples
    renderStream(m, f, 1);
    EXPECT_EQ(m.carriedSample, 100);
    m.startAt(TimeTicks::fromMilliseconds(250), 120, 4, 4); // no click before 500 ms
    EXPECT_EQ(m.carriedSample, 0);
    const std::vector<int> got = renderStream(m, f, 1);
    EXPECT_TRUE(isSilent(got, 0, 100, 0));
}

TEST(Metronome, EveryRateAndWidthMatchesTheReferenceAndStaysInRange) {
    // 120 beats per minute: 5513, 11025 and 22050 samples between clicks.
    struct Case {
        int32_t rate;
        int64_t beat;
    };
    for (const Case c :
         {Case{11025, 5513}, Case{22050, 11025}, Case{44100, 22050}, Case{48000, 24000}}) {
        for (const int32_t width : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << 8 * width << "-bit");
            Metronome m;
            m.startAt(TimeTicks(), 120, 4, 4);
            Format f;
            f.rate = c.rate;
            f.bytesPerSample = width;
            const int blocks = 3;
            std::vector<Click> clicks;
            for (int64_t k = 0; k * c.beat < blocks * static_cast<int64_t>(kBlock); ++k) {
                clicks.push_back({k * c.beat, k % 4 == 0});
            }
            const std::vector<int> got = renderStream(m, f, blocks);
            EXPECT_EQ(firstDifference(got, expectedStream(f, blocks, clicks)), -1);

            const auto [lo, hi] = std::minmax_element(got.begin(), got.end());
            if (width == 1) {
                EXPECT_GE(*lo, 1); // (int)(−1 × 127 + 128)
                EXPECT_LE(*hi, 255);
                EXPECT_EQ(*lo, 1);
                EXPECT_GE(*hi, 254);
            } else {
                EXPECT_GE(*lo, -32767);
                EXPECT_LE(*hi, 32767);
                EXPECT_GT(std::min(-*lo, *hi), 32000);
            }
        }
    }
}

// However short the buffer, a click is the start of the whole one, at every rate and width.
TEST(Metronome, AClickCutAtAnyLengthIsTheStartOfTheWholeOne) {
    for (const int32_t rate : {11025, 22050, 44100, 48000}) {
        for (const int32_t width : {1, 2}) {
            for (const bool accented : {true, false}) {
                const std::vector<int> click = referenceClick(rate, width, accented);
                const uint32_t n = static_cast<uint32_t>(click.size());
                for (const uint32_t frames : {1u, 2u, 3u, 17u, n - 2, n - 1, n, n + 1, n + 7}) {
                    SCOPED_TRACE(testing::Message()
                                 << rate << " Hz, " << 8 * width << "-bit, "
                                 << (accented ? "accented, " : "") << frames << " frames");
                    Metronome m;
                    // On the first beat of a measure, or on the second.
                    m.startAt(TimeTicks::fromMilliseconds(accented ? 0 : 500), 120, 4, 4);
                    Format f;
                    f.rate = rate;
                    f.bytesPerSample = width;
                    f.blockFrames = frames;
                    const std::vector<int> got = renderStream(m, f, 1);
                    EXPECT_EQ(firstDifference(got, expectedStream(f, 1, {{0, accented}})), -1);
                }
            }
        }
    }
}

TEST(Metronome, ClicksAreOneSampleLongerAt44100Hz) {
    // An unaccented 8-bit click ends on a sample just below the zero level (127), which shows
    // where the click stops: after 276 samples at 11025 Hz, after 1103 + 1 at 44100 Hz.
    struct Case {
        int32_t rate;
        uint32_t length;
    };
    for (const Case c : {Case{11025, 276}, Case{44100, 1104}}) {
        Metronome m;
        m.startAt(TimeTicks::fromMilliseconds(500), 120, 4, 4); // on beat 2: unaccented
        AudioBuffer b(kBlock, 1, c.rate, 1);
        m.render(b);
        EXPECT_EQ(sampleAt(b, c.length - 1), 127) << c.rate << " Hz";
        EXPECT_EQ(sampleAt(b, c.length), 128) << c.rate << " Hz";
    }
}

// A stereo buffer gets every click on both channels: each frame's left and right are the
// sample a mono buffer gets there, across buffer ends and at every rate and width.
TEST(Metronome, StereoBuffersGetEachClickOnBothChannels) {
    for (const int32_t rate : {11025, 22050, 44100, 48000}) {
        for (const int32_t width : {1, 2}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << 8 * width << "-bit");
            Metronome mono;
            Metronome stereo;
            mono.startAt(TimeTicks::fromMilliseconds(1250), 133, 3, 4);
            stereo.startAt(TimeTicks::fromMilliseconds(1250), 133, 3, 4);
            AudioBuffer m(3000, 1, rate, width);
            AudioBuffer st(3000, 2, rate, width);
            int clicked = 0;
            for (int k = 0; k < 12; ++k) {
                std::fill(st.data(), st.data() + st.sizeInBytes(), 0x55);
                mono.render(m);
                stereo.render(st);
                for (uint32_t i = 0; i < m.frames(); ++i) {
                    const int want = sampleAt(m, i);
                    ASSERT_EQ(sampleAt(st, 2 * i), want) << "left, buffer " << k << " frame " << i;
                    ASSERT_EQ(sampleAt(st, 2 * i + 1), want)
                        << "right, buffer " << k << " frame " << i;
                    clicked += want != zeroLevel(width) ? 1 : 0;
                }
            }
            EXPECT_GT(clicked, 0);
            EXPECT_EQ(stereo.beatCounter, mono.beatCounter);
            EXPECT_EQ(stereo.secondsToNextClick, mono.secondsToNextClick);
        }
    }
}

TEST(Metronome, UnsupportedFormatsStaySilentAndConsumeNoTime) {
    struct Case {
        int32_t channels;
        int32_t rate;
        int32_t bytesPerSample;
    };
    const Case cases[] = {{3, 44100, 2}, {0, 22050, 1}, {1, 96000, 2}, {1, 8000, 1}, {1, 44100, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " ch " << c.rate << " Hz " << c.bytesPerSample << " bytes");
        Metronome m;
        m.startAt(TimeTicks(), 120, 4, 4);
        AudioBuffer b(kBlock, c.channels, c.rate, c.bytesPerSample);
        std::fill(b.data(), b.data() + b.sizeInBytes(), 0x55);
        m.render(b);
        const uint8_t zero = c.bytesPerSample == 1 ? 0x80 : 0;
        EXPECT_TRUE(std::all_of(b.data(), b.data() + b.sizeInBytes(),
                                [zero](uint8_t v) { return v == zero; }));
        EXPECT_EQ(m.beatCounter, 0);
        EXPECT_EQ(m.secondsToNextClick, 0.0f);
        // The next supported buffer still gets the first, accented click.
        const Format f;
        EXPECT_EQ(firstDifference(renderStream(m, f, 1), expectedStream(f, 1, {{0, true}})), -1);
    }
}

TEST(Metronome, TempoOrMeasureBelowOneIsSilentWithoutDividing) {
    struct Case {
        int32_t tempo;
        int32_t beatsPerMeasure;
    };
    const Case cases[] = {{0, 4}, {-120, 4}, {120, 0}, {120, -3}, {INT32_MIN, INT32_MIN}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.beatsPerMeasure << " beats");
        Metronome m;
        m.startAt(TimeTicks::fromMilliseconds(1250), c.tempo, c.beatsPerMeasure, 4);
        EXPECT_EQ(m.tempo, c.tempo);
        EXPECT_EQ(m.beatsPerMeasure, c.beatsPerMeasure);
        EXPECT_EQ(m.beatNoteType, 4);
        for (const int32_t width : {1, 2}) {
            Format f;
            f.bytesPerSample = width;
            EXPECT_EQ(firstDifference(renderStream(m, f, 3), expectedStream(f, 3, {})), -1);
        }
        EXPECT_EQ(m.beatCounter, 0);
        EXPECT_EQ(m.secondsToNextClick, 0.0f);

        // A later start with a real tempo clicks again.
        m.startAt(TimeTicks(), 120, 4, 4);
        const Format f;
        EXPECT_EQ(firstDifference(renderStream(m, f, 1), expectedStream(f, 1, {{0, true}})), -1);
    }

    // Fields zeroed by clear, or changed under a running train, render silence too.
    Metronome m;
    m.startAt(TimeTicks::fromMilliseconds(1250), 120, 4, 4);
    m.clear();
    const Format f;
    EXPECT_EQ(firstDifference(renderStream(m, f, 1), expectedStream(f, 1, {})), -1);
    m.startAt(TimeTicks::fromMilliseconds(1250), 120, 4, 4);
    const int32_t counter = m.beatCounter;
    const float seconds = m.secondsToNextClick;
    m.beatsPerMeasure = 0;
    EXPECT_EQ(firstDifference(renderStream(m, f, 1), expectedStream(f, 1, {})), -1);
    EXPECT_EQ(m.beatCounter, counter);
    EXPECT_EQ(m.secondsToNextClick, seconds);
}

TEST(Metronome, ExtremeTemposEndAndStaySane) {
    // A beat shorter than half a sample rounds to 0 samples: no click train, state kept.
    for (const int32_t tempo : {5760000, INT32_MAX}) {
        for (const int32_t rate : {11025, 22050, 44100}) {
            SCOPED_TRACE(testing::Message() << tempo << " bpm at " << rate << " Hz");
            Metronome m;
            m.startAt(TimeTicks::fromMilliseconds(1250), tempo, 4, 4);
            const float seconds = m.secondsToNextClick;
            EXPECT_TRUE(std::isfinite(seconds));
            EXPECT_GE(seconds, 0.0f);
            EXPECT_GE(m.beatCounter, 0);
            EXPECT_LE(m.beatCounter, 4);
            Format f;
            f.rate = rate;
            EXPECT_EQ(firstDifference(renderStream(m, f, 2), expectedStream(f, 2, {})), -1);
            EXPECT_EQ(m.secondsToNextClick, seconds);
        }
    }

    // 2000000 beats per minute at 44100 Hz: a click on every sample, each overwritten by the
    // next after its first sample, which is the zero level.
    {
        Metronome m;
        m.startAt(TimeTicks(), 2000000, 3, 4);
        Format f;
        f.blockFrames = 2048;
        EXPECT_EQ(firstDifference(renderStream(m, f, 3), expectedStream(f, 3, {})), -1);
        EXPECT_GE(m.beatCounter, 1);
        EXPECT_LE(m.beatCounter, 3);
        EXPECT_EQ(m.secondsToNextClick, 0.0f);
    }

    // 6000 beats per minute: clicks 441 samples apart overlap, each later one overwriting.
    {
        Metronome m;
        m.startAt(TimeTicks(), 6000, 4, 4);
        const Format f;
        std::vector<Click> clicks;
        for (int64_t k = 0; k * 441 < 2 * static_cast<int64_t>(kBlock); ++k) {
            clicks.push_back({k * 441, k % 4 == 0});
        }
        EXPECT_EQ(firstDifference(renderStream(m, f, 2), expectedStream(f, 2, clicks)), -1);
    }
}

} // namespace
