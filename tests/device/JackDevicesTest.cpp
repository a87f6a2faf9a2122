// The wave driver with a JACK server running (tests/device/JackServer.h): JACK is offered
// through ALSA's "jack" device only, never as a device of PortAudio's JACK host API, whose
// blocking streams write past their buffers; and PortAudio is set up anew and shut down
// after the server has gone without aborting.
#include "platform/host/PortAudioWaveDriver.h"
#include "tests/device/JackServer.h"
#include "tests/support/ExternalTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::PortAudioWaveDriver;
using platform::WaveDirection;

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

} // namespace
