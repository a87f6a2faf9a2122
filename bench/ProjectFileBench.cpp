// Cost of loading and saving the project file of a song of 64 tracks × 16 segments, each
// segment with a short take of its own in the audio folder (loading opens and checks every
// take), and of loading one of 64 tracks × 100 segments. Saving writes a temporary file, flushes it
// to disk and renames it: that flush is most of the figure, so the text alone is measured too.
#include "audio/AudioBuffer.h"
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "model/WaveWriter.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 64;
constexpr int kSegments = 16;

// The song of 64 tracks × `segments`, saved once in a temporary folder that is removed when the
// program ends.
class SavedSong {
public:
    explicit SavedSong(int segments) : project(folder / "big.zelproj") {
        Song song(project);
        AudioBuffer take(441, 1, 44100, 2);
        take.silence();
        for (int t = 0; t < kTracks; ++t) {
            Track* track = song.addTrack();
            track->setVolume(static_cast<uint8_t>(100 + t));
            for (int s = 0; s < segments; ++s) {
                const fs::path path = song.takes().makeTakePath();
                auto writer = WaveWriter::create(path, 44100, 1, 2);
                if (!writer || !writer->append(take) || !writer->finish()) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    std::exit(1);
                }
                auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(1000 * s));
                segment->setFile(path);
                track->addSegment(std::move(segment));
            }
        }
        if (!song.save()) {
            std::fprintf(stderr, "cannot save %s\n", project.c_str());
            std::exit(1);
        }
    }
    TempDir folder;
    fs::path project;
};

SavedSong& savedSong(int segments = kSegments) {
    static std::map<int, std::unique_ptr<SavedSong>> made;
    std::unique_ptr<SavedSong>& song = made[segments];
    if (!song) {
        song = std::make_unique<SavedSong>(segments);
    }
    return *song;
}

// Construction parses the file with expat, builds 64 tracks and checks a take per segment:
// 1024 takes at 16 segments a track, 6400 at 100.
void BM_ProjectLoad(benchmark::State& state) {
    const fs::path project = savedSong(static_cast<int>(state.range(0))).project;
    for (auto _ : state) {
        Song song(project);
        benchmark::DoNotOptimize(song.tracks().data());
        if (song.tracks().size() != kTracks) {
            state.SkipWithError("the song did not load");
        }
    }
}

void BM_ProjectText(benchmark::State& state) {
    const Song song(savedSong().project);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = ProjectFile::text(song);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The whole save, flush to disk included.
void BM_ProjectSave(benchmark::State& state) {
    Song song(savedSong().project);
    for (auto _ : state) {
        if (!song.save()) {
            state.SkipWithError("the save failed");
        }
    }
}

} // namespace

// A project of one track whose name is as many MiB as the argument: the load time grows
// linearly with it (the whole file goes to expat at once, so no token is scanned twice).
void BM_ProjectLoadOneLongAttribute(benchmark::State& state) {
    const TempDir folder;
    const fs::path project = folder / "long.zelproj";
    const auto mebibytes = static_cast<size_t>(state.range(0));
    {
        const std::string text =
            R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">)"
            R"(<tracks><track name=")" +
            std::string(mebibytes << 20, 'x') + R"("/></tracks></zelProject>)";
        std::FILE* out = std::fopen(project.c_str(), "wb");
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
            std::fclose(out) != 0) {
            state.SkipWithError("cannot write the project");
            return;
        }
    }
    for (auto _ : state) {
        Song song(project);
        if (song.tracks().size() != 1 || song.tracks()[0]->name().size() != mebibytes << 20) {
            state.SkipWithError("the song did not load");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(mebibytes << 20));
}

BENCHMARK(BM_ProjectLoad)->Arg(kSegments)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectLoadOneLongAttribute)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
