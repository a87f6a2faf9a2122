// Cost of converting a take to another rate (ConvertedTakes::copyAt, libsoxr high quality):
// a 60 s 16-bit mono take at 22050 Hz made into its 44100 Hz copy, from reading the take to the
// copy renamed into place. Each iteration makes the copy anew (its key is removed first), the
// take being in the page cache. And the cost of finding that copy again: its key read and the
// whole copy (5.3 MB) read through and checked against it, the copy in the page cache.
#include "audio/AudioBuffer.h"
#include "engine/convert/ConvertedTakes.h"
#include "model/WaveWriter.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 22050;
constexpr uint32_t kSeconds = 60;

void writeTake(const fs::path& take) {
    AudioBuffer second(kRate, 1, kRate, 2);
    for (uint32_t i = 0; i < kRate; ++i) {
        const auto v = static_cast<uint16_t>(
            static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * i / kRate)));
        second.data()[2 * i] = static_cast<uint8_t>(v & 0xFF);
        second.data()[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    auto writer = WaveWriter::create(take, kRate, 1, 2);
    bool ok = writer != nullptr;
    for (uint32_t s = 0; ok && s < kSeconds; ++s) {
        ok = writer->append(second);
    }
    if (!ok || !writer->finish()) {
        std::fprintf(stderr, "cannot write %s\n", take.c_str());
        std::exit(1);
    }
}

void BM_ConvertTake(benchmark::State& state) {
    TempDir dir;
    const fs::path take = dir / "take.wav";
    writeTake(take);
    ConvertedTakes cache(dir / "cache");
    for (auto _ : state) {
        state.PauseTiming();
        fs::path key = cache.copyPath(take, 44100);
        key.replace_extension(".key");
        fs::remove(key);
        state.ResumeTiming();
        const ConvertedTakes::Result made = cache.copyAt(take, 44100);
        if (!made.ok() || !made.rebuilt) {
            state.SkipWithError("the copy was not made");
            break;
        }
    }
    state.counters["take_seconds"] = kSeconds;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_FindCopy(benchmark::State& state) {
    TempDir dir;
    const fs::path take = dir / "take.wav";
    writeTake(take);
    ConvertedTakes cache(dir / "cache");
    if (!cache.copyAt(take, 44100).ok()) {
        state.SkipWithError("the copy was not made");
        return;
    }
    for (auto _ : state) {
        const ConvertedTakes::Result found = cache.copyAt(take, 44100);
        if (!found.ok() || found.rebuilt) {
            state.SkipWithError("the copy was not found");
            break;
        }
    }
    state.counters["copy_bytes"] = static_cast<double>(fs::file_size(cache.copyPath(take, 44100)));
}

} // namespace

BENCHMARK(BM_ConvertTake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
