// Cost of Metronome::render for one 8192-frame 16-bit mono block at 44100 Hz.
#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "core/TimeTicks.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

constexpr uint32_t kFrames = 8192;

// The argument is the tempo. At 120 beats per minute a click (1104 samples) starts every 22050
// samples, so about three blocks in eight hold one; the iterations run on through the stream.
// At 2400 and 6000 clicks meet or overlap, and at 2000000 a click starts on every sample: each
// click stops where the next begins, so every block costs at most one click sample per frame.
void BM_MetronomeRender(benchmark::State& state) {
    AudioBuffer b(kFrames, 1, 44100, 2);
    Metronome m;
    m.startAt(TimeTicks(), static_cast<int32_t>(state.range(0)), 4, 4);
    for (auto _ : state) {
        m.render(b);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

// One block that starts with a click: the cost of a block that holds one.
void BM_MetronomeRenderBlockWithClick(benchmark::State& state) {
    AudioBuffer b(kFrames, 1, 44100, 2);
    Metronome m;
    for (auto _ : state) {
        m.startAt(TimeTicks(), 120, 4, 4);
        m.render(b);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

} // namespace

BENCHMARK(BM_MetronomeRender)->Arg(120)->Arg(2400)->Arg(6000)->Arg(2000000);
BENCHMARK(BM_MetronomeRenderBlockWithClick);
