#include "audio/SampleKernels.h"

#include "audio/SampleBytes.h"


// The loops below are written for the compiler's vectorizer: one sample per step, no branches
// that depend on the data, 16-bit arithmetic where the values fit. Each is instantiated once for
// the build's target and once with AVX2 (on x86-64), from the same source.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KORVALT_HAVE_AVX2_KERNELS 1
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
        storeSample16(d + 2 * i, addSaturated16(loadSample16(d + 2 * i), scaled(loadSample16(s + 2 * i), g, g257)));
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
            return Pair{scaled(loadSample16(s + 4 * i), g, g257), scaled(loadSample16(s + 4 * i + 2), g, g257)};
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

// One set of entry points per target; the attribute list is empty for the baseline.
#define KORVALT_KERNEL_SET(ns, attributes)                                                         \
    namespace ns {                                                                                 \
    attributes void scale16(uint8_t* p, size_t n, int32_t g) {                                     \
        scale16Loop(p, n, g);                                                                      \
    }                                                                                              \
    attributes void addScaled16(uint8_t* d, const uint8_t* s, size_t n, int32_t g) {               \
        addScaled16Loop(d, s, n, g);                                                               \
    }                                                                                              \
    attributes void add16(uint8_t* d, const uint8_t* s, size_t n) {                                \
        add16Loop(d, s, n);                                                                        \
    }                                                                                              \
    attributes void scale8(uint8_t* p, size_t n, int32_t g) {                                      \
        scale8Loop(p, n, g);                                                                       \
    }                                                                                              \
    attributes void addScaled8(uint8_t* d, const uint8_t* s, size_t n, int32_t g) {                \
        addScaled8Loop(d, s, n, g);                                                                \
    }                                                                                              \
    attributes void add8(uint8_t* d, const uint8_t* s, size_t n) {                                 \
        add8Loop(d, s, n);                                                                         \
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
#if KORVALT_HAVE_AVX2_KERNELS
KORVALT_KERNEL_SET(wide, __attribute__((target("avx2"))))
#endif

constexpr SampleKernels kBaseline{base::scale16,      base::addScaled16, base::add16,
                                  base::scale8,       base::addScaled8,  base::add8,
                                  base::addPanned16,  base::addPanned8,  base::addBalanced16,
                                  base::addBalanced8, "baseline"};
#if KORVALT_HAVE_AVX2_KERNELS
constexpr SampleKernels kAvx2{
    wide::scale16, wide::addScaled16, wide::add16,      wide::scale8,        wide::addScaled8,
    wide::add8,    wide::addPanned16, wide::addPanned8, wide::addBalanced16, wide::addBalanced8,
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
