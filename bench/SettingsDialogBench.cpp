// Cost of opening the "Settings" dialog over the host's devices (PortAudio), as the song
// window's menu opens it: made, shown until laid out and painted, closed; and of its
// "Rescan". A private PulseAudio
// server with a null sink stands in for a desktop's sound server, as in the round-trip tests;
// without pulseaudio on the machine the figure is for whatever devices the host has, and the
// benchmark says so.
#include "platform/host/PortAudioWaveStream.h"
#include "tests/device/PulseServer.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/TempDir.h"
#include "ui/dialogs/SettingsDialog.h"

#include <QApplication>
#include <chrono>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The server, started before PortAudio is first used and stopped when the program ends.
struct Host {
    Host() {
        if (externaltool::available("pulseaudio") && externaltool::available("pactl")) {
            std::string error;
            running = server.start(error);
            why = running ? "" : error;
        } else {
            why = "pulseaudio is not installed";
        }
        if (!running) {
            ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        }
    }
    PulseServer server;
    TempDir config;
    bool running = false;
    std::string why;
};

Host& host() {
    static Host made;
    return made;
}

void openAndClose(SettingsDialog& dialog) {
    QTimer::singleShot(0, [&dialog] {
        QApplication::processEvents();   // the first paint
        dialog.actionSoftkey()->click(); // "Cancel"
    });
    dialog.runModal();
}

void BM_SettingsDialogOpen(benchmark::State& state) {
    Host& h = host();
    if (!h.running) {
        state.SetLabel("no sound server: " + h.why);
    }
    int entries = 0;
    for (auto _ : state) {
        SettingsDialog dialog;
        openAndClose(dialog);
        entries = dialog.inputCombo()->count() + dialog.outputCombo()->count();
    }
    state.counters["entries"] = entries;
}
BENCHMARK(BM_SettingsDialogOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same, timed in two parts: from making the dialog until it has been painted with its
// input level open ("open"), and from "Cancel" until it is gone ("close"). The level's input
// then closes on its stream's worker; the wait for that, before the next open, is timed apart
// ("closed_ms") and not in the iteration's time, which is the open.
void BM_SettingsDialogOpenThenClose(benchmark::State& state) {
    Host& h = host();
    if (!h.running) {
        state.SetLabel("no sound server: " + h.why);
    }
    using Clock = std::chrono::steady_clock;
    double closing = 0;
    double closingAlone = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Clock::time_point shown;
        {
            SettingsDialog dialog;
            QTimer::singleShot(0, [&dialog, &shown] {
                QApplication::processEvents(); // the first paint, and the level's input opened
                shown = Clock::now();
                dialog.actionSoftkey()->click(); // "Cancel"
            });
            dialog.runModal();
        }
        const Clock::time_point gone = Clock::now();
        platform::PortAudioWaveStream::liveStreams(); // waits for the input's worker to close it
        const Clock::time_point closed = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        closing += std::chrono::duration<double, std::milli>(gone - shown).count();
        closingAlone += std::chrono::duration<double, std::milli>(closed - gone).count();
    }
    state.counters["close_ms"] =
        benchmark::Counter(closing, benchmark::Counter::kAvgIterations);
    state.counters["closed_ms"] =
        benchmark::Counter(closingAlone, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsDialogOpenThenClose)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

// "Rescan" pressed in an open dialog: PortAudio initialised again and every row tested.
void BM_SettingsDialogRescan(benchmark::State& state) {
    Host& h = host();
    if (!h.running) {
        state.SetLabel("no sound server: " + h.why);
    }
    SettingsDialog dialog;
    for (auto _ : state) {
        dialog.rescanButton()->click();
    }
    state.counters["entries"] = dialog.inputCombo()->count() + dialog.outputCombo()->count();
}
BENCHMARK(BM_SettingsDialogRescan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
