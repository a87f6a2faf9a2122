// Cost of SongRenderer::render for one 8192-frame 16-bit block at 44100 Hz, mono and stereo (each
// track at its own pan), for songs of 1, 8, 32 and 64 tracks with one 60 s take each. Compare
// BM_SongRender/64 with BM_SongRenderStereo/64: the stereo mix should cost under twice the mono.
// The takes are read once before timing, so they are in the page cache: the figure is the seek,
// read, gain and mix of each take, not the disk. BM_SongRenderBlockTimes times every block on its
// own and reports the spread: playback must fill each buffer in time, so the slow blocks count, not
// the mean. BM_SongRenderFaded plays every take as 60 segments of 1 s, each faded in and out by
// the argument's frames (0: no fades, the plain mix), all in one run: the fades' cost is the
// ratio of a faded figure to the one of 0 (goal: at most 1.05 at 64 and 4410 frames).
#include "audio/AudioBuffer.h"
#include "bench/BenchTakes.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrames = 8192;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kTakeSeconds = 60;
constexpr int kMaxTracks = 64;

// 64 takes of 60 s in a temporary folder, made once and removed when the program ends.
class Takes {
public:
    Takes() {
        for (int t = 0; t < kMaxTracks; ++t) {
            const fs::path path = folder / ("take" + std::to_string(t) + ".wav");
            if (!writeBenchTake(path, t, kRate, kTakeSeconds)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::exit(1);
            }
            paths.push_back(path);
        }
    }

    TempDir folder;
    std::vector<fs::path> paths;
};

Takes& takes() {
    static Takes made;
    return made;
}

constexpr uint64_t kBlocks = uint64_t{kTakeSeconds} * kRate / kFrames;

// A song of `tracks` tracks with one take each at 0, every take read once: into the page
// cache, and every scratch buffer made.
std::unique_ptr<Song> songOf(int tracks, AudioBuffer& out) {
    auto song = std::make_unique<Song>(takes().folder / "song.zelproj");
    for (int t = 0; t < tracks; ++t) {
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(takes().paths[static_cast<size_t>(t)]);
        Track* track = song->addTrack();
        // Pans across the field, left, centre and right among them; heard in stereo only.
        track->setPan(static_cast<int8_t>(t * 255 / std::max(tracks - 1, 1) - 128));
        track->addSegment(std::move(segment));
    }
    SongRenderer renderer(*song);
    for (uint64_t n = 0; n < kBlocks; ++n) {
        out.silence();
        renderer.render(out, TimeTicks::fromFrames(n * kFrames, kRate));
    }
    return song;
}

// The argument is the number of tracks. Each iteration renders the next block of the song, so
// the reads walk through the takes as playback does, and start again after 60 s.
void songRender(benchmark::State& state, int32_t channels) {
    const auto tracks = static_cast<int>(state.range(0));
    AudioBuffer out(kFrames, channels, kRate, 2);
    const std::unique_ptr<Song> song = songOf(tracks, out);
    SongRenderer renderer(*song);
    renderer.reserve(kFrames); // as playback's, made by its first block
    uint64_t n = 0;
    for (auto _ : state) {
        // The output arrives silenced, as playback hands it over: part of the figure, a
        // 16 KiB fill.
        out.silence();
        renderer.render(out, TimeTicks::fromFrames(n * kFrames, kRate));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        n = (n + 1) % kBlocks;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * tracks);
    state.counters["tracks"] = tracks;
}

void BM_SongRender(benchmark::State& state) {
    songRender(state, 1);
}

void BM_SongRenderStereo(benchmark::State& state) {
    songRender(state, 2);
}

// SongRenderer::render alone (the silence before it is not timed), block by block through the song
// again and again; reports the median, the 99th percentile and the slowest block in
// microseconds. The mean is the benchmark's time.
void BM_SongRenderBlockTimes(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto tracks = static_cast<int>(state.range(0));
    AudioBuffer out(kFrames, 1, kRate, 2);
    const std::unique_ptr<Song> song = songOf(tracks, out);
    SongRenderer renderer(*song);
    renderer.reserve(kFrames); // as playback's, made by its first block
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t n = 0;
    for (auto _ : state) {
        out.silence();
        const Clock::time_point begin = Clock::now();
        renderer.render(out, TimeTicks::fromFrames(n * kFrames, kRate));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const std::chrono::duration<double> took = Clock::now() - begin;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
        n = (n + 1) % kBlocks;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](double fraction) {
        return micros[static_cast<size_t>(fraction * static_cast<double>(micros.size() - 1))];
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["tracks"] = tracks;
}

// 32 tracks, each take as 60 one-second segments one after the other, each with fades of
// `fade` frames at both ends.
void BM_SongRenderFaded(benchmark::State& state) {
    constexpr int kTracks = 32;
    const auto fade = static_cast<uint32_t>(state.range(0));
    AudioBuffer out(kFrames, 1, kRate, 2);
    Song song(takes().folder / "faded.zelproj");
    for (int t = 0; t < kTracks; ++t) {
        Track* track = song.addTrack();
        const std::shared_ptr<Take> take =
            song.takes().takeFor(takes().paths[static_cast<size_t>(t)]);
        for (uint32_t s = 0; s < kTakeSeconds; ++s) {
            auto segment = std::make_unique<Segment>(
                TimeTicks::fromFrames(uint64_t{s} * kRate, kRate), take, s * kRate, kRate);
            segment->setFades(fade, fade);
            track->addSegment(std::move(segment));
        }
    }
    SongRenderer renderer(song);
    renderer.reserve(kFrames);
    for (uint64_t n = 0; n < kBlocks; ++n) { // into the page cache
        out.silence();
        renderer.render(out, TimeTicks::fromFrames(n * kFrames, kRate));
    }
    uint64_t n = 0;
    for (auto _ : state) {
        out.silence();
        renderer.render(out, TimeTicks::fromFrames(n * kFrames, kRate));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        n = (n + 1) % kBlocks;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kTracks);
    state.counters["fade"] = fade;
}

} // namespace

BENCHMARK(BM_SongRender)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SongRenderStereo)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
// Ten times through the 60 s song: 3220 blocks.
BENCHMARK(BM_SongRenderBlockTimes)
    ->Arg(64)
    ->Iterations(10 * kBlocks)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// The plain mix first, then de-click fades, then long ones (100 ms: a fifth of every second).
BENCHMARK(BM_SongRenderFaded)->Arg(0)->Arg(64)->Arg(4410)->Arg(0)->Unit(benchmark::kMicrosecond);
