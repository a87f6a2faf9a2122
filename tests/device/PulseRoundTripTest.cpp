// The real devices over PortAudio against a real PulseAudio server with a null sink: the formats
// its devices report, a play-and-record round trip through the sink's monitor, and a server that
// dies in mid-stream. Each test starts its own server (tests/device/PulseServer.h).
#include "device/DeviceFormatList.h"
#include "platform/host/PortAudioWaveDriver.h"
#include "tests/device/PulseServer.h"
#include "tests/device/RoundTrip.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/QtEvents.h"

#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace roundtrip;

std::string utf8(const std::u16string& s) {
    return QString::fromStdU16String(s).toStdString();
}

// The wave device named "pulse" in the direction, as PortAudio lists it now.
std::optional<uint32_t> pulseDevice(platform::WaveDirection direction) {
    auto& driver = platform::PortAudioWaveDriver::instance();
    for (uint32_t i = 0; i < driver.deviceCount(direction); ++i) {
        platform::WaveCaps caps;
        if (driver.capabilities(direction, i, caps) && caps.name == u"pulse") {
            return i;
        }
    }
    return std::nullopt;
}

class Pulse : public testing::Test {
protected:
    void SetUp() override {
        KORVALT_REQUIRE_TOOL("pulseaudio");
        KORVALT_REQUIRE_TOOL("pactl");
        KORVALT_REQUIRE_TOOL("parec");
        qtevents::ensureApp();
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }

    // The devices of the pulse entries in 44100 Hz 16-bit, mono or stereo.
    void openPulseDevices(const DeviceFormatList& formats, const char16_t* mode = u"mono") {
        const std::u16string row = u"pulse (" + std::u16string(mode) + u", 44100Hz, 16 bits)";
        const int in = indexOf(formats.inputs(), row);
        const int out = indexOf(formats.outputs(), row);
        ASSERT_GE(in, 0) << "no pulse input entry";
        ASSERT_GE(out, 0) << "no pulse output entry";
        input = formats.createInputDevice(static_cast<uint32_t>(in));
        output = formats.createOutputDevice(static_cast<uint32_t>(out));
        ASSERT_TRUE(input->isOpen());
        ASSERT_TRUE(output->isOpen());
    }

    Session& startSession(std::vector<int16_t> toPlay) {
        session = std::make_unique<Session>(*input, *output, std::move(toPlay));
        session->start();
        return *session;
    }

    // Both pulse devices streaming 5 s of the tone, each with two buffers back already.
    void streamATone() {
        const DeviceFormatList formats;
        ASSERT_NO_FATAL_FAILURE(openPulseDevices(formats));
        startSession(tone(0, 5.0));
        ASSERT_TRUE(qtevents::runUntil(
            [&] { return session->done[input.get()] >= 2 && session->done[output.get()] >= 2; },
            10s));
    }

    // Destroyed in reverse order: the devices first (a running one tells its listener that it
    // stopped), then the listener with the buffers, then the server.
    PulseServer server;
    std::unique_ptr<Session> session;
    std::unique_ptr<InputDevice> input;
    std::unique_ptr<OutputDevice> output;
};

TEST_F(Pulse, ThePulseDevicesReportTheirFormats) {
    const DeviceFormatList formats;
    std::cout << "input list (" << formats.inputCount() << " entries):\n";
    for (uint32_t i = 0; i < formats.inputCount(); ++i) {
        std::cout << "  " << i << ": " << utf8(formats.inputText(i)) << "\n";
    }
    std::cout << "output list (" << formats.outputCount() << " entries):\n";
    for (uint32_t i = 0; i < formats.outputCount(); ++i) {
        std::cout << "  " << i << ": " << utf8(formats.outputText(i)) << "\n";
    }
    std::vector<std::u16string> pulseIn, pulseOut;
    for (const DeviceFormat& e : formats.inputs()) {
        if (e.text.starts_with(u"pulse ")) {
            pulseIn.push_back(e.text);
        }
    }
    for (const DeviceFormat& e : formats.outputs()) {
        if (e.text.starts_with(u"pulse ")) {
            pulseOut.push_back(e.text);
        }
    }
    // The server converts every standard format: every mono row for input, every row for
    // output, in table order; then, after every device's earlier rows, the stereo input rows and
    // the 48000 Hz rows.
    const std::vector<std::u16string> monoRows = {
        u"pulse (mono, 11025Hz, 8 bits)", u"pulse (mono, 11025Hz, 16 bits)",
        u"pulse (mono, 22050Hz, 8 bits)", u"pulse (mono, 22050Hz, 16 bits)",
        u"pulse (mono, 44100Hz, 8 bits)", u"pulse (mono, 44100Hz, 16 bits)"};
    ASSERT_EQ(pulseIn.size(), 16u);
    EXPECT_EQ(std::vector<std::u16string>(pulseIn.begin(), pulseIn.begin() + 6), monoRows);
    EXPECT_EQ(pulseIn[6], u"pulse (stereo, 11025Hz, 8 bits)");
    EXPECT_EQ(pulseIn[11], u"pulse (stereo, 44100Hz, 16 bits)");
    EXPECT_EQ(pulseIn[13], u"pulse (mono, 48000Hz, 16 bits)");
    EXPECT_EQ(pulseIn[15], u"pulse (stereo, 48000Hz, 16 bits)");
    ASSERT_EQ(pulseOut.size(), 16u);
    EXPECT_EQ(pulseOut[0], u"pulse (mono, 11025Hz, 8 bits)");
    EXPECT_EQ(pulseOut[3], u"pulse (stereo, 11025Hz, 16 bits)");
    EXPECT_EQ(pulseOut[11], u"pulse (stereo, 44100Hz, 16 bits)");
    EXPECT_EQ(pulseOut[15], u"pulse (stereo, 48000Hz, 16 bits)");
    for (const auto* entries : {&formats.inputs(), &formats.outputs()}) {
        const auto later =
            std::find_if(entries->begin(), entries->end(),
                         [](const DeviceFormat& e) { return e.format.samplesPerSec == 48000; });
        for (auto e = later; e != entries->end(); ++e) {
            EXPECT_TRUE(e->format.samplesPerSec == 48000 ||
                        (entries == &formats.inputs() && e->format.channels == 2))
                << "an earlier row after the later ones: " << utf8(e->text);
        }
    }
    // A first run preselects the default devices' 44100 Hz 16-bit entries.
    EXPECT_EQ(formats.inputs()[formats.defaultInputIndex()].format,
              platform::WaveFormat::pcm(1, 44100, 16));
    EXPECT_EQ(formats.outputs()[formats.defaultOutputIndex()].format,
              platform::WaveFormat::pcm(2, 44100, 16));
    std::cout << "preselected: " << utf8(formats.inputText(formats.defaultInputIndex())) << ", "
              << utf8(formats.outputText(formats.defaultOutputIndex())) << "\n";
    EXPECT_GE(indexOf(formats.outputs(), u"default (mono, 44100Hz, 16 bits)"), 0);
}

TEST_F(Pulse, AToneGoesOutAndComesBackThroughTheMonitor) {
    std::string error;
    ASSERT_TRUE(server.startMonitorReader(error)) << error;
    std::this_thread::sleep_for(2s); // the null sink gets going
    const DeviceFormatList formats;
    ASSERT_NO_FATAL_FAILURE(openPulseDevices(formats));

    const Clock::time_point started = Clock::now();
    // The capture begins a little after the playback: a lead-in keeps the tone's onset in it.
    constexpr double kLead = 0.2;
    Session& session = startSession(tone(kLead, 1.0));
    const size_t wanted = kRate * 2; // 2 s: the lead-in, the tone, the lag, silence after it
    ASSERT_TRUE(qtevents::runUntil([&] { return session.captured.size() >= wanted; }, 15s))
        << "captured " << session.captured.size() << " frames";
    const double streamed = std::chrono::duration<double>(Clock::now() - started).count();
    // While they run, both streams tell how their frames met the clock; stopped, nothing.
    const std::optional<platform::WaveTiming> inputTiming = input->timing();
    const std::optional<platform::WaveTiming> outputTiming = output->timing();
    input->stop();
    output->stop();
    session.afterStop = true;
    qtevents::runFor(300ms);
    ASSERT_TRUE(inputTiming && outputTiming);
    EXPECT_GE(inputTiming->framesMoved, session.captured.size());
    EXPECT_GT(outputTiming->framesMoved, 0u);
    EXPECT_GT(outputTiming->bufferLatency, 0.0) << "the output's frames wait in its buffer";
    EXPECT_EQ(inputTiming->bufferLatency, 0.0);
    EXPECT_FALSE(input->timing());
    EXPECT_FALSE(output->timing());

    EXPECT_EQ(session.offThread, 0) << "done events arrive on the UI thread";
    EXPECT_EQ(session.outOfOrder, 0) << "done events arrive in hand-over order";
    EXPECT_EQ(session.doneAfterStop, 0) << "nothing is reported after stop";
    EXPECT_EQ(session.stopped[input.get()], 1);
    EXPECT_EQ(session.stopped[output.get()], 1);

    const ToneMeasure m = measure(session.captured);
    ASSERT_TRUE(m.found) << "no tone in the capture; peak " << m.peak;
    // Both devices were started together, so the lag is the tone's place in the capture less
    // its place in what was played.
    const double lag = double(m.first) / kRate - kLead;
    const double duration = double(m.last - m.first) / kRate;
    const double playedRms = kToneAmplitude / std::sqrt(2.0);
    std::cout << "round trip: lag " << lag * 1000 << " ms, rms " << m.rms << " (played "
              << playedRms << "), frequency " << m.frequency << " Hz, duration " << duration
              << " s, quietest 10 ms window " << m.quietestWindow << ", noise before "
              << m.noiseBefore << ", captured " << session.captured.size() << " frames in "
              << streamed << " s\n";
    RecordProperty("lag_ms", std::to_string(lag * 1000));
    RecordProperty("rms", std::to_string(m.rms));
    RecordProperty("frequency_hz", std::to_string(m.frequency));
    RecordProperty("duration_s", std::to_string(duration));

    EXPECT_LT(std::fabs(lag), 0.100);
    EXPECT_NEAR(m.frequency, kToneHz, 1.0);
    EXPECT_NEAR(m.rms, playedRms, playedRms * 0.05);
    EXPECT_NEAR(duration, 1.0, 0.005) << "a gap or a repeat changes the length";
    EXPECT_GT(m.quietestWindow, playedRms * 0.9) << "no gap inside the tone";
    EXPECT_LT(m.noiseBefore, 50.0) << "silence before the tone";
}

// Stereo out and stereo in: a tone on the left and another on the right come back on their own
// channels through the monitor of the (stereo) null sink.
TEST_F(Pulse, StereoGoesOutAndComesBackOnTheSameChannels) {
    std::string error;
    ASSERT_TRUE(server.startMonitorReader(error)) << error;
    std::this_thread::sleep_for(2s);
    const DeviceFormatList formats;
    ASSERT_NO_FATAL_FAILURE(openPulseDevices(formats, u"stereo"));
    ASSERT_EQ(input->format(), platform::WaveFormat::pcm(2, 44100, 16));
    ASSERT_EQ(output->format(), platform::WaveFormat::pcm(2, 44100, 16));

    constexpr double kLead = 0.2;
    constexpr double kRightHz = 660.0;
    Session& session = startSession(interleave(tone(kLead, 1.0), tone(kLead, 1.0, kRightHz)));
    const size_t wanted = 2 * kRate * 2; // 2 s of stereo samples
    ASSERT_TRUE(qtevents::runUntil([&] { return session.captured.size() >= wanted; }, 15s))
        << "captured " << session.captured.size() << " samples";
    input->stop();
    output->stop();

    const double playedRms = kToneAmplitude / std::sqrt(2.0);
    const struct {
        const char* side;
        size_t index;
        double hz;
    } sides[] = {{"left", 0, kToneHz}, {"right", 1, kRightHz}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        const ToneMeasure m = measure(channel(session.captured, side.index));
        ASSERT_TRUE(m.found) << "no tone; peak " << m.peak;
        const double duration = double(m.last - m.first) / kRate;
        std::cout << side.side << ": rms " << m.rms << ", frequency " << m.frequency
                  << " Hz, duration " << duration << " s\n";
        EXPECT_NEAR(m.frequency, side.hz, 1.0) << "each channel keeps its own tone";
        EXPECT_NEAR(m.rms, playedRms, playedRms * 0.05);
        EXPECT_NEAR(duration, 1.0, 0.005);
        EXPECT_GT(m.quietestWindow, playedRms * 0.9) << "no gap inside the tone";
    }
}

// The server dies while both devices stream and the listener keeps requeueing: each device
// stops by itself and says why, once, with PortAudio's text; the buffers the failure returned
// are not reported as done (no busy loop of failures), and stop and destruction complete.
TEST_F(Pulse, AServerGoneInMidStreamStopsTheDevicesAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(streamATone());
    Session& session = *this->session;
    server.kill();
    const std::map<AudioDevice*, int> atKill = session.done;
    EXPECT_TRUE(qtevents::runUntil(
        [&] { return session.failed[input.get()] == 1 && session.failed[output.get()] == 1; }, 10s))
        << "both devices report the failure";
    qtevents::runFor(500ms);
    for (AudioDevice* d :
         {static_cast<AudioDevice*>(input.get()), static_cast<AudioDevice*>(output.get())}) {
        SCOPED_TRACE(d == input.get() ? "input" : "output");
        EXPECT_LE(session.done[d] - atKill.at(d), 4) << "done events after the server died";
        EXPECT_FALSE(d->isRunning()) << "stopped by itself";
        EXPECT_EQ(session.stopped[d], 1);
        EXPECT_EQ(session.failed[d], 1) << "told once";
        EXPECT_FALSE(session.failure[d].empty());
        std::cout << (d == input.get() ? "input" : "output") << " failed: " << session.failure[d]
                  << "\n";
    }
    const Clock::time_point t = Clock::now();
    input->stop();
    output->stop();
    EXPECT_EQ(session.stopped[input.get()], 2);
    EXPECT_EQ(session.stopped[output.get()], 2);
    input.reset();
    output.reset();
    std::cout << "stop and destruction after the server died: "
              << std::chrono::duration<double, std::milli>(Clock::now() - t).count() << " ms\n";
}

// Round after round, streams of the pulse device close all at once, each on its own worker,
// and PortAudio is terminated right after them, as the driver does at process exit (and
// initialised again for the next round). In every other round the streams ran until the server
// died in mid-stream; in the others they never started. The terminate must find none of them
// still in PortAudio's list.
TEST_F(Pulse, ATerminateAfterStreamsClosedAtOnceFindsNoneOfThemOpen) {
    constexpr int kRounds = 40;
    constexpr int kStreams = 3; // of each direction
    auto& driver = platform::PortAudioWaveDriver::instance();
    struct Client : platform::WaveClient {
        void onWaveDone(platform::WaveHeader*) override { ++returned; }
        int returned = 0; // headers, filled, played or given back by a failure
    } client;
    const platform::WaveFormat format = platform::WaveFormat::pcm(1, 44100, 16);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool serverDies = round % 2 == 1;
        // Terminates PortAudio once the last round's streams have closed, and initialises it
        // with the server answering again: only then does it list the pulse device.
        driver.refreshDevices();
        std::vector<std::unique_ptr<platform::WaveStream>> streams;
        std::vector<platform::WaveHeader> headers(2 * kStreams);
        // Each 0.7 s long: every stream still streams when the server dies.
        std::vector<std::vector<int16_t>> samples(2 * kStreams, std::vector<int16_t>(4 * kFrames));
        for (auto direction : {platform::WaveDirection::Input, platform::WaveDirection::Output}) {
            const std::optional<uint32_t> id = pulseDevice(direction);
            ASSERT_TRUE(id) << "no pulse device";
            for (int k = 0; k < kStreams; ++k) {
                streams.push_back(driver.open(direction, *id, format, &client));
                ASSERT_NE(streams.back(), nullptr);
                if (serverDies) {
                    platform::WaveHeader& h = headers[streams.size() - 1];
                    h.data = reinterpret_cast<uint8_t*>(samples[streams.size() - 1].data());
                    h.bufferLength = 4 * kFrames * sizeof(int16_t);
                    streams.back()->prepare(&h);
                    streams.back()->handOver(&h);
                    streams.back()->begin();
                }
            }
        }
        if (serverDies) {
            client.returned = 0;
            server.kill();
            // Each stream fails, or plays or fills its buffer past the server's end; then its
            // worker waits for work.
            ASSERT_TRUE(qtevents::runUntil([&] { return client.returned == 2 * kStreams; }, 10s))
                << client.returned << " buffers back";
        }
        streams.clear();
        if (serverDies) {
            std::string error;
            ASSERT_TRUE(server.start(error)) << error;
        }
    }
    driver.refreshDevices();
    EXPECT_TRUE(driver.isAvailable());
}

// The server dies and the listener stops requeueing: every buffer comes back, so both devices
// stop (run dry, or fail) and report it by themselves.
TEST_F(Pulse, AServerGoneInMidStreamGivesEveryBufferBack) {
    ASSERT_NO_FATAL_FAILURE(streamATone());
    Session& session = *this->session;
    session.requeue = false;
    server.kill();
    EXPECT_TRUE(qtevents::runUntil(
        [&] { return session.stopped[input.get()] == 1 && session.stopped[output.get()] == 1; },
        10s))
        << "both devices run dry";
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(output->isRunning());
    EXPECT_EQ(input->inDriverCount(), 0u);
    EXPECT_EQ(output->inDriverCount(), 0u);
}

} // namespace
