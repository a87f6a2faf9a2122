// Every kernel set this CPU runs against the plain loops, over every input that matters: every
// 16-bit sample at every gain onto the extreme destinations, and every 8-bit destination,
// source and gain.
#include "audio/SampleKernels.h"

#include "audio/AudioBuffer.h"
#include "tests/audio/ReferenceMix.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The baseline set comes first, and the wide one joins only when avx2() gives a pointer, so a CPU
// without it still has one set to test. The pointers are borrowed from SampleKernels, and nothing
// here frees them. Both lists of test parameters below are built from this.
std::vector<const SampleKernels*> kernelSets() {
    std::vector<const SampleKernels*> sets{&SampleKernels::baseline()};
    if (const SampleKernels* wide = SampleKernels::avx2()) {
        sets.push_back(wide);
    }
    return sets;
}

// One sample is written per frame at two bytes each, so this fills a mono 16-bit buffer. In a
// stereo one it would reach only the first half of the bytes.
void fill16(AudioBuffer& b, int16_t v) {
    for (uint32_t i = 0; i < b.frames(); ++i) {
        referencemix::store16(b.data() + 2 * i, v);
    }
}

// The index of the first differing sample, or -1.
int64_t firstDifference(const AudioBuffer& a, const AudioBuffer& b) {
    // A frame is taken to be one sample of this width, which holds for mono buffers. The size and
    // width come from a alone, so b must have the same shape.
    const auto width = static_cast<uint32_t>(a.bytesPerSample());
    // The whole-buffer comparison settles the usual equal case in one call. The sample-by-sample
    // search runs only after a mismatch, to find an index for the failure message.
    if (std::memcmp(a.data(), b.data(), a.sizeInBytes()) == 0) {
        return -1;
    }
    for (uint32_t i = 0; i < a.frames(); ++i) {
        if (std::memcmp(a.data() + i * width, b.data() + i * width, width) != 0) {
            return i;
        }
    }
    return -1;
}

// Each test of this fixture runs once for each pointer in kernelSets(), so a new set added there
// gets all of these tests without further changes.
class Kernels : public ::testing::TestWithParam<const SampleKernels*> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already be
    // used in a member initializer.
    const SampleKernels& k = *GetParam();
};

// The 16-bit case in four parts by gain, so that they run side by side.
struct GainQuarter {
    const SampleKernels* set;
    // The first of 64 consecutive gains: a value of 64 stands for the gains 64 to 127.
    int32_t firstGain;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// GainQuarter. Without it a failure would show the parameter as raw bytes.
void PrintTo(const GainQuarter& q, std::ostream* os) {
    *os << q.set->name << ", gains " << q.firstGain << " to " << q.firstGain + 63;
}

// The parameter carries a gain range as well as a set, so this fixture takes out the set as k and
// leaves the test to read firstGain itself.
class SixteenBitKernels : public ::testing::TestWithParam<GainQuarter> {
protected:
    const SampleKernels& k = *GetParam().set;
};

// For each gain the reference scales the full range once. That result first checks scale16 and
// then serves as the source for mixIn, so addScaled16 must equal scaling followed by a saturating
// add.
TEST_P(SixteenBitKernels, EverySampleAtEveryGainOntoTheExtremes) {
    // Frame i holds the sample i − 32768: all 65536 of them.
    AudioBuffer source(65536, 1, 44100, 2);
    for (uint32_t i = 0; i < source.frames(); ++i) {
        referencemix::store16(source.data() + 2 * i, static_cast<int32_t>(i) - 32768);
    }
    AudioBuffer scaled(65536, 1, 44100, 2);
    // The rate has to be one that isSupportedRate accepts. With another rate mixIn would return
    // without adding, and want would hold just the bare destination.
    AudioBuffer want(65536, 1, 44100, 2);
    AudioBuffer got(65536, 1, 44100, 2);
    // Zero shows the scaled sample itself, and the two limits clamp each sum that points outward.
    // With 1 and −1 only the edge clamps: 32767 + 1 stays 32767, and −32768 − 1 stays −32768.
    const int16_t destinations[] = {0, -32768, 32767, 1, -1};
    for (int32_t gain = GetParam().firstGain; gain < GetParam().firstGain + 64; ++gain) {
        // applyGain works in place, so scaled is restored from source for each gain; otherwise the
        // gains would multiply up from one round to the next.
        std::memcpy(scaled.data(), source.data(), source.sizeInBytes());
        // At gain 128 the sample −32768 becomes −4194304 / 255 = −16448.25, cut to −16448. A
        // kernel that rounds down would give −16449 and fail here.
        referencemix::applyGain(scaled, gain);
        std::memcpy(got.data(), source.data(), source.sizeInBytes());
        k.scale16(got.data(), got.frames(), gain);
        int64_t at = firstDifference(got, scaled);
        // The index turns back into the sample value by subtracting 32768, so the message names
        // the input that failed. ASSERT stops at the first mismatch and so keeps one fault from
        // printing thousands of lines.
        ASSERT_EQ(at, -1) << "scale16, gain " << gain << ", sample " << at - 32768;

        for (const int16_t dest : destinations) {
            // Both buffers are refilled for each destination, because the mix before has written
            // over them.
            fill16(want, dest);
            referencemix::mixIn(want, scaled);
            fill16(got, dest);
            k.addScaled16(got.data(), source.data(), source.frames(), gain);
            at = firstDifference(got, want);
            ASSERT_EQ(at, -1) << "addScaled16, gain " << gain << ", destination " << dest
                              << ", sample " << at - 32768;
            // At gain 255 s × 255 / 255 is s, so scaled equals source and want is also the right
            // answer for add16, which takes no gain. Only the part that starts at gain 192 gets
            // here.
            if (gain == 255) {
                fill16(got, dest);
                k.add16(got.data(), source.data(), source.frames());
                at = firstDifference(got, want);
                ASSERT_EQ(at, -1) << "add16, destination " << dest << ", sample " << at - 32768;
            }
        }
    }
}

// One run of 256 samples carries each source byte once, so the loops need only go over gain and
// destination. The zero level is 128, hence byte 0 stands for −128 and byte 255 for 127.
TEST_P(Kernels, EveryEightBitDestinationSourceAndGain) {
    AudioBuffer source(256, 1, 22050, 1);
    for (uint32_t i = 0; i < 256; ++i) {
        // The index is the byte value, so a failing index can be printed as the source sample
        // without conversion.
        source.data()[i] = static_cast<uint8_t>(i);
    }
    AudioBuffer scaled(256, 1, 22050, 1);
    AudioBuffer want(256, 1, 22050, 1);
    AudioBuffer got(256, 1, 22050, 1);
    for (int32_t gain = 0; gain <= 255; ++gain) {
        std::memcpy(scaled.data(), source.data(), 256);
        // Byte 0 at gain 100 is −12800 / 255 = −50.2, cut to −50 and stored as 78. Truncation
        // works on the signed distance from 128, not on the byte.
        referencemix::applyGain(scaled, gain);
        std::memcpy(got.data(), source.data(), 256);
        k.scale8(got.data(), 256, gain);
        int64_t at = firstDifference(got, scaled);
        ASSERT_EQ(at, -1) << "scale8, gain " << gain << ", sample " << at;
        for (int dest = 0; dest < 256; ++dest) {
            std::memset(want.data(), dest, 256);
            // Destination 200 and source 255 at gain 255 are 72 + 127 = 199, clamped to 127 and
            // stored as 255.
            referencemix::mixIn(want, scaled);
            std::memset(got.data(), dest, 256);
            k.addScaled8(got.data(), source.data(), 256, gain);
            at = firstDifference(got, want);
            ASSERT_EQ(at, -1) << "addScaled8, gain " << gain << ", destination " << dest
                              << ", source " << at;
            // Full gain leaves the source unchanged, so the same want also checks the plain add8.
            if (gain == 255) {
                std::memset(got.data(), dest, 256);
                k.add8(got.data(), source.data(), 256);
                at = firstDifference(got, want);
                ASSERT_EQ(at, -1) << "add8, destination " << dest << ", source " << at;
            }
        }
    }
}

// Runs of every length up to a few vectors, from every alignment, touch exactly their samples.
TEST_P(Kernels, RunsOfAnyLengthAndAlignmentTouchOnlyTheirSamples) {
    // The fixed seed gives the same bytes on each run with the same standard library, so a failing
    // length can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const int width : {1, 2}) {
        // Eighty samples are 80 or 160 bytes, enough for whole 32-byte vectors followed by rests
        // of many lengths. A count of zero must leave the destination untouched.
        for (size_t count = 0; count <= 80; ++count) {
            // The shift moves source and destination together by 0 to 3 bytes. For 16-bit samples
            // this includes odd addresses, so a kernel may not count on aligned loads and stores.
            for (size_t shift = 0; shift < 4; ++shift) {
                // Gain varies with length and shift and the modulus keeps it in 0..255: count 80
                // with shift 3 gives 2993 % 256 = 177.
                const int32_t gain = (count * 37 + shift * 11) % 256;
                const size_t bytes = count * static_cast<size_t>(width);
                std::vector<uint8_t> src(bytes + 8);
                // The run starts at 8 + shift, which leaves 8 to 11 bytes in front and 5 to 8
                // behind. Their random content makes a stray write show up in the comparison.
                std::vector<uint8_t> dest(bytes + 16);
                for (auto& b : src) {
                    b = static_cast<uint8_t>(byte(random));
                }
                for (auto& b : dest) {
                    b = static_cast<uint8_t>(byte(random));
                }
                // The reference on buffers of the run's own length.
                AudioBuffer s(static_cast<uint32_t>(count), 1, 11025, width);
                AudioBuffer d(static_cast<uint32_t>(count), 1, 11025, width);
                std::memcpy(s.data(), src.data() + shift, bytes);
                std::memcpy(d.data(), dest.data() + 8 + shift, bytes);
                referencemix::applyGain(s, gain);
                referencemix::mixIn(d, s);
                // Only the run is replaced in this copy, so the bytes around it keep their old
                // values and one comparison of whole vectors checks both the result and its
                // surroundings.
                std::vector<uint8_t> want = dest;
                std::memcpy(want.data() + 8 + shift, d.data(), bytes);

                // The kernel starts from the same destination bytes as the reference. Its count is
                // in samples, not bytes, whichever width is chosen.
                std::vector<uint8_t> got = dest;
                (width == 1 ? k.addScaled8 : k.addScaled16)(got.data() + 8 + shift,
                                                            src.data() + shift, count, gain);
                // EXPECT lets the remaining lengths run after a failure, so the report shows which
                // lengths and shifts are affected.
                EXPECT_EQ(got, want) << width << " bytes, " << count << " samples, shift " << shift
                                     << ", gain " << gain;
            }
        }
    }
}

// Into stereo, by the pan: every 8-bit source and destination at the gains and pans that
// matter, and 16-bit sources across the range onto the extremes, against the plain loops.
TEST_P(Kernels, PannedAndBalancedIntoStereoAreThePlainRule) {
    // Pan 127 silences the left (v × 0 / 127) and −128 the right (v × 0 / 128), while 126 and −127
    // leave one part of each. At 0 both channels keep v, and ±1 are the first steps away from
    // that.
    const int32_t pans[] = {0, -1, 1, -64, 64, -127, -128, 126, 127, -100, 33};
    const int32_t gains[] = {0, 1, 77, 128, 254, 255};
    for (const int32_t pan : pans) {
        for (const int32_t gain : gains) {
            SCOPED_TRACE(testing::Message() << "pan " << pan << ", gain " << gain);
            // 8-bit: frame i of the mono source holds i; frame i of the stereo one (i, 255 − i).
            AudioBuffer mono(256, 1, 22050, 1);
            AudioBuffer stereo(256, 2, 22050, 1);
            for (uint32_t i = 0; i < 256; ++i) {
                mono.data()[i] = static_cast<uint8_t>(i);
                // The two channels of a frame are never equal, since i and 255 − i differ for any
                // whole i. Swapped channels therefore give different sums.
                stereo.data()[2 * i] = static_cast<uint8_t>(i);
                stereo.data()[2 * i + 1] = static_cast<uint8_t>(255 - i);
            }
            for (const AudioBuffer* source : {&mono, &stereo}) {
                AudioBuffer scaled(256, source->channels(), 22050, 1);
                std::memcpy(scaled.data(), source->data(), source->sizeInBytes());
                // Gain and pan truncate separately, gain first. Byte 255 at gain 77 and pan 64 is
                // 127 × 77 / 255 = 38, then 38 × 63 / 127 = 18; a single division at the end would
                // give 19.
                referencemix::applyGain(scaled, gain);
                // Steps of 5 take in both ends, 0 and 255, with 52 destinations instead of 256.
                for (int dest = 0; dest < 256; dest += 5) {
                    AudioBuffer want(256, 2, 22050, 1);
                    AudioBuffer got(256, 2, 22050, 1);
                    std::memset(want.data(), dest, want.sizeInBytes());
                    std::memset(got.data(), dest, got.sizeInBytes());
                    referencemix::mixInPanned(want, scaled, pan);
                    (source->channels() == 1 ? k.addPanned8 : k.addBalanced8)(
                        got.data(), source->data(), 256, gain, pan);
                    // The bytes are compared directly because firstDifference steps by one sample
                    // per frame and does not fit stereo buffers.
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.sizeInBytes()), 0)
                        << source->channels() << " channels, destination " << dest;
                }
            }
            // 16-bit: every sample of the range, mono and as (s, −1 − s) pairs.
            const uint32_t n = 65536;
            AudioBuffer mono16(n, 1, 48000, 2);
            AudioBuffer stereo16(n, 2, 48000, 2);
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t v = static_cast<int32_t>(i) - 32768;
                referencemix::store16(mono16.data() + 2 * i, v);
                referencemix::store16(stereo16.data() + 4 * i, v);
                // −1 − v stays in range for every 16-bit v: −32768 pairs with 32767, where a plain
                // negation would give 32768 and wrap.
                referencemix::store16(stereo16.data() + 4 * i + 2, -1 - v);
            }
            for (const AudioBuffer* source : {&mono16, &stereo16}) {
                AudioBuffer scaled(n, source->channels(), 48000, 2);
                std::memcpy(scaled.data(), source->data(), source->sizeInBytes());
                referencemix::applyGain(scaled, gain);
                for (const int16_t dest : {0, -32768, 32767, 1000, -1}) {
                    AudioBuffer want(n, 2, 48000, 2);
                    AudioBuffer got(n, 2, 48000, 2);
                    // A stereo destination has two samples per frame, hence 2 × n; fill16 would
                    // fill only half of it.
                    for (uint32_t i = 0; i < 2 * n; ++i) {
                        referencemix::store16(want.data() + 2 * i, dest);
                        referencemix::store16(got.data() + 2 * i, dest);
                    }
                    referencemix::mixInPanned(want, scaled, pan);
                    (source->channels() == 1 ? k.addPanned16 : k.addBalanced16)(
                        got.data(), source->data(), n, gain, pan);
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.sizeInBytes()), 0)
                        << source->channels() << " channels, destination " << dest;
                }
            }
        }
    }
}

// Runs of any length into stereo touch exactly their frames.
TEST_P(Kernels, StereoRunsOfAnyLengthTouchOnlyTheirFrames) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const int width : {1, 2}) {
        for (const int channels : {1, 2}) {
            for (size_t count = 0; count <= 40; ++count) {
                const int32_t gain = static_cast<int32_t>((count * 41) % 256);
                // Pan runs over −128..127 as the count grows: count 0 gives −128, count 1 gives
                // −105 and count 40 gives 24.
                const int32_t pan = static_cast<int32_t>((count * 23) % 256) - 128;
                const size_t sourceBytes = count * static_cast<size_t>(width * channels);
                // The destination is stereo even when the source is mono, so the two byte counts
                // differ for one channel.
                const size_t destBytes = count * static_cast<size_t>(width * 2);
                // One byte more than the run, so that an empty run still has memory to copy from.
                std::vector<uint8_t> src(sourceBytes + 1);
                // Eight random bytes stand on each side of the run to reveal writes outside it.
                std::vector<uint8_t> dest(destBytes + 16);
                for (auto& b : src) {
                    b = static_cast<uint8_t>(byte(random));
                }
                for (auto& b : dest) {
                    b = static_cast<uint8_t>(byte(random));
                }
                AudioBuffer s(static_cast<uint32_t>(count), channels, 11025, width);
                AudioBuffer d(static_cast<uint32_t>(count), 2, 11025, width);
                std::memcpy(s.data(), src.data(), sourceBytes);
                std::memcpy(d.data(), dest.data() + 8, destBytes);
                referencemix::applyGain(s, gain);
                referencemix::mixInPanned(d, s, pan);
                std::vector<uint8_t> want = dest;
                std::memcpy(want.data() + 8, d.data(), destBytes);
                std::vector<uint8_t> got = dest;
                // Width and source channels pick one of four kernels with a common signature. The
                // count passed to it is in frames, so a stereo source holds twice as many samples.
                const auto kernel = width == 1 ? (channels == 1 ? k.addPanned8 : k.addBalanced8)
                                               : (channels == 1 ? k.addPanned16 : k.addBalanced16);
                kernel(got.data() + 8, src.data(), count, gain, pan);
                EXPECT_EQ(got, want) << width << " bytes, " << channels << " channels, " << count
                                     << " frames, gain " << gain << ", pan " << pan;
            }
        }
    }
}

// The exact quotient of a fade: v × n / d truncated toward zero.
int64_t fadedReference(int64_t v, int64_t n, int64_t d) {
    // v is at most 2^15 in size and n below 2^32, so the product fits easily in 64 bits but not in
    // 32. Integer division truncates toward zero: −1000 × 1 / 3 is −333.
    return v * n / d;
}

// Every 16-bit sample at numerators near 0, the middle and d, for fades short and long, in runs
// long enough for whole groups of lanes and a rest: mono and stereo, up and down.
TEST_P(Kernels, FadesGiveTheExactQuotientOfEverySample) {
    const uint32_t divisors[] = {1,     2,     3,     7,     64,      255,        4410,
                                 32767, 32768, 32769, 65536, 1000003, 4294967295u};
    // Frames: two and three groups of sixteen samples and a rest, in mono.
    for (const uint32_t runFrames : {37u, 53u}) {
        // Sized for the largest case, two channels of two bytes; shorter and mono runs use its
        // front.
        std::vector<uint8_t> run(size_t{runFrames} * 2 * 2);
        for (const uint32_t d : divisors) {
            for (const int32_t channels : {1, 2}) {
                for (const bool down : {false, true}) {
                    // A run may not have more frames than there are numerators, or they would
                    // leave 0..d − 1. With d = 1 it is a single frame at numerator 0.
                    const uint32_t frames = std::min(runFrames, d);
                    // Numerators from `first` on (down: back from it), all within 0..d − 1.
                    std::vector<uint32_t> firsts{down ? frames - 1 : 0, down ? d - 1 : d - frames};
                    // Starts near the middle. The max keeps a downward run from passing below 0,
                    // and the min keeps the unsigned subtraction from wrapping. With d = 64 and 37
                    // frames, up covers 14..50 and down covers 36..0.
                    firsts.push_back(down ? std::max(frames - 1, d / 2)
                                          : d / 2 - std::min(d / 2, frames / 2));
                    for (const uint32_t first : firsts) {
                        const uint32_t samples = frames * static_cast<uint32_t>(channels);
                        // Each run takes up where the last one ended, so together they pass over
                        // all 65536 sample values for each start.
                        for (int32_t from = -32768; from <= 32767;
                             from += static_cast<int32_t>(samples)) {
                            for (uint32_t i = 0; i < samples; ++i) {
                                // The last run can reach beyond the range, and the min repeats
                                // 32767 there instead of letting the sample wrap to −32768.
                                referencemix::store16(
                                    run.data() + 2 * i,
                                    std::min(from + static_cast<int32_t>(i), 32767));
                            }
                            k.fade16(run.data(), frames, channels, first, down, d);
                            for (uint32_t j = 0; j < samples; ++j) {
                                // fade16 has overwritten its input, so the original sample is
                                // worked out again by the same formula.
                                const int64_t v = std::min(from + static_cast<int32_t>(j), 32767);
                                // Both channels of a frame share a numerator: in stereo, samples 4
                                // and 5 belong to frame 2, which has n = 34 when fading down from
                                // 36.
                                const uint32_t t = j / static_cast<uint32_t>(channels);
                                const int64_t n = down ? int64_t{first} - t : int64_t{first} + t;
                                ASSERT_EQ(referencemix::load16(run.data() + 2 * j),
                                          fadedReference(v, n, d))
                                    << v << " × " << n << " / " << d << ", " << channels
                                    << " channels";
                            }
                        }
                    }
                }
            }
        }
    }
}

// Every 8-bit sample, the distance from 128 faded, the same way.
TEST_P(Kernels, EightBitFadesGiveTheExactQuotient) {
    const uint32_t divisors[] = {1, 3, 37, 64, 4410, 32768, 32769, 4294967295u};
    std::vector<uint8_t> run(256);
    for (const uint32_t d : divisors) {
        for (const int32_t channels : {1, 2}) {
            for (const bool down : {false, true}) {
                // The run has 256 samples in all, or d frames when d is smaller, so that the
                // numerators stay within 0..d − 1.
                const uint32_t frames = std::min(256u / static_cast<uint32_t>(channels), d);
                // Down starts at d − 1, and up is placed so that its last frame lands there.
                const uint32_t first = down ? d - 1 : d - frames;
                const uint32_t samples = frames * static_cast<uint32_t>(channels);
                for (uint32_t i = 0; i < samples; ++i) {
                    // 97 is odd and so shares no factor with 256, which is why 256 steps meet no
                    // byte twice.
                    run[i] = static_cast<uint8_t>(i * 97 + 5); // every value when 256 of them
                }
                k.fade8(run.data(), frames, channels, first, down, d);
                for (uint32_t j = 0; j < samples; ++j) {
                    const int64_t v = static_cast<uint8_t>(j * 97 + 5) - 128;
                    const uint32_t t = j / static_cast<uint32_t>(channels);
                    const int64_t n = down ? int64_t{first} - t : int64_t{first} + t;
                    // Byte 5 is −123; fading down with d = 3 it meets n = 2 first, giving −246 / 3
                    // = −82, stored as 46.
                    ASSERT_EQ(int64_t{run[j]} - 128, fadedReference(v, n, d))
                        << v << " × " << n << " / " << d << ", " << channels << " channels";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EverySet, Kernels, ::testing::ValuesIn(kernelSets()),
                         [](const ::testing::TestParamInfo<const SampleKernels*>& info) {
                             // GoogleTest builds the test name from this, so set names must be
                             // distinct and hold only letters, digits and underscores.
                             return std::string(info.param->name);
                         });

// Four entries per set start at gains 0, 64, 128 and 192 and together cover 0..255 without
// overlap. Each becomes a test of its own, which a parallel runner can start in a separate
// process.
std::vector<GainQuarter> gainQuarters() {
    std::vector<GainQuarter> quarters;
    for (const SampleKernels* set : kernelSets()) {
        for (int32_t first = 0; first < 256; first += 64) {
            quarters.push_back({set, first});
        }
    }
    return quarters;
}

INSTANTIATE_TEST_SUITE_P(EverySet, SixteenBitKernels, ::testing::ValuesIn(gainQuarters()),
                         [](const ::testing::TestParamInfo<GainQuarter>& info) {
                             // The range is part of the name because the four entries of a set
                             // would otherwise share one, and GoogleTest requires unique names.
                             return std::string(info.param.set->name) + "_gains" +
                                    std::to_string(info.param.firstGain) + "to" +
                                    std::to_string(info.param.firstGain + 63);
                         });

// Addresses are compared, so active() must return the very object that avx2() or baseline() gives,
// not an equal copy.
TEST(SampleKernels, TheActiveSetIsTheWidestThisCpuRuns) {
    const SampleKernels* wide = SampleKernels::avx2();
    EXPECT_EQ(&SampleKernels::active(), wide != nullptr ? wide : &SampleKernels::baseline());
}

} // namespace
