// The wave driver with a JACK server running (tests/device/JackServer.h): JACK is offered
// through ALSA's "jack" device only, never as a device of PortAudio's JACK host API, whose
// blocking streams write past their buffers; and PortAudio is set up anew and shut down
// after the server has gone without aborting. And the private servers themselves: stopped,
// they leave nothing in JACK's registry, and what killed ones left is cleared.
#include "device/DeviceFormatList.h"
#include "platform/host/PortAudioWaveDriver.h"
#include "tests/device/JackServer.h"
#include "tests/device/RoundTrip.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::PortAudioWaveDriver;
using platform::WaveDirection;
using namespace std::chrono_literals;

std::vector<std::u16string> deviceNames(WaveDirection direction) {
    auto& driver = PortAudioWaveDriver::instance();
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < driver.deviceCount(direction); ++i) {
        platform::WaveCaps caps;
        if (driver.capabilities(direction, i, caps)) {
            names.push_back(caps.name);
        }
    }
    return names;
}

bool isRegistered(const std::string& name) {
    const std::vector<std::string> names = JackServer::registeredServers();
    return std::find(names.begin(), names.end(), name) != names.end();
}

class JackDevices : public testing::Test {
protected:
    void SetUp() override {
        KORVALT_REQUIRE_TOOL("jackd");
        std::string error;
        if (!server.startLoopback(error)) {
            GTEST_SKIP() << "JACK cannot start here: " << error;
        }
        PortAudioWaveDriver::instance().refreshDevices();
    }

    JackServer server;
};

TEST_F(JackDevices, JackIsOfferedThroughAlsaOnly) {
    for (auto direction : {WaveDirection::Input, WaveDirection::Output}) {
        SCOPED_TRACE(direction == WaveDirection::Input ? "input" : "output");
        const std::vector<std::u16string> names = deviceNames(direction);
        EXPECT_EQ(std::count(names.begin(), names.end(), u"jack"), 1) << "ALSA's jack device";
        // PortAudio's JACK host API names its device after the driver's ports.
        EXPECT_EQ(std::count(names.begin(), names.end(), u"system"), 0);
    }
}

// PortAudio's JACK client, had it made one, would fail to close on the server that went first,
// and PortAudio asserts on that.
TEST_F(JackDevices, PortAudioStartsAgainAfterTheServerHasGone) {
    server.stop();
    PortAudioWaveDriver::instance().refreshDevices();
    EXPECT_TRUE(PortAudioWaveDriver::instance().isAvailable());
    const std::vector<std::u16string> names = deviceNames(WaveDirection::Output);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"jack"), 0) << "no server, no jack device";
}

// The jack devices, one each way, play and record, stop and are destroyed, their streams
// closing on their workers; the server stopped right after them still ends by itself and
// takes its registration along.
TEST_F(JackDevices, AServerStoppedRightAfterItsDevicesClosedUnregisters) {
    qtevents::ensureApp();
    const std::string name = server.registeredName();
    {
        const DeviceFormatList formats;
        const std::u16string row = u"jack (mono, 44100Hz, 16 bits)";
        const int in = roundtrip::indexOf(formats.inputs(), row);
        const int out = roundtrip::indexOf(formats.outputs(), row);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        std::unique_ptr<InputDevice> input = formats.createInputDevice(static_cast<uint32_t>(in));
        std::unique_ptr<OutputDevice> output =
            formats.createOutputDevice(static_cast<uint32_t>(out));
        roundtrip::Session session(*input, *output, roundtrip::tone(0, 1.0));
        session.start();
        ASSERT_TRUE(qtevents::runUntil(
            [&] { return session.done[input.get()] >= 2 && session.done[output.get()] >= 2; },
            10s));
        input->stop();
        output->stop();
        input.reset();
        output.reset();
    }
    ASSERT_TRUE(isRegistered(name));
    server.stop();
    EXPECT_FALSE(isRegistered(name));
    EXPECT_TRUE(JackServer::filesOf(name).empty());
}

// Servers of ours killed before they could unregister, under the name of a process that has
// gone, fill JACK's registry (it holds eight); the next server starts all the same, and
// nothing of theirs is left.
TEST(JackServers, WhatGoneServersOfOursLeftIsClearedBeforeTheNextStarts) {
    KORVALT_REQUIRE_TOOL("jackd");
    std::string error;
    {
        JackServer first;
        if (!first.startLoopback(error)) {
            GTEST_SKIP() << "JACK cannot start here: " << error;
        }
    }
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    TempDir folder;
    std::vector<std::string> left;
    for (int k = 1; k <= 8; ++k) {
        const std::string name = "korvalt-" + std::to_string(gone) + "-" + std::to_string(k);
        ChildProcess daemon;
        ASSERT_TRUE(daemon.start({"jackd", "--no-realtime", "--name", name, "-d", "dummy"},
                                 folder / "jackd.log", folder / "jackd.log"));
        while (daemon.running() && !isRegistered(name)) {
            std::this_thread::sleep_for(20ms);
        }
        if (!isRegistered(name)) {
            break; // the registry is full
        }
        daemon.stop(SIGKILL);
        left.push_back(name);
    }
    ASSERT_FALSE(left.empty()) << "no JACK server started";

    JackServer server;
    ASSERT_TRUE(server.startLoopback(error)) << error;
    for (const std::string& name : left) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isRegistered(name));
        EXPECT_TRUE(JackServer::filesOf(name).empty());
    }
}

} // namespace
