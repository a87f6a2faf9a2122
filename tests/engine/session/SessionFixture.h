// What the song session tests share: the scripted driver with a mic and a speaker, a session on
// demo.zelproj in a temporary folder whose devices open them in mono 44100 Hz 16-bit, and a
// listener that keeps what it hears.
#pragma once

#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "device/Settings.h"
#include "engine/session/SessionListener.h"
#include "engine/session/SongSession.h"
#include "engine/transport/Transport.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Keeps where the takes went and which warnings came.
class HeardSession : public SessionListener {
public:
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks&) override {}
    void onTakeStarted(const std::filesystem::path&, const TimeTicks&) override {}
    void onDiskFull() override { ++diskFull; }
    void onDeviceFailed(TransportDevice, const std::string&) override {}
    void onTakePlaced(Track* track, bool newTrack) override {
        placed.push_back(track);
        newTracks.push_back(newTrack);
    }

    std::vector<Track*> placed;
    std::vector<bool> newTracks;
    int diskFull = 0;
};

class SessionFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kFrames = Transport::kBufferFrames;

    void SetUp() override {
        qtevents::ensureApp();
        driver.addDevice(platform::WaveDirection::Input, {u"mic", 0xFFF, 1});
        driver.addDevice(platform::WaveDirection::Output, {u"speaker", 0xFFF, 2});
    }
    void TearDown() override {
        session.reset();
        qtevents::deliverPosted();
    }

    std::filesystem::path project() const { return dir / "demo.zelproj"; }

    // Both metronome switches on, as a Settings has them unless told otherwise.
    Settings scriptedSettings() {
        Settings s;
        s.input = std::make_unique<InputDevice>(driver, 0, platform::WaveFormat::pcm(1, 44100, 16));
        s.output =
            std::make_unique<OutputDevice>(driver, 0, platform::WaveFormat::pcm(1, 44100, 16));
        return s;
    }

    // A new session on the path (the project's unless given); the one before goes first.
    void open(const std::filesystem::path& path = {}) {
        session.reset();
        heard = HeardSession();
        session = std::make_unique<SongSession>(path.empty() ? project() : path, scriptedSettings(),
                                                &heard);
    }

    // The newest streams: the transport opens input first, then output.
    platform::ScriptedWaveStream* inputStream() const {
        return driver.stream(driver.openCount() - 2);
    }
    platform::ScriptedWaveStream* outputStream() const {
        return driver.stream(driver.openCount() - 1);
    }

    // Records `buffers` buffers of `level` onto the track, then stops.
    void recordOnto(Track* track, int buffers, uint8_t level = 7) {
        session->selectTrack(track);
        ASSERT_TRUE(session->transport().record(track));
        for (int i = 0; i < buffers; ++i) {
            ASSERT_TRUE(inputStream()->complete(std::vector<uint8_t>(2 * kFrames, level)));
            ASSERT_TRUE(outputStream()->complete());
            qtevents::deliverPosted();
        }
        session->transport().stop();
    }

    platform::ScriptedWaveDriver driver;
    TempDir dir;
    HeardSession heard;
    std::unique_ptr<SongSession> session;
};
