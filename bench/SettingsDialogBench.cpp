// Cost of opening the "Settings" dialog over the host's devices (PortAudio), as the song
// window's menu opens it: made, shown until laid out and painted, closed; and of its
// "Rescan". A private PulseAudio
// server with a null sink stands in for a desktop's sound server, as in the round-trip tests;
// without pulseaudio on the machine the figure is for whatever devices the host has, and the
// benchmark says so.
#include "tests/device/PulseServer.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/TempDir.h"
#include "ui/SettingsDialog.h"

#include <QApplication>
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
