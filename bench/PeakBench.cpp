// Making the peaks of a take: from a take file in the page cache (read in chunks and folded,
// as the peak worker does), and the folding alone over samples in memory. Bytes per second
// are of take samples, on one core. Arguments: channels, bytes per sample.
#include "audio/AudioBuffer.h"
#include "engine/peaks/PeakCache.h"
#include "engine/peaks/PeakTable.h"
#include "model/WaveWriter.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr size_t kTakeBytes = size_t{64} << 20;

std::vector<uint8_t> noise(size_t bytes) {
    std::vector<uint8_t> samples(bytes);
    std::mt19937 random(7);
    for (uint8_t& b : samples) {
        b = static_cast<uint8_t>(random());
    }
    return samples;
}

void BM_PeaksFromTakeFile(benchmark::State& state) {
    const auto channels = static_cast<uint32_t>(state.range(0));
    const auto width = static_cast<uint32_t>(state.range(1));
    TempDir dir;
    const auto take = dir / "take.wav";
    {
        const uint32_t frames = static_cast<uint32_t>(kTakeBytes / (channels * width));
        AudioBuffer block(frames, static_cast<int32_t>(channels), 44100,
                          static_cast<int32_t>(width));
        const std::vector<uint8_t> samples = noise(block.sizeInBytes());
        std::copy(samples.begin(), samples.end(), block.data());
        auto writer = WaveWriter::create(take, 44100, channels, width);
        if (!writer || !writer->append(block) || !writer->finish()) {
            state.SkipWithError("cannot write the take");
            return;
        }
    }
    // Once, so that the file is in the page cache.
    benchmark::DoNotOptimize(PeakCache::build(take));
    for (auto _ : state) {
        PeakCache::Result result = PeakCache::build(take);
        benchmark::DoNotOptimize(result.peaks.blockPeaks().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTakeBytes));
}

void BM_PeaksFromMemory(benchmark::State& state) {
    const auto channels = static_cast<uint32_t>(state.range(0));
    const auto width = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> samples = noise(size_t{16} << 20);
    const size_t frames = samples.size() / (channels * width);
    for (auto _ : state) {
        PeakTable peaks(44100, channels, width);
        peaks.append(samples.data(), frames);
        benchmark::DoNotOptimize(peaks.blockPeaks().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples.size()));
}

} // namespace

BENCHMARK(BM_PeaksFromTakeFile)
    ->ArgNames({"channels", "bytes"})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeaksFromMemory)
    ->ArgNames({"channels", "bytes"})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);
