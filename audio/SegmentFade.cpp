#include "audio/SegmentFade.h"

#include "audio/SampleKernels.h"

#include <algorithm>

namespace {

// The first frame of the fade-out; past the segment's last frame a fade-out has ended in
// silence, so those frames count as faded too.
uint64_t fadeOutStart(const SegmentFade& f) {
    return f.length - std::min(f.fadeOut, f.length);
}

bool faded(const SegmentFade& f, uint64_t frame) {
    return frame < f.fadeIn || (f.fadeOut != 0 && frame >= fadeOutStart(f));
}

} // namespace

bool SegmentFade::touches(uint64_t first, uint64_t count) const {
    return count != 0 && (first < fadeIn || (fadeOut != 0 && first + count > fadeOutStart(*this)));
}

uint64_t SegmentFade::runEnd(uint64_t first, uint64_t end) const {
    const uint64_t outStart = fadeOutStart(*this);
    if (faded(*this, first)) {
        // Faded up to the end of the fade-in unless the fade-out takes over there.
        if (first < fadeIn && fadeIn < outStart) {
            return std::min(end, fadeIn);
        }
        return end;
    }
    return std::min(end, fadeOut != 0 ? outStart : UINT64_MAX);
}

namespace {

// The factors n / d for n = n0, n0 + 1, ... as fixed-point numbers with 48 fraction bits,
// rounded up, counted on frame by frame as a quotient and a remainder: no division per frame.
// s × F >> 48 is then exactly s × n / d rounded down for every |s| ≤ 32768 and d < 2^33
// (the error added by rounding up stays below 1 / d).
class Factors {
public:
    Factors(uint64_t n0, uint64_t d)
        : divisor(d), step(kOne / d), stepRest(kOne % d),
          quotient(static_cast<uint64_t>((static_cast<unsigned __int128>(n0) << 48) / d)),
          rest(static_cast<uint64_t>((static_cast<unsigned __int128>(n0) << 48) % d)) {}
    uint64_t factor() const { return quotient + (rest != 0 ? 1 : 0); }
    void next() {
        quotient += step;
        rest += stepRest;
        if (rest >= divisor) {
            rest -= divisor;
            ++quotient;
        }
    }

private:
    static constexpr uint64_t kOne = uint64_t{1} << 48;
    uint64_t divisor;
    uint64_t step;
    uint64_t stepRest;
    uint64_t quotient;
    uint64_t rest;
};

// s × F >> 48 on the magnitude, truncating toward zero.
inline int32_t scaled(int32_t s, uint64_t f) {
    const auto q = static_cast<int32_t>((static_cast<uint64_t>(s < 0 ? -s : s) * f) >> 48);
    return s < 0 ? -q : q;
}

// Frames a kernel fades in one call.
constexpr uint64_t kKernelFrames = uint64_t{1} << 24;

// Frames [0, count) of the run scaled by (n0 + t) / d, t counted from the first frame, or from
// the last one `backwards`. Mono and stereo runs of divisors below 2^32 go to the vectorised
// kernels; the rest are counted on frame by frame.
void scaleFrames(uint8_t* samples, size_t perFrame, int32_t bytesPerSample, uint64_t count,
                 uint64_t n0, uint64_t d, bool backwards) {
    if (perFrame <= 2 && d < (uint64_t{1} << 32)) {
        const SampleKernels& kernels = SampleKernels::active();
        const auto fade = bytesPerSample == 2 ? kernels.fade16 : kernels.fade8;
        const size_t frameBytes = perFrame * static_cast<size_t>(bytesPerSample);
        for (uint64_t done = 0; done < count;) {
            const uint64_t n = std::min(count - done, kKernelFrames);
            // Forward, frame t gets n0 + t; backwards, n0 + count − 1 − t.
            const uint64_t first = backwards ? n0 + count - 1 - done : n0 + done;
            fade(samples + static_cast<size_t>(done) * frameBytes, static_cast<uint32_t>(n),
                 static_cast<int32_t>(perFrame), static_cast<uint32_t>(first), backwards,
                 static_cast<uint32_t>(d));
            done += n;
        }
        return;
    }
    Factors factors(n0, d);
    const size_t frameBytes = perFrame * static_cast<size_t>(bytesPerSample);
    for (uint64_t t = 0; t < count; ++t, factors.next()) {
        const uint64_t f = factors.factor();
        uint8_t* p = samples + static_cast<size_t>(backwards ? count - 1 - t : t) * frameBytes;
        if (bytesPerSample == 2) {
            for (size_t c = 0; c < perFrame; ++c, p += 2) {
                const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
                const auto u = static_cast<uint16_t>(static_cast<int16_t>(scaled(v, f)));
                p[0] = static_cast<uint8_t>(u & 0xFF);
                p[1] = static_cast<uint8_t>(u >> 8);
            }
        } else {
            for (size_t c = 0; c < perFrame; ++c, ++p) {
                *p = static_cast<uint8_t>(scaled(int32_t{*p} - 128, f) + 128);
            }
        }
    }
}

} // namespace

void SegmentFade::apply(uint8_t* samples, int32_t channels, int32_t bytesPerSample, uint64_t first,
                        uint64_t count) const {
    if ((bytesPerSample != 1 && bytesPerSample != 2) || channels < 1 || count == 0) {
        return;
    }
    const auto perFrame = static_cast<size_t>(channels);
    const size_t frameBytes = perFrame * static_cast<size_t>(bytesPerSample);
    const uint64_t end = first + count;
    // The fade-in first, on frames i < N: s × i / N.
    if (first < fadeIn) {
        scaleFrames(samples, perFrame, bytesPerSample, std::min(end, fadeIn) - first, first, fadeIn,
                    false);
    }
    if (fadeOut == 0) {
        return;
    }
    // Then the fade-out, on frames j = length − 1 − i < M counted back from the last frame:
    // s × j / M, j growing from the last of them back.
    const uint64_t from = std::max(first, fadeOutStart(*this));
    const uint64_t to = std::min(end, length);
    if (from < to) {
        scaleFrames(samples + (from - first) * frameBytes, perFrame, bytesPerSample, to - from,
                    length - to, fadeOut, true);
    }
    // Past the last frame the fade-out has ended in silence.
    const uint64_t past = std::max(first, length);
    if (past < end) {
        uint8_t* p = samples + (past - first) * frameBytes;
        const size_t bytes = static_cast<size_t>(end - past) * frameBytes;
        std::fill(p, p + bytes, bytesPerSample == 1 ? uint8_t{0x80} : uint8_t{0});
    }
}
