// One frame of the track view at 1920 × 1080 with 64 tracks of 100 one-second takes each (a
// song of 200 s). Reports the median, the 99th percentile and the slowest frame in
// microseconds (and the 50th and 99th of the thread's own processor time): while playing the
// view repaints at the display's rate, so the slow frames count. Views: the eight measures a song
// opens with, scrolled into the middle of the song (most takes lie outside the view), and the whole
// song across the view. Frames: a full repaint of the view (its widget rendered into an image), the
// same with its scroll bars (which a repaint of the whole view repaints too), and a playback frame:
// the play line moved on by a display frame's time (1/60 s) as the frame timer moves it, painted
// through the window's own repaint path into its backing store. Each runs without and with
// waveforms (the peaks of the takes ready); with them also zoomed in to 2 s across, where the
// waveforms are drawn from the takes' samples. A pinch frame zooms by one touch event's step around
// the middle and repaints, from the whole song in to a few seconds and out again.
#include "audio/AudioBuffer.h"
#include "engine/peaks/PeakCache.h"
#include "engine/peaks/TakePeaks.h"
#include "model/Song.h"
#include "model/WaveWriter.h"
#include "tests/support/TempDir.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/Screen.h"
#include "ui/song/TrackView.h"
#include "ui/song/TrackViewOwner.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kTracks = 64;
constexpr int kSegmentsPerTrack = 100;
constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

class Page : public Dialog {
public:
    Page() : Dialog("Korvalt", DialogStyle::Close) {}
    bool canClose(int) override { return true; }
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}
};

class NoOwner : public TrackViewOwner {
public:
    void onSelectedTrackChanged(Track*) override {}
    void onPositionChanged(const TimeTicks&) override {}
};

void BM_TrackViewFrame(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    TempDir folder;
    Song song(folder / "bench.zelproj");
    const auto take = song.audioFolder() / "take.wav";
    {
        // A tone that dies away: every column of its waveform has its own height.
        AudioBuffer second(44100, 1, 44100, 2);
        for (uint32_t i = 0; i < 44100; ++i) {
            const auto v = static_cast<int16_t>(20000.0 * std::exp(-i / 8000.0) *
                                                std::sin(i * 2 * M_PI * 220 / 44100));
            second.data()[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
            second.data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
        auto writer = WaveWriter::create(take, 44100, 1, 2);
        if (writer == nullptr || !writer->append(second) || !writer->finish()) {
            state.SkipWithError("cannot write the take");
            return;
        }
    }
    for (int t = 0; t < kTracks; ++t) {
        Track* track = song.addTrack();
        for (int s = 0; s < kSegmentsPerTrack; ++s) {
            auto segment = std::make_unique<Segment>(TimeTicks((2 * s + t % 2) * kSecond));
            segment->setFile(take);
            track->addSegment(std::move(segment));
        }
        if (t % 5 == 0) {
            track->toggleMuted();
        }
    }

    Screen::instance().resize(1920, 1080);
    Page page;
    Screen::instance().push(&page);
    QApplication::processEvents();
    NoOwner owner;
    TrackView view(&page, &owner, page.clientHeightUnits(), &song);
    view.window()->resize(page.client()->size());
    TakePeaks peaks{PeakCache(folder / "peaks")};
    if (state.range(2) == 1) {
        view.setPeaks(&peaks);
        QImage first(view.window()->size(), QImage::Format_RGB32);
        view.window()->render(&first);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (peaks.waiting() > 0 && Clock::now() < deadline) {
            QApplication::processEvents();
        }
        if (peaks.waiting() > 0) {
            state.SkipWithError("the peaks did not come");
            return;
        }
    }
    QApplication::processEvents();
    if (state.range(0) == 0) {
        view.scrollTo(TimeTicks(100 * kSecond));
    } else if (state.range(0) == 1) {
        view.zoomToSong();
    } else {
        view.zoomBy(6, 0); // 16 s across to 2 s
        view.scrollTo(TimeTicks(100 * kSecond));
    }
    view.advancePosition(view.viewStart() + TimeTicks(view.viewSpan().count() / 2));

    QImage frame(view.window()->size(), QImage::Format_RGB32);
    const QWidget::RenderFlags flags = state.range(1) == 1
                                           ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                           : QWidget::RenderFlags(QWidget::DrawWindowBackground);
    const bool playing = state.range(1) == 2;
    // A pinch: each frame a finger event's step of zoom around the view's middle (150 frames
    // in by 2 % each, 150 out, again), repainted through the window's own path.
    const bool pinching = state.range(1) == 3;
    int pinchFrame = 0;
    view.setPinching(pinching); // as the fingers' gesture sets it
    TimeTicks line = view.linePosition();
    const TimeTicks frameTime(kSecond / 60);
    QApplication::processEvents();
    std::vector<double> micros;
    std::vector<double> cpuMicros;
    // The thread's own processor time too: on a machine shared with other work, the wall time
    // of a frame also holds the time the thread waited for a processor.
    const auto threadMicros = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
    };
    for (auto _ : state) {
        const double cpuBegin = threadMicros();
        const Clock::time_point begin = Clock::now();
        if (pinching) {
            const double step = (pinchFrame++ / 150) % 2 == 0 ? 0.98 : 1 / 0.98;
            view.zoomAround(step, view.window()->width() / 2);
            QApplication::processEvents();
        } else if (playing) {
            // The line moves on; only what the view asks to be repainted is painted.
            line += frameTime;
            view.showPlayPosition(line);
            QApplication::processEvents();
        } else {
            view.window()->render(&frame, QPoint(), QRegion(), flags);
        }
        const std::chrono::duration<double> took = Clock::now() - begin;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
        cpuMicros.push_back(threadMicros() - cpuBegin);
    }
    Screen::instance().pop(&page);
    std::sort(micros.begin(), micros.end());
    std::sort(cpuMicros.begin(), cpuMicros.end());
    const auto at = [](const std::vector<double>& sorted, double fraction) {
        return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1))];
    };
    state.counters["p50_us"] = at(micros, 0.5);
    state.counters["p99_us"] = at(micros, 0.99);
    state.counters["max_us"] = micros.back();
    state.counters["cpu_p50_us"] = at(cpuMicros, 0.5);
    state.counters["cpu_p99_us"] = at(cpuMicros, 0.99);
    state.counters["width"] = view.window()->width();
    state.counters["height"] = view.window()->height();
}

} // namespace

// First: eight measures scrolled to 100 s (0), the whole song (1) or 2 s at 100 s (2); second:
// a full repaint of the view alone (0), with its scroll bars (1), a playback frame (2), or a
// pinch-zoom frame (3);
// third: without waveforms (0) or with them (1).
BENCHMARK(BM_TrackViewFrame)
    ->ArgNames({"view", "frame", "waveforms"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 2, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 2, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Args({0, 2, 1})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 2, 1})
    ->Args({2, 0, 1})
    ->Args({2, 2, 1})
    ->Args({1, 3, 0})
    ->Args({1, 3, 1})
    ->Iterations(600)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
