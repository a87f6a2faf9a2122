// The real devices over PortAudio against a real sound server whose playback comes back as
// capture (tests/device/LoopbackServer.h): a tone played through the output is found in what
// the input recorded, whole, at its pitch and level, in mono and on both channels of stereo.
// The executable's server is KORVALT_LOOPBACK_SERVER; each test starts its own.
#include "device/DeviceFormatList.h"
#include "platform/host/PortAudioWaveDriver.h"
#include "tests/device/LoopbackServers.h"
#include "tests/device/RoundTrip.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/QtEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace {

using namespace std::chrono_literals;
using namespace roundtrip;

class Loopback : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        server = makeLoopbackServer(GetParam());
        ASSERT_NE(server, nullptr) << "no server named " << GetParam();
        for (const std::string& program : server->programs()) {
            KORVALT_REQUIRE_TOOL(program);
        }
        qtevents::ensureApp();
        std::string error;
        if (!server->startLoopback(error)) {
            GTEST_SKIP() << server->name() << " cannot start here: " << error;
        }
        // PortAudio finds a JACK server only while it initialises: this test's is new.
        platform::PortAudioWaveDriver::instance().refreshDevices();
    }

    void TearDown() override {
        // The devices first: a running one tells its listener that it stopped.
        input.reset();
        output.reset();
        session.reset();
        if (server != nullptr) {
            server->stop();
        }
    }

    // The devices of the server's entries in 44100 Hz 16-bit, mono or stereo.
    void openDevices(const DeviceFormatList& formats, const std::u16string& mode) {
        const std::u16string row = server->deviceName() + u" (" + mode + u", 44100Hz, 16 bits)";
        const int in = indexOf(formats.inputs(), row);
        const int out = indexOf(formats.outputs(), row);
        ASSERT_GE(in, 0) << "no input entry for the server's device";
        ASSERT_GE(out, 0) << "no output entry for the server's device";
        input = formats.createInputDevice(static_cast<uint32_t>(in));
        output = formats.createOutputDevice(static_cast<uint32_t>(out));
        ASSERT_TRUE(input->isOpen());
        ASSERT_TRUE(output->isOpen());
    }

    // Plays `signal` and records until `samples` have come back, then stops both devices.
    void roundTrip(std::vector<int16_t> signal, size_t samples) {
        session = std::make_unique<Session>(*input, *output, std::move(signal));
        session->start();
        ASSERT_TRUE(qtevents::runUntil([&] { return session->captured.size() >= samples; }, 15s))
            << "captured " << session->captured.size() << " samples";
        input->stop();
        output->stop();
    }

    // Stopped in TearDown, after the devices.
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<Session> session;
    std::unique_ptr<InputDevice> input;
    std::unique_ptr<OutputDevice> output;
};

TEST_P(Loopback, AToneGoesOutAndComesBack) {
    const DeviceFormatList formats;
    ASSERT_NO_FATAL_FAILURE(openDevices(formats, u"mono"));
    // The capture may begin a little after the playback: a lead-in keeps the onset in it.
    constexpr double kLead = 0.2;
    ASSERT_NO_FATAL_FAILURE(roundTrip(tone(kLead, 1.0), kRate * 2));

    EXPECT_EQ(session->offThread, 0) << "done events arrive on the UI thread";
    EXPECT_EQ(session->outOfOrder, 0) << "done events arrive in hand-over order";
    const ToneMeasure m = measure(session->captured);
    ASSERT_TRUE(m.found) << "no tone in the capture; peak " << m.peak;
    const double lag = double(m.first) / kRate - kLead;
    const double duration = double(m.last - m.first) / kRate;
    const double playedRms = kToneAmplitude / std::sqrt(2.0);
    std::cout << server->name() << " round trip: lag " << lag * 1000 << " ms, rms " << m.rms
              << " (played " << playedRms << "), frequency " << m.frequency << " Hz, duration "
              << duration << " s, quietest 10 ms window " << m.quietestWindow << ", noise before "
              << m.noiseBefore << "\n";
    RecordProperty("lag_ms", std::to_string(lag * 1000));

    EXPECT_LT(std::fabs(lag), 0.100);
    EXPECT_NEAR(m.frequency, kToneHz, 1.0);
    EXPECT_NEAR(m.rms, playedRms, playedRms * 0.05);
    EXPECT_NEAR(duration, 1.0, 0.005) << "a gap or a repeat changes the length";
    EXPECT_GT(m.quietestWindow, playedRms * 0.9) << "no gap inside the tone";
    EXPECT_LT(m.noiseBefore, 50.0) << "silence before the tone";
}

// A tone on the left and another on the right come back on their own channels.
TEST_P(Loopback, StereoComesBackOnTheSameChannels) {
    const DeviceFormatList formats;
    ASSERT_NO_FATAL_FAILURE(openDevices(formats, u"stereo"));
    ASSERT_EQ(input->format(), platform::WaveFormat::pcm(2, 44100, 16));
    ASSERT_EQ(output->format(), platform::WaveFormat::pcm(2, 44100, 16));
    constexpr double kLead = 0.2;
    constexpr double kRightHz = 660.0;
    ASSERT_NO_FATAL_FAILURE(
        roundTrip(interleave(tone(kLead, 1.0), tone(kLead, 1.0, kRightHz)), 2 * kRate * 2));

    const double playedRms = kToneAmplitude / std::sqrt(2.0);
    const struct {
        const char* side;
        size_t index;
        double hz;
    } sides[] = {{"left", 0, kToneHz}, {"right", 1, kRightHz}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        const ToneMeasure m = measure(channel(session->captured, side.index));
        ASSERT_TRUE(m.found) << "no tone; peak " << m.peak;
        const double duration = double(m.last - m.first) / kRate;
        EXPECT_NEAR(m.frequency, side.hz, 1.0) << "each channel keeps its own tone";
        EXPECT_NEAR(m.rms, playedRms, playedRms * 0.05);
        EXPECT_NEAR(duration, 1.0, 0.005);
        EXPECT_GT(m.quietestWindow, playedRms * 0.9) << "no gap inside the tone";
    }
}

INSTANTIATE_TEST_SUITE_P(Server, Loopback, testing::Values(std::string(KORVALT_LOOPBACK_SERVER)),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
