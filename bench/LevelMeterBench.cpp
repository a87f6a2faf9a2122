// Cost of measuring one 8192-frame buffer, as the transport does with every buffer its devices
// hand back: mono and stereo, 16-bit and 8-bit.
#include "audio/AudioBuffer.h"
#include "engine/transport/LevelMeter.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

constexpr uint32_t kFrames = 8192;

void BM_Measure(benchmark::State& state) {
    const auto channels = static_cast<int32_t>(state.range(0));
    const auto width = static_cast<int32_t>(state.range(1));
    AudioBuffer b(kFrames, channels, 44100, width);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < b.sizeInBytes(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        b.data()[i] = static_cast<uint8_t>(seed >> 24);
    }
    LevelMeter meter;
    for (auto _ : state) {
        meter.measure(b);
        benchmark::DoNotOptimize(meter.reading());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b.sizeInBytes());
}

} // namespace

BENCHMARK(BM_Measure)->ArgNames({"channels", "bytes"})->ArgsProduct({{1, 2}, {1, 2}});
