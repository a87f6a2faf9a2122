// The memory of a song of 16 tracks while it plays in its window: each track with a take of
// 60 s (mono, 16-bit, 44100 Hz) and the click on, through the scripted wave driver on the
// offscreen platform, for 70 s of 8192-frame buffers (the whole song and past its end). Reports
// the process's resident memory at the end and its peak, in MiB (rss_mib, peak_rss_mib): what
// Korvalt holds for such a song is the same program with its window and its devices. Each
// iteration plays one buffer.
#include "bench/BenchTakes.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "device/Settings.h"
#include "model/Song.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/TempDir.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"
#include "ui/song/SongWindow.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::WaveDirection;
using platform::WaveFormat;

constexpr int kTracks = 16;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kTakeSeconds = 60;
constexpr uint32_t kFrames = SongWindow::kBufferFrames;
constexpr int64_t kBuffers = 70 * kRate / kFrames;

// A field of /proc/self/status in MiB, such as "VmRSS".
double statusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stod(line.substr(field.size() + 1)) / 1024.0; // kB
        }
    }
    return 0;
}

bool writeSong(const fs::path& project) {
    Song song(project);
    for (int t = 0; t < kTracks; ++t) {
        const fs::path take = song.takes().makeTakePath();
        if (!writeBenchTake(take, t, kRate, kTakeSeconds)) {
            return false;
        }
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(take);
        song.addTrack()->addSegment(std::move(segment));
    }
    return song.save();
}

void BM_SixteenTracksPlaying(benchmark::State& state) {
    setMessageBoxAnswerer([](const MessageBoxRequest&) { return MessageBoxAnswer::Ok; });
    TempDir dir;
    const fs::path project = dir / "sixteen.zelproj";
    if (!writeSong(project)) {
        state.SkipWithError("cannot write the song");
        return;
    }
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    Settings settings;
    settings.input = std::make_unique<InputDevice>(driver, 0, WaveFormat::pcm(1, kRate, 16));
    settings.output = std::make_unique<OutputDevice>(driver, 0, WaveFormat::pcm(1, kRate, 16));
    settings.playbackMetronome = true;
    auto window = std::make_unique<SongWindow>(project, std::move(settings));
    Screen::instance().push(window.get());
    Screen::instance().show();
    QApplication::processEvents();
    window->onCommand(kActionSoftkey); // Play
    platform::ScriptedWaveStream* output = nullptr;
    for (size_t i = 0; i < driver.openCount(); ++i) {
        if (auto* s = driver.stream(i); s != nullptr && s->direction() == WaveDirection::Output) {
            output = s;
        }
    }
    if (!window->isPlaying() || output == nullptr) {
        state.SkipWithError("the song does not play");
        return;
    }
    int64_t played = 0;
    for (auto _ : state) {
        if (!output->complete()) {
            state.SkipWithError("no buffer to complete");
            break;
        }
        QApplication::processEvents();
        if (++played % 1024 == 0) {
            driver.clearCalls(); // the scripted driver's own log of calls would grow
        }
    }
    state.counters["rss_mib"] = statusMiB("VmRSS");
    state.counters["peak_rss_mib"] = statusMiB("VmHWM");
    state.counters["tracks"] = kTracks;
    window->onCommand(kActionSoftkey); // Stop
    QApplication::processEvents();
    Screen::instance().pop(window.get());
}

} // namespace

BENCHMARK(BM_SixteenTracksPlaying)->Iterations(kBuffers)->Unit(benchmark::kMicrosecond);
