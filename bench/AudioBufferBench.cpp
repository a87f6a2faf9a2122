// Cost per sample of the mixing arithmetic on one 8192-frame mono block.
#include "audio/AudioBuffer.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

constexpr uint32_t kFrames = 8192;

void fillNoise(AudioBuffer& b, uint32_t seed) {
    for (uint32_t i = 0; i < b.sizeInBytes(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        b.data()[i] = static_cast<uint8_t>(seed >> 24);
    }
}

void reportSamples(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

void BM_Silence(benchmark::State& state) {
    AudioBuffer b(kFrames, 1, 44100, static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        b.silence();
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    reportSamples(state);
}

void BM_ApplyGain(benchmark::State& state) {
    AudioBuffer b(kFrames, 1, 44100, static_cast<int32_t>(state.range(0)));
    fillNoise(b, 1);
    for (auto _ : state) {
        b.applyGain(200);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    reportSamples(state);
}

void BM_MixIn(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    AudioBuffer dest(kFrames, 1, 44100, width);
    AudioBuffer src(kFrames, 1, 44100, width);
    fillNoise(dest, 1);
    fillNoise(src, 2);
    for (auto _ : state) {
        dest.mixIn(src);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    reportSamples(state);
}

// One take's arithmetic in a render: gain and mix in one pass. The second argument is the gain;
// 255 is a plain saturating add.
void BM_MixInScaled(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    AudioBuffer dest(kFrames, 1, 44100, width);
    AudioBuffer src(kFrames, 1, 44100, width);
    fillNoise(dest, 1);
    fillNoise(src, 2);
    const auto gain = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        dest.mixInScaled(src, 0, 0, kFrames, gain);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    reportSamples(state);
}

} // namespace

// The argument is the sample width in bytes: 1 for 8-bit, 2 for 16-bit.
BENCHMARK(BM_Silence)->Arg(1)->Arg(2);
BENCHMARK(BM_ApplyGain)->Arg(1)->Arg(2);
BENCHMARK(BM_MixIn)->Arg(1)->Arg(2);
BENCHMARK(BM_MixInScaled)->Args({1, 200})->Args({2, 200})->Args({2, 255});
