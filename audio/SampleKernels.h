// The mixing arithmetic over runs of samples: the loops behind AudioBuffer's gain and mix.
// They are plain loops over samples, built twice: for the portable baseline and with AVX2
// (whose short fades alone are written with intrinsics).
// `active` picks the wider set once, when the CPU runs it, so a portable build still uses the
// wide registers where they exist and never needs them. Every set gives exactly the samples of
// the rules in AudioBuffer.h; the tests hold each one against plain reference loops.
#pragma once

#include <cstddef>
#include <cstdint>

struct SampleKernels {
    // 16-bit signed little-endian samples; gain 0..255; the quotients truncate toward zero.
    // samples[i] = samples[i] × gain / 255
    void (*scale16)(uint8_t* samples, size_t count, int32_t gain);
    // dest[i] = dest[i] + source[i] × gain / 255, clamped to −32768..32767
    void (*addScaled16)(uint8_t* dest, const uint8_t* source, size_t count, int32_t gain);
    // dest[i] = dest[i] + source[i], clamped to −32768..32767
    void (*add16)(uint8_t* dest, const uint8_t* source, size_t count);

    // 8-bit unsigned samples around the zero level 128; the same rules on s − 128, with the
    // sums clamped to −128..127.
    void (*scale8)(uint8_t* samples, size_t count, int32_t gain);
    void (*addScaled8)(uint8_t* dest, const uint8_t* source, size_t count, int32_t gain);
    void (*add8)(uint8_t* dest, const uint8_t* source, size_t count);

    // Into interleaved stereo: `count` frames. v = source × gain / 255 as above, then pan p
    // (−128..127) gives each channel a factor, truncating toward zero: p < 0 leaves the left at
    // v and makes the right v × (128 + p) / 128; p > 0 leaves the right at v and makes the left
    // v × (127 − p) / 127; p = 0 gives v to both. Each channel is added with saturation.
    // panned: a mono source, its one sample to both channels.
    void (*addPanned16)(uint8_t* dest, const uint8_t* source, size_t count, int32_t gain,
                        int32_t pan);
    void (*addPanned8)(uint8_t* dest, const uint8_t* source, size_t count, int32_t gain,
                       int32_t pan);
    // balanced: a stereo source, left to left and right to right, with the same factors.
    void (*addBalanced16)(uint8_t* dest, const uint8_t* source, size_t count, int32_t gain,
                          int32_t pan);
    void (*addBalanced8)(uint8_t* dest, const uint8_t* source, size_t count, int32_t gain,
                         int32_t pan);

    // Fades: `frames` interleaved frames of `channels` (1 or 2) samples, frame t scaled by
    // (first + t) / divisor, or by (first − t) / divisor with `down`, truncating toward zero;
    // frames < 2^30, 0 < divisor < 2^32 and every numerator within 0..divisor. 8-bit samples on
    // s − 128 as above. In place.
    void (*fade16)(uint8_t* samples, uint32_t frames, int32_t channels, uint32_t first, bool down,
                   uint32_t divisor);
    void (*fade8)(uint8_t* samples, uint32_t frames, int32_t channels, uint32_t first, bool down,
                  uint32_t divisor);

    const char* name;

    // The loops for the build's own target (x86-64-v2 in the portable build).
    static const SampleKernels& baseline();
    // The loops built for AVX2; null when the CPU lacks it or the compiler cannot target it.
    static const SampleKernels* avx2();
    // The widest set this CPU runs, chosen on first use.
    static const SampleKernels& active();
};
