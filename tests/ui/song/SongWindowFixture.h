// What the song window tests share: the scripted driver with a mic and a speaker, a song
// window on demo.zelproj in a temporary folder whose devices open them in mono 44100 Hz
// 16-bit, message boxes answered from `answers` (then Ok) and kept in `asked`, and dialog
// units of (8, 16).
#pragma once

#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "device/Settings.h"
#include "platform/core/DialogUnits.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MessageBoxes.h"
#include "ui/framework/PopupMenu.h"
#include "ui/framework/Screen.h"
#include "ui/song/SongWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class SongWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        driver.addDevice(platform::WaveDirection::Input, {u"mic", 0xFFF, 1});
        driver.addDevice(platform::WaveDirection::Output, {u"speaker", 0xFFF, 2});
        Screen::instance(); // sets the units from its font once; the tests use (8, 16)
        setDialogBaseUnits(8, 16);
    }
    void TearDown() override {
        window.reset();
        setPopupMenuChooser({});
    }

    std::filesystem::path project() const { return dir / "demo.zelproj"; }

    Settings scriptedSettings(int64_t latencyMs = 0, bool playbackClick = false,
                              bool recordingClick = false) {
        Settings s;
        s.input = std::make_unique<InputDevice>(driver, 0, platform::WaveFormat::pcm(1, 44100, 16));
        s.output =
            std::make_unique<OutputDevice>(driver, 0, platform::WaveFormat::pcm(1, 44100, 16));
        s.latency = TimeTicks::fromMilliseconds(latencyMs);
        s.playbackMetronome = playbackClick;
        s.recordingMetronome = recordingClick;
        return s;
    }

    void open(Settings s, SongWindow::SettingsDialogMaker makeSettingsDialog = {}) {
        window =
            std::make_unique<SongWindow>(project(), std::move(s), std::move(makeSettingsDialog));
        // Laid out as a shown window would be at once: the bar's buttons leave the page less
        // height than it was made with, and a picture taken before would cut them off.
        window->window()->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // The newest streams: the window's devices open input first, then output.
    platform::ScriptedWaveStream* inputStream() const {
        return driver.stream(driver.openCount() - 2);
    }
    platform::ScriptedWaveStream* outputStream() const {
        return driver.stream(driver.openCount() - 1);
    }

    platform::ScriptedWaveDriver driver;
    TempDir dir;
    MessageBoxes boxes;
    std::vector<MessageBoxRequest>& asked = boxes.asked;
    std::deque<MessageBoxAnswer>& answers = boxes.answers;
    std::unique_ptr<SongWindow> window; // goes before the boxes' answerer
};
