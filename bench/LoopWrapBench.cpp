// What one output buffer costs the transport, refilled as the scripted output hands it back:
// the mix of 16 tracks with one 60 s take each and the click, at 44100 Hz stereo. Plain plays on
// through the song; Wrap loops over a range one buffer and 100 frames long, so that nearly every
// buffer holds the range's end and its start again; Short loops over 1,000 frames, eight wraps
// a buffer. A wrap should cost no more than a plain buffer: the pieces read together what one
// buffer reads. Takes are read once before timing, so they are in the page cache.
#include "bench/BenchTakes.h"
#include "engine/transport/Transport.h"
#include "engine/transport/TransportListener.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/engine/transport/TransportParts.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kRate = 44100;
constexpr int kTracks = 16;
constexpr uint32_t kTakeSeconds = 60;

class Quiet : public TransportListener {
public:
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks&) override {}
    void onTakeStarted(const std::filesystem::path&, const TimeTicks&) override {}
    void onTakeFinished(const std::filesystem::path&, const TimeTicks&, uint32_t) override {}
    void onDiskFull() override {}
    void onDeviceFailed(TransportDevice, const std::string&) override {}
};

// The song's takes, made once.
void makeSong(Song& song) {
    for (int t = 0; t < kTracks; ++t) {
        const auto path = song.audioFolder() / ("take" + std::to_string(t) + ".wav");
        if (!writeBenchTake(path, t, kRate, kTakeSeconds)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(path);
        Track* track = song.addTrack();
        track->setPan(static_cast<int8_t>(t * 16 - 128));
        track->addSegment(std::move(segment));
    }
}

// 0: no loop; otherwise the range's length in frames, from 10 s on.
void runBuffers(benchmark::State& state, uint32_t loopFrames) {
    qtevents::ensureApp();
    TempDir dir;
    Song song(dir / "bench.zelproj");
    makeSong(song);
    const TimeTicks from = TimeTicks::fromMilliseconds(10000);
    if (loopFrames > 0) {
        song.setLoopRange(from, from + TimeTicks::fromFrames(loopFrames, kRate));
    }
    platform::ScriptedWaveDriver driver;
    driver.addDevice(platform::WaveDirection::Input, {u"mic", 0xFFF, 2});
    driver.addDevice(platform::WaveDirection::Output, {u"speaker", 0xFFF, 2});
    Settings s;
    s.input = std::make_unique<InputDevice>(driver, 0, platform::WaveFormat::pcm(2, kRate, 16));
    s.output = std::make_unique<OutputDevice>(driver, 0, platform::WaveFormat::pcm(2, kRate, 16));
    s.playbackMetronome = true;
    TransportParts parts(song);
    Quiet quiet;
    Transport transport(song, parts.journal, parts.converter, parts.peaks, std::move(s), &quiet);
    transport.setLooping(loopFrames > 0);
    transport.locate(from);
    transport.play();
    platform::ScriptedWaveStream& output = *driver.stream(driver.openCount() - 1);
    // Every take read once, into the page cache, before timing.
    for (int i = 0; i < 64; ++i) {
        output.complete();
        qtevents::deliverPosted();
    }
    for (auto _ : state) {
        output.complete();
        qtevents::deliverPosted();
        benchmark::DoNotOptimize(transport.outputBuffer(0)->data());
        // A plain run stays within the takes: back to the start before it leaves them.
        if (loopFrames == 0 && transport.position() > TimeTicks::fromMilliseconds(50000)) {
            state.PauseTiming();
            transport.locate(from);
            state.ResumeTiming();
        }
    }
    transport.stop();
    qtevents::deliverPosted();
}

void BM_TransportBufferPlain(benchmark::State& state) {
    runBuffers(state, 0);
}
void BM_TransportBufferWrap(benchmark::State& state) {
    runBuffers(state, Transport::kBufferFrames + 100);
}
void BM_TransportBufferShortLoop(benchmark::State& state) {
    runBuffers(state, 1000);
}

BENCHMARK(BM_TransportBufferPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransportBufferWrap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransportBufferShortLoop)->Unit(benchmark::kMicrosecond);

} // namespace
