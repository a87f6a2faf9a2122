// Overdubs over a click track on a real sound server whose playback comes back as capture
// (tests/device/LoopbackServer.h): the round trip is calibrated once and its residual stored,
// as korvalt-latency --store does, and then every take recorded while the song plays its
// click track lands with the clicks it caught on the clicks of the song, within a millisecond,
// run after run: from positions on and off the beat, with and without a latency setting, with
// and without a count-in. What each run measured is printed. The executable's server is
// KORVALT_LOOPBACK_SERVER.
#include "audio/AudioBuffer.h"
#include "audio/DelayFinder.h"
#include "device/DeviceFormatList.h"
#include "device/Settings.h"
#include "device/StoredSettings.h"
#include "engine/session/LatencyCalibration.h"
#include "engine/transport/Transport.h"
#include "engine/transport/TransportListener.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveReader.h"
#include "model/WaveWriter.h"
#include "platform/host/PortAudioWaveDriver.h"
#include "tests/device/LoopbackServers.h"
#include "tests/device/RoundTrip.h"
#include "tests/engine/transport/TransportParts.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/QtEvents.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using roundtrip::indexOf;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBeatFrames = kRate / 2;        // the click track's clicks: 120 a minute
constexpr int64_t kToleranceFrames = kRate / 1000; // 1 ms
constexpr double kTakeSeconds = 2.5;
// How far from where it belongs a click is looked for (less than half a beat): a misplaced
// take is measured, not lost.
constexpr int64_t kSearchFrames = kRate / 5;

// A click: 10 ms of a rising chirp under a Hann window, whose correlation with itself peaks
// at one sample.
std::vector<float> click() {
    constexpr size_t kLength = kRate / 100;
    std::vector<float> c(kLength);
    for (size_t i = 0; i < kLength; ++i) {
        const double t = double(i) / kRate;
        const double seconds = double(kLength) / kRate;
        const double phase = 2 * M_PI * (1000.0 * t + 0.5 * (5000.0 / seconds) * t * t);
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kLength - 1));
        c[i] = static_cast<float>(0.5 * window * std::sin(phase));
    }
    return c;
}

// A mono 16-bit take of `seconds` with a click on every beat from the first beat on.
bool writeClickTrack(const std::filesystem::path& path, double seconds) {
    const std::vector<float> c = click();
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    AudioBuffer samples(frames, 1, kRate, 2);
    std::memset(samples.data(), 0, samples.sizeInBytes());
    for (uint32_t beat = kBeatFrames; beat + c.size() < frames; beat += kBeatFrames) {
        for (size_t i = 0; i < c.size(); ++i) {
            const auto v = static_cast<int16_t>(std::lround(c[i] * 32767.0f));
            std::memcpy(samples.data() + 2 * (beat + i), &v, sizeof v);
        }
    }
    const std::unique_ptr<WaveWriter> writer = WaveWriter::create(path, kRate, 1, 2);
    if (!writer) {
        return false;
    }
    const bool written = writer->append(samples) && writer->finish();
    writer->close();
    return written;
}

// A mono 16-bit take's samples as -1..1.
std::vector<float> samplesOf(const std::filesystem::path& path) {
    const std::unique_ptr<WaveReader> reader = WaveReader::open(path);
    if (!reader || reader->channels() != 1 || reader->bytesPerSample() != 2) {
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(reader->frames()) * 2);
    const uint32_t got = reader->read(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    std::vector<float> samples(got / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, sizeof v);
        samples[i] = v / 32768.0f;
    }
    return samples;
}

struct Take {
    std::filesystem::path path;
    TimeTicks position;
    uint32_t firstFrame = 0;
};

// Keeps each finished take where the transport says it belongs.
class Takes : public TransportListener {
public:
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks&) override {}
    void onTakeStarted(const std::filesystem::path&, const TimeTicks&) override {}
    void onTakeFinished(const std::filesystem::path& take, const TimeTicks& position,
                        uint32_t firstFrame) override {
        finished.push_back({take, position, firstFrame});
    }
    void onDiskFull() override { failure = "disk full"; }
    void onDeviceFailed(TransportDevice device, const std::string& message) override {
        failure = std::string(device == TransportDevice::Input ? "input" : "output") +
                  " failed: " + message;
    }

    std::vector<Take> finished;
    std::string failure;
};

// One overdub: where it starts, the "Latency" setting, the count-in.
struct Overdub {
    double start; // seconds
    int32_t latencyMs;
    int32_t countInMeasures;
};

// How far each click caught in a take lies from the song's click it belongs to, in frames
// (positive: late); none for a click not found near its place. Every click of the song that
// the take spans is looked for, also right at its start.
std::vector<std::optional<int64_t>> clickOffsets(const Take& take) {
    const std::vector<float> recorded = samplesOf(take.path);
    const std::vector<float> c = click();
    const auto length = static_cast<int64_t>(c.size());
    const auto size = static_cast<int64_t>(recorded.size());
    // The song frame at which the take's sample 0 would play.
    const auto placed = static_cast<int64_t>(std::llround(double(take.position.count()) * kRate /
                                                          TimeTicks::kTicksPerSecond)) -
                        int64_t{take.firstFrame};
    std::vector<std::optional<int64_t>> offsets;
    // Clicks whose whole place, give or take the tolerance, lies in the take.
    const int64_t margin = 2 * kToleranceFrames;
    for (int64_t beat = kBeatFrames; beat - placed + length + margin <= size; beat += kBeatFrames) {
        if (beat - placed < margin) {
            continue;
        }
        const int64_t from = std::max<int64_t>(0, beat - kSearchFrames - placed);
        const int64_t to = std::min(size, beat + kSearchFrames + length - placed);
        const std::span<const float> window(recorded.data() + from, static_cast<size_t>(to - from));
        const std::optional<DelayFinder::Found> found = DelayFinder::find(c, window);
        offsets.push_back(found ? std::optional<int64_t>(from + found->delay + placed - beat)
                                : std::nullopt);
    }
    return offsets;
}

class LoopbackOverdubs : public testing::TestWithParam<std::string> {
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
        // The stored residual goes into a folder of the test's own.
        config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (folder / "config").string());
        platform::PortAudioWaveDriver::instance().refreshDevices();
    }

    void TearDown() override {
        transport.reset();
        parts.reset();
        song.reset();
        if (server != nullptr) {
            server->stop();
        }
    }

    std::unique_ptr<LoopbackServer> server;
    TempDir folder;
    std::unique_ptr<ScopedEnv> config;
    std::unique_ptr<Song> song;
    std::unique_ptr<TransportParts> parts;
    std::unique_ptr<Transport> transport;
};

TEST_P(LoopbackOverdubs, OverdubsLandOnTheClicksAfterOneCalibration) {
    const DeviceFormatList formats;
    const std::u16string row = server->deviceName() + u" (mono, 44100Hz, 16 bits)";
    const int in = indexOf(formats.inputs(), row);
    const int out = indexOf(formats.outputs(), row);
    ASSERT_GE(in, 0) << "no input entry for the server's device";
    ASSERT_GE(out, 0) << "no output entry for the server's device";

    // Calibrated once and stored for the pair, as korvalt-latency --store does.
    int32_t residual = 0;
    {
        LatencyCalibration calibration(makeSettings(formats, in, out, 0, false, false), 3);
        calibration.start(
            [&](const LatencyCalibration::Run& run) {
                std::cout << server->name() << " calibration run " << run.number
                          << (run.found ? ": round trip " + std::to_string(run.roundTrip) +
                                              " samples, residual " + std::to_string(run.residual)
                                        : std::string(": no signal"))
                          << "\n";
            },
            {});
        ASSERT_TRUE(qtevents::runUntil([&] { return calibration.isDone(); }, 40s));
        const LatencyCalibration::Result& result = calibration.result();
        ASSERT_EQ(result.outcome, LatencyCalibration::Outcome::Stable) << result.reason;
        residual = result.residual;
        const DeviceFormat& i = formats.inputs()[static_cast<size_t>(in)];
        const DeviceFormat& o = formats.outputs()[static_cast<size_t>(out)];
        ASSERT_FALSE(
            saveLatencyResidual({i.name, i.format}, {o.name, o.format}, residual).failed());
        std::cout << server->name() << " calibrated: round trip " << result.roundTrip
                  << " samples, residual " << residual << ", spread " << result.spread << "\n";
    }

    const std::vector<Overdub> overdubs = {
        {0.0, 0, 0},  {0.3, 0, 0},  {1.0, 50, 0}, {1.37, 50, 0}, {0.5, 0, 1},
        {2.11, 0, 0}, {0.0, 50, 0}, {3.0, 0, 0},  {0.77, 50, 1}, {1.5, 0, 0},
    };
    song = std::make_unique<Song>(folder / "overdubs.zelproj");
    const std::filesystem::path clicks = song->takes().makeTakePath();
    ASSERT_TRUE(writeClickTrack(clicks, 8.0));
    auto segment = std::make_unique<Segment>(TimeTicks());
    segment->setFile(clicks);
    song->addTrack()->addSegment(std::move(segment));
    const Track* overdubTrack = song->addTrack();

    Takes takes;
    std::optional<std::pair<int32_t, int32_t>> setUp; // the latency and count-in in use
    std::vector<std::string> outOfLine;
    std::ostringstream measured;
    for (size_t run = 0; run < overdubs.size(); ++run) {
        const Overdub& o = overdubs[run];
        SCOPED_TRACE("overdub " + std::to_string(run + 1));
        if (setUp != std::make_pair(o.latencyMs, o.countInMeasures)) {
            // The stored residual comes with the settings for the pair.
            auto settings = [&] {
                Settings s = makeSettings(formats, in, out, o.latencyMs, false, false);
                s.countInMeasures = o.countInMeasures;
                return s;
            };
            if (!transport) {
                parts = std::make_unique<TransportParts>(*song);
                transport = std::make_unique<Transport>(*song, parts->journal, parts->converter,
                                                        parts->peaks, settings(), &takes);
            } else {
                transport->replaceSettings(settings);
            }
            setUp = std::make_pair(o.latencyMs, o.countInMeasures);
        }
        ASSERT_EQ(transport->settings().latencyResidual, residual) << "the stored residual";
        const TimeTicks start =
            TimeTicks::fromFrames(static_cast<uint64_t>(o.start * kRate), kRate);
        transport->locate(start);
        const size_t before = takes.finished.size();
        ASSERT_TRUE(transport->record(overdubTrack));
        const TimeTicks stopAt = start + TimeTicks::fromMilliseconds(int64_t(kTakeSeconds * 1000));
        ASSERT_TRUE(qtevents::runUntil(
            [&] {
                return !transport->isRecording() ||
                       (!transport->isCountingIn() && transport->position() >= stopAt);
            },
            20s))
            << "the recording did not get to its end";
        ASSERT_TRUE(transport->isRecording()) << takes.failure;
        transport->stop();
        ASSERT_EQ(takes.finished.size(), before + 1) << takes.failure;

        const Take& take = takes.finished.back();
        const std::vector<std::optional<int64_t>> offsets = clickOffsets(take);
        ASSERT_GE(offsets.size(), 2u) << "clicks to measure in the take";
        measured << server->name() << " overdub " << run + 1 << " (from " << o.start
                 << " s, latency " << o.latencyMs << " ms, count-in " << o.countInMeasures
                 << "): placed at " << take.position.count() << " ticks from frame "
                 << take.firstFrame << ", predicted lag "
                 << transport->lastAlignment().predictedLag() << ", click offsets";
        for (const std::optional<int64_t>& offset : offsets) {
            measured << " " << (offset ? std::to_string(*offset) : std::string("none"));
            if (!offset || std::llabs(*offset) > kToleranceFrames) {
                outOfLine.push_back("overdub " + std::to_string(run + 1) + ": " +
                                    (offset ? std::to_string(*offset) : std::string("none")));
            }
        }
        measured << "\n";
    }
    std::cout << measured.str();
    RecordProperty("offsets", measured.str());
    EXPECT_TRUE(outOfLine.empty())
        << "clicks further than " << kToleranceFrames << " samples from the song's:\n"
        << testing::PrintToString(outOfLine) << "\n"
        << measured.str();
}

INSTANTIATE_TEST_SUITE_P(Server, LoopbackOverdubs,
                         testing::Values(std::string(KORVALT_LOOPBACK_SERVER)),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
