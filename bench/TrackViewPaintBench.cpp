// One frame of the track view, painted as the window would paint it (its widget rendered into
// an image, scroll bars included), at 1920 × 1080 with 64 tracks of 100 one-second takes each
// (a song of 200 s). Reports the median, the 99th percentile and the slowest frame in
// microseconds: while playing the view repaints at the display's rate, so the slow frames
// count. Cases: the eight measures a song opens with, scrolled into the middle of the song
// (most takes lie outside the view and are skipped), and the whole song across the view; the
// view alone, and with its scroll bars (which a repaint of the whole view repaints too).
#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/WaveWriter.h"
#include "tests/support/TempDir.h"
#include "ui/Dialog.h"
#include "ui/Screen.h"
#include "ui/TrackView.h"
#include "ui/TrackViewOwner.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        AudioBuffer second(44100, 1, 44100, 2);
        second.silence();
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
    QApplication::processEvents();
    if (state.range(0) == 0) {
        view.scrollTo(TimeTicks(100 * kSecond));
    } else {
        view.zoomToSong();
    }
    view.advancePosition(view.viewStart() + TimeTicks(view.viewSpan().count() / 2));

    QImage frame(view.window()->size(), QImage::Format_RGB32);
    const QWidget::RenderFlags flags = state.range(1) != 0
                                           ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                           : QWidget::RenderFlags(QWidget::DrawWindowBackground);
    std::vector<double> micros;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        view.window()->render(&frame, QPoint(), QRegion(), flags);
        const std::chrono::duration<double> took = Clock::now() - begin;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }
    Screen::instance().pop(&page);
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](double fraction) {
        return micros[static_cast<size_t>(fraction * static_cast<double>(micros.size() - 1))];
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["width"] = view.window()->width();
    state.counters["height"] = view.window()->height();
}

} // namespace

// First: eight measures scrolled to 100 s (0) or the whole song (1); second: the view alone
// (0) or with its scroll bars (1).
BENCHMARK(BM_TrackViewFrame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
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
