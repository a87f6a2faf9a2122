// The fades of one segment over runs of its samples, in place: frame i of the segment (0 its
// first) inside a fade-in of N frames becomes s × i / N, and frame j counted back from its last
// frame (0 the last) inside a fade-out of M frames becomes s × j / M; the fade-in first where
// both apply. Integer division truncating toward zero, on 16-bit samples as they are and on
// s − 128 for 8-bit ones (then + 128); every channel of a frame alike. Over the faded frames
// only, no allocation: mono and stereo runs through the vectorised kernels (SampleKernels).
#pragma once

#include <cstddef>
#include <cstdint>

struct SegmentFade {
    uint64_t length = 0;  // the segment's frames
    uint64_t fadeIn = 0;  // N, at most length
    uint64_t fadeOut = 0; // M, at most length

    // True when a frame of [first, first + count) lies inside a fade.
    bool touches(uint64_t first, uint64_t count) const;
    // The end of the frames from `first` on that are alike: all faded or none, up to `end`.
    uint64_t runEnd(uint64_t first, uint64_t end) const;
    // Fades `count` interleaved frames that are the segment's frames from `first` on.
    void apply(uint8_t* samples, int32_t channels, int32_t bytesPerSample, uint64_t first,
               uint64_t count) const;
};
