// Cost of bringing a file in (AudioImport::run): a 60 s stereo 48000 Hz 16-bit FLAC made a mono
// 44100 Hz 16-bit take (decoding, averaging, libsoxr, rounding, writing), and a 60 s WAV already
// in the take's format (decoding and writing alone). The source is in the page cache; each
// iteration writes the take anew.
#include "engine/import/AudioImport.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sndfile.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 60;

fs::path writeSource(const TempDir& dir, const char* name, int format, int rate, int channels) {
    const fs::path path = dir / name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    std::vector<short> second(static_cast<size_t>(rate) * channels);
    for (int i = 0; i < rate; ++i) {
        for (int c = 0; c < channels; ++c) {
            second[static_cast<size_t>(i) * channels + c] =
                static_cast<short>(9000 * std::sin(2 * M_PI * (440.0 + 220 * c) * i / rate));
        }
    }
    for (int s = 0; s < kSeconds; ++s) {
        sf_writef_short(file, second.data(), rate);
    }
    sf_close(file);
    return path;
}

void run(benchmark::State& state, const fs::path& source, const TempDir& dir) {
    const fs::path take = dir / "zel0001.wav";
    for (auto _ : state) {
        const AudioImport::Result result = AudioImport::run(source, take, {44100, 1, 2});
        if (!result.ok()) {
            state.SkipWithError(result.reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(result.frames);
    }
}

void BM_ImportStereoFlac48kToMono44k(benchmark::State& state) {
    TempDir dir;
    run(state, writeSource(dir, "backing.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2), dir);
}
BENCHMARK(BM_ImportStereoFlac48kToMono44k)->Unit(benchmark::kMillisecond);

void BM_ImportWavInTheTakesFormat(benchmark::State& state) {
    TempDir dir;
    run(state, writeSource(dir, "loop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1), dir);
}
BENCHMARK(BM_ImportWavInTheTakesFormat)->Unit(benchmark::kMillisecond);

} // namespace
