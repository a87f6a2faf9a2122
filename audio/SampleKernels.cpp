#include "audio/SampleKernels.h"

#include "audio/SampleBytes.h"

#include <cstring>

// The loops below are written for the compiler's vectorizer: one sample per step, no branches
// that depend on the data, 16-bit arithmetic where the values fit. Each is instantiated once for
// the build's target and once with AVX2 (on x86-64), from the same source.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KORVALT_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#else
#define KORVALT_HAVE_AVX2_KERNELS 0
#endif

namespace {

#define KORVALT_INLINE [[gnu::always_inline]] inline
// For the lambdas that the stereo loops take: inlined into each target's loop like the rest.
#define KORVALT_INLINE_LAMBDA __attribute__((always_inline))

KORVALT_INLINE int16_t scaled(int16_t x, uint16_t gain, uint16_t g257) {
    const auto a = static_cast<uint16_t>(x < 0 ? -x : x);
    auto q = static_cast<uint16_t>((static_cast<uint32_t>(a) * g257) >> 16);
    const auto r = static_cast<uint16_t>(a * gain - q * 255);
    q = static_cast<uint16_t>(q + (r > 254 ? 1 : 0));
    return static_cast<int16_t>(x < 0 ? -q : q);
}

// x + y clamped to −32768..32767, in 16 bits: the wrapped sum, or the limit on x's side where x
// and y share a sign that the sum lacks. Written so, it stays in 16-bit lanes; the clamp of a
// wider sum would widen every sample.
KORVALT_INLINE int16_t addSaturated16(int16_t x, int16_t y) {
    const auto sum = static_cast<int16_t>(static_cast<uint16_t>(x) + static_cast<uint16_t>(y));
    const auto limit = static_cast<int16_t>((x >> 15) ^ 0x7FFF);
    return ((x ^ sum) & (y ^ sum)) < 0 ? limit : sum;
}

// The same for 8-bit values, clamped to −128..127.
KORVALT_INLINE int8_t addSaturated8(int8_t x, int8_t y) {
    const auto sum = static_cast<int8_t>(static_cast<uint8_t>(x) + static_cast<uint8_t>(y));
    const auto limit = static_cast<int8_t>((x >> 7) ^ 0x7F);
    return ((x ^ sum) & (y ^ sum)) < 0 ? limit : sum;
}

// An 8-bit sample as a signed value around its zero level 128, and back.
KORVALT_INLINE int8_t centred(uint8_t s) {
    return static_cast<int8_t>(s ^ 0x80);
}
KORVALT_INLINE uint8_t uncentred(int8_t v) {
    return static_cast<uint8_t>(static_cast<uint8_t>(v) ^ 0x80);
}

KORVALT_INLINE void scale16Loop(uint8_t* p, size_t count, int32_t gain) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    for (size_t i = 0; i < count; ++i) {
        storeSample16(p + 2 * i, scaled(loadSample16(p + 2 * i), g, g257));
    }
}

KORVALT_INLINE void addScaled16Loop(uint8_t* d, const uint8_t* s, size_t count, int32_t gain) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    for (size_t i = 0; i < count; ++i) {
        storeSample16(d + 2 * i, addSaturated16(loadSample16(d + 2 * i),
                                                scaled(loadSample16(s + 2 * i), g, g257)));
    }
}

KORVALT_INLINE void add16Loop(uint8_t* d, const uint8_t* s, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        storeSample16(d + 2 * i, addSaturated16(loadSample16(d + 2 * i), loadSample16(s + 2 * i)));
    }
}

// For 8-bit samples |s − 128| × gain / 255 stays within −128..127.
KORVALT_INLINE int8_t scaled8(uint8_t s, uint16_t gain, uint16_t g257) {
    return static_cast<int8_t>(scaled(centred(s), gain, g257));
}

KORVALT_INLINE void scale8Loop(uint8_t* p, size_t count, int32_t gain) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    for (size_t i = 0; i < count; ++i) {
        p[i] = uncentred(scaled8(p[i], g, g257));
    }
}

KORVALT_INLINE void addScaled8Loop(uint8_t* d, const uint8_t* s, size_t count, int32_t gain) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    for (size_t i = 0; i < count; ++i) {
        d[i] = uncentred(addSaturated8(centred(d[i]), scaled8(s[i], g, g257)));
    }
}

KORVALT_INLINE void add8Loop(uint8_t* d, const uint8_t* s, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        d[i] = uncentred(addSaturated8(centred(d[i]), centred(s[i])));
    }
}

// The pan factors of one channel, v × k / 128 (k 0..127) and v × k / 127 (k 0..126), truncating
// toward zero, in 16-bit lanes as `scaled` is: on |v| ≤ 32768, then the sign put back.
// For 128: |v| × k / 128 is the high half of |v| × (k × 512), exactly.
KORVALT_INLINE int16_t times128th(int16_t v, uint16_t k512) {
    const auto a = static_cast<uint16_t>(v < 0 ? -v : v);
    const auto q = static_cast<uint16_t>((static_cast<uint32_t>(a) * k512) >> 16);
    return static_cast<int16_t>(v < 0 ? -q : q);
}
// For 127: with m = ⌊k × 65536 / 127⌋ the high half of |v| × m lies less than |v| / 65536 ≤ ½
// below |v| × k / 127, so it is the quotient or one less; the remainder |v| × k − 127 × q,
// below 254 and so exact in 16 bits, tells which. The tests check every v.
KORVALT_INLINE int16_t times127th(int16_t v, uint16_t k, uint16_t m) {
    const auto a = static_cast<uint16_t>(v < 0 ? -v : v);
    auto q = static_cast<uint16_t>((static_cast<uint32_t>(a) * m) >> 16);
    const auto r = static_cast<uint16_t>(a * k - q * 127);
    q = static_cast<uint16_t>(q + (r > 126 ? 1 : 0));
    return static_cast<int16_t>(v < 0 ? -q : q);
}

// One stereo frame gets (left, right) from the scaled sample(s). Three loops by the sign of the
// pan, each without a branch inside: the channel that keeps its sample is added as it is.
// `Sample` reads frame i's scaled left and right; `Add` adds a value into a destination sample.
template <class Sample, class Add>
KORVALT_INLINE void pannedLoop(size_t count, int32_t pan, Sample sample, Add add) {
    if (pan == 0) {
        for (size_t i = 0; i < count; ++i) {
            const auto [l, r] = sample(i);
            add(2 * i, l);
            add(2 * i + 1, r);
        }
    } else if (pan < 0) {
        const auto k512 = static_cast<uint16_t>((128 + pan) * 512);
        for (size_t i = 0; i < count; ++i) {
            const auto [l, r] = sample(i);
            add(2 * i, l);
            add(2 * i + 1, times128th(r, k512));
        }
    } else {
        const auto k = static_cast<uint16_t>(127 - pan);
        const auto m = static_cast<uint16_t>(uint32_t{k} * 65536 / 127);
        for (size_t i = 0; i < count; ++i) {
            const auto [l, r] = sample(i);
            add(2 * i, times127th(l, k, m));
            add(2 * i + 1, r);
        }
    }
}

struct Pair {
    int16_t left;
    int16_t right;
};

KORVALT_INLINE void addPanned16Loop(uint8_t* d, const uint8_t* s, size_t count, int32_t gain,
                                    int32_t pan) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    const auto add = [=](size_t at, int16_t v) KORVALT_INLINE_LAMBDA {
        storeSample16(d + 2 * at, addSaturated16(loadSample16(d + 2 * at), v));
    };
    // At gain 255 the scaled sample is the sample: the loop without the scaling.
    if (gain == 255) {
        pannedLoop(
            count, pan,
            [=](size_t i) KORVALT_INLINE_LAMBDA {
                const int16_t v = loadSample16(s + 2 * i);
                return Pair{v, v};
            },
            add);
        return;
    }
    pannedLoop(
        count, pan,
        [=](size_t i) KORVALT_INLINE_LAMBDA {
            const int16_t v = scaled(loadSample16(s + 2 * i), g, g257);
            return Pair{v, v};
        },
        add);
}

KORVALT_INLINE void addBalanced16Loop(uint8_t* d, const uint8_t* s, size_t count, int32_t gain,
                                      int32_t pan) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    const auto add = [=](size_t at, int16_t v) KORVALT_INLINE_LAMBDA {
        storeSample16(d + 2 * at, addSaturated16(loadSample16(d + 2 * at), v));
    };
    if (gain == 255) {
        pannedLoop(
            count, pan,
            [=](size_t i) KORVALT_INLINE_LAMBDA {
                return Pair{loadSample16(s + 4 * i), loadSample16(s + 4 * i + 2)};
            },
            add);
        return;
    }
    pannedLoop(
        count, pan,
        [=](size_t i) KORVALT_INLINE_LAMBDA {
            return Pair{scaled(loadSample16(s + 4 * i), g, g257),
                        scaled(loadSample16(s + 4 * i + 2), g, g257)};
        },
        add);
}

// 8-bit: the same on the samples around 128; a pan factor never leaves −128..127.
KORVALT_INLINE void addPanned8Loop(uint8_t* d, const uint8_t* s, size_t count, int32_t gain,
                                   int32_t pan) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    pannedLoop(
        count, pan,
        [=](size_t i) KORVALT_INLINE_LAMBDA {
            const int16_t v = scaled8(s[i], g, g257);
            return Pair{v, v};
        },
        [=](size_t at, int16_t v) KORVALT_INLINE_LAMBDA {
            d[at] = uncentred(addSaturated8(centred(d[at]), static_cast<int8_t>(v)));
        });
}

KORVALT_INLINE void addBalanced8Loop(uint8_t* d, const uint8_t* s, size_t count, int32_t gain,
                                     int32_t pan) {
    const auto g = static_cast<uint16_t>(gain);
    const auto g257 = static_cast<uint16_t>(gain * 257);
    pannedLoop(
        count, pan,
        [=](size_t i) KORVALT_INLINE_LAMBDA {
            return Pair{scaled8(s[2 * i], g, g257), scaled8(s[2 * i + 1], g, g257)};
        },
        [=](size_t at, int16_t v) KORVALT_INLINE_LAMBDA {
            d[at] = uncentred(addSaturated8(centred(d[at]), static_cast<int8_t>(v)));
        });
}

// The fade's quotient ⌊|v| × i / d⌋ in double precision: |v| × (i × (1 / d)) lies within 2^-36 of
// the exact value (|v| ≤ 32768; four roundings, the bias's included), so with 2^-34 added it lies
// above it and, for d < 2^32, still below the next integer (a quotient that is not whole lies at
// least 1 / d below it): truncated, it is the exact quotient, whole ones included. No division per
// sample, and the loops over doubles vectorise.
constexpr double kFadeBias = 0x1p-34;

KORVALT_INLINE int32_t faded(int32_t v, double factor) {
    const auto q = static_cast<int32_t>(static_cast<double>(v < 0 ? -v : v) * factor + kFadeBias);
    return v < 0 ? -q : q;
}

// Frame t's numerator first ± t, exact in a double; the sample k is of frame k / Channels.
template <int Channels, class Sample>
KORVALT_INLINE void fadeLoop(uint32_t frames, uint32_t first, bool down, uint32_t divisor,
                             Sample sample) {
    const double reciprocal = 1.0 / static_cast<double>(divisor);
    const auto start = static_cast<double>(first);
    const double step = down ? -1.0 : 1.0;
    // A signed count: the vectorizer leaves a loop whose unsigned index may wrap.
    const auto count = static_cast<int32_t>(frames * Channels);
    for (int32_t k = 0; k < count; ++k) {
        const auto t = static_cast<double>(k / Channels);
        sample(k, (start + step * t) * reciprocal);
    }
}

KORVALT_INLINE void fade16Loop(uint8_t* p, uint32_t frames, int32_t channels, uint32_t first,
                               bool down, uint32_t divisor) {
    const auto sample = [=](int32_t k, double factor) KORVALT_INLINE_LAMBDA {
        storeSample16(p + 2 * k, static_cast<int16_t>(faded(loadSample16(p + 2 * k), factor)));
    };
    if (channels == 1) {
        fadeLoop<1>(frames, first, down, divisor, sample);
    } else {
        fadeLoop<2>(frames, first, down, divisor, sample);
    }
}

KORVALT_INLINE void fade8Loop(uint8_t* p, uint32_t frames, int32_t channels, uint32_t first,
                              bool down, uint32_t divisor) {
    const auto sample = [=](int32_t k, double factor) KORVALT_INLINE_LAMBDA {
        p[k] = uncentred(static_cast<int8_t>(faded(centred(p[k]), factor)));
    };
    if (channels == 1) {
        fadeLoop<1>(frames, first, down, divisor, sample);
    } else {
        fadeLoop<2>(frames, first, down, divisor, sample);
    }
}

#if KORVALT_HAVE_AVX2_KERNELS
// Fades of at most kShortFade frames with AVX2, sixteen samples at a time in 16-bit lanes, as
// `scaled` divides by 255: with F = ⌊i × 65536 / d⌋ the high half of |v| × F lies at most ½ below
// |v| × i / d, so it is the quotient or one less; the remainder |v| × i − q × d, below 2d and so
// exact in 16 bits, tells which. Each lane steps its numerator and F on by its frames' distance,
// F as a quotient and a remainder: no division per sample. The numerators stay below d. The
// vectorizer makes no such loop of a recurrence, hence the intrinsics.
constexpr uint32_t kShortFade = 32768;
constexpr int kLanes = 16;

// n × 65536 = quotient × d + remainder, 0 ≤ remainder < d, for a step of n frames.
void splitStep(int64_t n, uint32_t d, int64_t& quotient, int64_t& remainder) {
    const int64_t scaledStep = n * 65536;
    quotient = scaledStep >= 0 ? scaledStep / d : -((-scaledStep + d - 1) / d);
    remainder = scaledStep - quotient * d;
}

__attribute__((target("avx2"))) void shortFade(uint8_t* p, bool eightBit, uint32_t frames,
                                               int32_t channels, uint32_t first, bool down,
                                               uint32_t divisor) {
    // Lane j holds sample j of each group of sixteen: its frame's numerator and F with its
    // remainder, made by stepping frame by frame from the first.
    alignas(32) uint16_t numerator[kLanes];
    alignas(32) uint16_t factor[kLanes];
    alignas(32) uint16_t remainder[kLanes];
    int64_t oneQuotient = 0;
    int64_t oneRemainder = 0;
    splitStep(down ? -1 : 1, divisor, oneQuotient, oneRemainder);
    {
        const uint64_t scaledFirst = uint64_t{first} << 16;
        auto f = static_cast<int64_t>(scaledFirst / divisor);
        auto r = static_cast<int64_t>(scaledFirst % divisor);
        int64_t i = first;
        for (int j = 0; j < kLanes; ++j) {
            if (j > 0 && j % channels == 0) {
                r += oneRemainder;
                f += oneQuotient + (r >= divisor ? 1 : 0);
                r -= r >= divisor ? divisor : 0;
                i += down ? -1 : 1;
            }
            numerator[j] = static_cast<uint16_t>(i);
            factor[j] = static_cast<uint16_t>(f);
            remainder[j] = static_cast<uint16_t>(r);
        }
    }
    const __m256i d = _mm256_set1_epi16(static_cast<int16_t>(divisor));
    const __m256i centre = _mm256_set1_epi16(128);
    // A lane's state, and a step of it by `groups` groups of sixteen samples.
    struct State {
        __m256i numerators;
        __m256i factors;
        __m256i remainders;
    };
    struct Step {
        __m256i numerator;
        __m256i factor;
        __m256i remainder;
    };
    const auto stepOf = [&](int groups) __attribute__((target("avx2"))) {
        const int by = groups * (kLanes / channels);
        int64_t quotient = 0;
        int64_t rest = 0;
        splitStep(down ? -by : by, divisor, quotient, rest);
        return Step{_mm256_set1_epi16(static_cast<int16_t>(down ? -by : by)),
                    _mm256_set1_epi16(static_cast<int16_t>(quotient)),
                    _mm256_set1_epi16(static_cast<int16_t>(rest))};
    };
    const auto stepped = [&](const State& s, const Step& by)
        __attribute__((target("avx2"), always_inline)) {
        const __m256i r = _mm256_add_epi16(s.remainders, by.remainder);
        const __m256i carry = _mm256_cmpeq_epi16(_mm256_max_epu16(r, d), r); // r ≥ d
        return State{_mm256_add_epi16(s.numerators, by.numerator),
                     _mm256_sub_epi16(_mm256_add_epi16(s.factors, by.factor), carry),
                     _mm256_sub_epi16(r, _mm256_and_si256(carry, d))};
    };
    const auto fadeGroup = [&](uint8_t * at, int32_t k, const State& s)
        __attribute__((target("avx2"), always_inline)) {
        const __m256i v = eightBit
                              ? _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(
                                                     reinterpret_cast<const __m128i*>(at + k))),
                                                 centre)
                              : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * k));
        const __m256i a = _mm256_abs_epi16(v); // −32768 gives 32768, unsigned
        __m256i q = _mm256_mulhi_epu16(a, s.factors);
        const __m256i r =
            _mm256_sub_epi16(_mm256_mullo_epi16(a, s.numerators), _mm256_mullo_epi16(q, d));
        q = _mm256_sub_epi16(q, _mm256_cmpeq_epi16(_mm256_max_epu16(r, d), r)); // r ≥ d: + 1
        const __m256i out = _mm256_sign_epi16(q, v);
        if (eightBit) {
            const __m256i bytes = _mm256_add_epi16(out, centre);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + k),
                             _mm_packus_epi16(_mm256_castsi256_si128(bytes),
                                              _mm256_extracti128_si256(bytes, 1)));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 2 * k), out);
        }
    };
    // Two groups at a time, each with a state of its own stepped on by two: the steps of one
    // wait on the other's no longer.
    const Step one = stepOf(1);
    const Step two = stepOf(2);
    State even{_mm256_load_si256(reinterpret_cast<const __m256i*>(numerator)),
               _mm256_load_si256(reinterpret_cast<const __m256i*>(factor)),
               _mm256_load_si256(reinterpret_cast<const __m256i*>(remainder))};
    State odd = stepped(even, one);
    const auto count = static_cast<int32_t>(frames * static_cast<uint32_t>(channels));
    const int32_t whole = count - count % kLanes;
    int32_t k = 0;
    for (; k + 2 * kLanes <= whole; k += 2 * kLanes) {
        fadeGroup(p, k, even);
        fadeGroup(p, k + kLanes, odd);
        even = stepped(even, two);
        odd = stepped(odd, two);
    }
    const State* next = &even;
    if (k < whole) {
        fadeGroup(p, k, even);
        next = &odd;
        k += kLanes;
    }
    // Fewer than sixteen samples left: faded as a whole group in a copy.
    if (k < count) {
        alignas(32) uint8_t rest[2 * kLanes] = {};
        const size_t width = eightBit ? 1 : 2;
        const size_t bytes = static_cast<size_t>(count - k) * width;
        std::memcpy(rest, p + static_cast<size_t>(k) * width, bytes);
        fadeGroup(rest, 0, *next);
        std::memcpy(p + static_cast<size_t>(k) * width, rest, bytes);
    }
}
#endif

// One set of entry points per target; the attribute list is empty for the baseline. The plain
// adds at full volume are written out for each below.
#define KORVALT_KERNEL_SET(ns, attributes)                                                         \
    namespace ns {                                                                                 \
    attributes void scale16(uint8_t* p, size_t n, int32_t g) {                                     \
        scale16Loop(p, n, g);                                                                      \
    }                                                                                              \
    attributes void addScaled16(uint8_t* d, const uint8_t* s, size_t n, int32_t g) {               \
        addScaled16Loop(d, s, n, g);                                                               \
    }                                                                                              \
    attributes void scale8(uint8_t* p, size_t n, int32_t g) {                                      \
        scale8Loop(p, n, g);                                                                       \
    }                                                                                              \
    attributes void addScaled8(uint8_t* d, const uint8_t* s, size_t n, int32_t g) {                \
        addScaled8Loop(d, s, n, g);                                                                \
    }                                                                                              \
    attributes void addPanned16(uint8_t* d, const uint8_t* s, size_t n, int32_t g, int32_t p) {    \
        addPanned16Loop(d, s, n, g, p);                                                            \
    }                                                                                              \
    attributes void addPanned8(uint8_t* d, const uint8_t* s, size_t n, int32_t g, int32_t p) {     \
        addPanned8Loop(d, s, n, g, p);                                                             \
    }                                                                                              \
    attributes void addBalanced16(uint8_t* d, const uint8_t* s, size_t n, int32_t g, int32_t p) {  \
        addBalanced16Loop(d, s, n, g, p);                                                          \
    }                                                                                              \
    attributes void addBalanced8(uint8_t* d, const uint8_t* s, size_t n, int32_t g, int32_t p) {   \
        addBalanced8Loop(d, s, n, g, p);                                                           \
    }                                                                                              \
    }

KORVALT_KERNEL_SET(base, )
namespace base {
void add16(uint8_t* d, const uint8_t* s, size_t n) {
    add16Loop(d, s, n);
}
void add8(uint8_t* d, const uint8_t* s, size_t n) {
    add8Loop(d, s, n);
}
void fade16(uint8_t* p, uint32_t n, int32_t c, uint32_t f, bool w, uint32_t d) {
    fade16Loop(p, n, c, f, w, d);
}
void fade8(uint8_t* p, uint32_t n, int32_t c, uint32_t f, bool w, uint32_t d) {
    fade8Loop(p, n, c, f, w, d);
}
} // namespace base
#if KORVALT_HAVE_AVX2_KERNELS
KORVALT_KERNEL_SET(wide, __attribute__((target("avx2"))))
namespace wide {
// The plain adds at full volume, the mixdown's inner loop: the compiler keeps the clamp of
// addSaturated16 as eight instructions a vector, where the CPU's saturating add is one (the same
// sums, clamped alike). 32 bytes a step, the rest by the plain loop.
__attribute__((target("avx2"))) void add16(uint8_t* d, const uint8_t* s, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 2 * i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i), _mm256_adds_epi16(x, y));
    }
    add16Loop(d + 2 * i, s + 2 * i, n - i);
}
// 8-bit samples centred on 128: flipping the top bit makes them signed, as `centred` does.
__attribute__((target("avx2"))) void add8(uint8_t* d, const uint8_t* s, size_t n) {
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i)), top);
        const __m256i y = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_xor_si256(_mm256_adds_epi8(x, y), top));
    }
    add8Loop(d + i, s + i, n - i);
}
__attribute__((target("avx2"))) void fade16(uint8_t* p, uint32_t n, int32_t c, uint32_t f, bool w,
                                            uint32_t d) {
    if (d <= kShortFade) {
        shortFade(p, false, n, c, f, w, d);
    } else {
        fade16Loop(p, n, c, f, w, d);
    }
}
__attribute__((target("avx2"))) void fade8(uint8_t* p, uint32_t n, int32_t c, uint32_t f, bool w,
                                           uint32_t d) {
    if (d <= kShortFade) {
        shortFade(p, true, n, c, f, w, d);
    } else {
        fade8Loop(p, n, c, f, w, d);
    }
}
} // namespace wide
#endif

constexpr SampleKernels kBaseline{
    base::scale16, base::addScaled16, base::add16,      base::scale8,        base::addScaled8,
    base::add8,    base::addPanned16, base::addPanned8, base::addBalanced16, base::addBalanced8,
    base::fade16,  base::fade8,       "baseline"};
#if KORVALT_HAVE_AVX2_KERNELS
constexpr SampleKernels kAvx2{wide::scale16,
                              wide::addScaled16,
                              wide::add16,
                              wide::scale8,
                              wide::addScaled8,
                              wide::add8,
                              wide::addPanned16,
                              wide::addPanned8,
                              wide::addBalanced16,
                              wide::addBalanced8,
                              wide::fade16,
                              wide::fade8,
                              "avx2"};
#endif

} // namespace

const SampleKernels& SampleKernels::baseline() {
    return kBaseline;
}

const SampleKernels* SampleKernels::avx2() {
#if KORVALT_HAVE_AVX2_KERNELS
    __builtin_cpu_init(); // in case this runs before the run-time library has done it
    if (__builtin_cpu_supports("avx2")) {
        return &kAvx2;
    }
#endif
    return nullptr;
}

const SampleKernels& SampleKernels::active() {
    // Thread-safe once; afterwards a plain load.
    static const SampleKernels& chosen = avx2() != nullptr ? *avx2() : baseline();
    return chosen;
}
