// Undo and redo of a split in a song of 2,000 segments, all on one track over one take: the
// worst place for the split, since undoing it finds the second part among all of them and
// closes the gap. Each is timed on its own; the other step is taken with the clock paused.
#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/WaveWriter.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kSegments = 2000;

class SplitSong {
public:
    SplitSong() : song(folder / "many.zelproj") {
        const auto path = song.audioFolder() / "zel0001.wav";
        AudioBuffer take(44100, 1, 44100, 2);
        take.silence();
        auto writer = WaveWriter::create(path, 44100, 1, 2);
        if (!writer || !writer->append(take) || !writer->finish()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        track = song.addTrack();
        for (int i = 0; i < kSegments; ++i) {
            track->addSegment(std::make_unique<Segment>(TimeTicks::fromMilliseconds(1500 * i),
                                                        song.takes().takeFor(path)));
        }
        // The first segment, so that every other one moves when the part comes and goes.
        Segment& first = *track->segments().front();
        if (!song.history().apply(
                SongEdit::splitSegment(*track, first, first.position() + TimeTicks(48000)))) {
            std::fprintf(stderr, "no split\n");
            std::exit(1);
        }
    }
    TempDir folder;
    Song song;
    Track* track = nullptr;
};

SplitSong& splitSong() {
    static SplitSong made;
    return made;
}

void BM_UndoSplit(benchmark::State& state) {
    EditHistory& history = splitSong().song.history();
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.undo());
        state.PauseTiming();
        history.redo();
        state.ResumeTiming();
    }
    state.counters["segments"] = static_cast<double>(splitSong().track->segments().size());
}
BENCHMARK(BM_UndoSplit)->Unit(benchmark::kMicrosecond);

void BM_RedoSplit(benchmark::State& state) {
    EditHistory& history = splitSong().song.history();
    for (auto _ : state) {
        state.PauseTiming();
        history.undo();
        state.ResumeTiming();
        benchmark::DoNotOptimize(history.redo());
    }
    state.counters["segments"] = static_cast<double>(splitSong().track->segments().size());
}
BENCHMARK(BM_RedoSplit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
