// The latency measurement over the scripted wave driver, wired as a loopback: what the output
// plays comes back into the input a chosen number of frames later. With the streams' timing
// scripted, the residual it finds is that delay less the lag the timing predicts.
#include "engine/session/LatencyCalibration.h"

#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/engine/session/ScriptedLoopback.h"
#include "tests/support/QtEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::WaveDirection;
using platform::WaveFormat;

class LatencyCalibrationTest : public testing::Test {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
        driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    }

    Settings settings(uint32_t inputRate, int32_t countIn, int64_t latencyMs) {
        Settings s;
        s.input = std::make_unique<InputDevice>(driver, 0, WaveFormat::pcm(1, inputRate, 16));
        s.output = std::make_unique<OutputDevice>(driver, 0, WaveFormat::pcm(1, 44100, 16));
        s.latency = TimeTicks::fromMilliseconds(latencyMs);
        s.countInMeasures = countIn;
        s.latencyResidual = 777; // not what is measured
        return s;
    }

    platform::ScriptedWaveDriver driver;
};

TEST_F(LatencyCalibrationTest, FindsTheResidualTheStreamsTimingDoesNotPredict) {
    struct Case {
        const char* what;
        uint32_t inputRate;
        int32_t countIn;
        int64_t latencyMs;
        bool timed;
        std::vector<int64_t> delays; // output frames, by run
        LatencyCalibration::Outcome outcome;
        int32_t residual;
        int64_t roundTrip;
        int32_t spread;
    };
    using O = LatencyCalibration::Outcome;
    // Timed: the output's frame 0 heard 100 frames after the input's was captured, and written
    // 30 ms (1323 frames at 44100 Hz) before it left the output's buffer; so a delay of 95
    // frames is a residual of -5 and a round trip from writing to reading of 95 - 100 + 1323.
    const Case cases[] = {
        {"untimed", 44100, 0, 0, false, {300}, O::Stable, 300, 300, 0},
        {"timed", 44100, 0, 0, true, {95}, O::Stable, -5, 1318, 0},
        {"timed, latency 50 ms", 44100, 0, 50, true, {95}, O::Stable, -5, 1318, 0},
        {"timed, a count-in", 44100, 1, 0, true, {140}, O::Stable, 40, 1363, 0},
        // 100 output frames are 50 input frames, a delay of 300 output frames 150; 30 ms are
        // 661.5 frames.
        {"input at 22050 Hz", 22050, 0, 0, true, {300}, O::Stable, 100, 762, 0},
        {"runs a frame apart", 44100, 0, 0, true, {95, 96, 94}, O::Stable, -5, 1318, 2},
        {"runs far apart", 44100, 0, 0, true, {95, 95, 195}, O::Unstable, -5, 1318, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LatencyCalibration calibration(settings(c.inputRate, c.countIn, c.latencyMs), 3);
        platform::ScriptedWaveStream& in = *driver.stream(driver.openCount() - 2);
        platform::ScriptedWaveStream& out = *driver.stream(driver.openCount() - 1);
        if (c.timed) {
            out.setTiming({0, 10.0 + 100.0 / 44100, 0, 0.030, 0});
            in.setTiming({0, 10.0, 0, 0, 0});
        }
        std::vector<LatencyCalibration::Run> told;
        int results = 0;
        calibration.start([&](const LatencyCalibration::Run& run) { told.push_back(run); },
                          [&](const LatencyCalibration::Result&) { ++results; });
        ScriptedLoopback(out, in).run([&] { return calibration.isDone(); }, c.delays, false);
        ASSERT_TRUE(calibration.isDone());
        EXPECT_EQ(results, 1);
        const LatencyCalibration::Result& r = calibration.result();
        ASSERT_EQ(told.size(), 3u);
        ASSERT_EQ(r.runs.size(), 3u);
        EXPECT_EQ(told[0].number, 1);
        EXPECT_EQ(told[2].number, 3);
        EXPECT_EQ(r.outcome, c.outcome) << r.reason;
        EXPECT_EQ(r.residual, c.residual);
        EXPECT_EQ(r.roundTrip, c.roundTrip);
        EXPECT_EQ(r.spread, c.spread);
        EXPECT_EQ(r.inputRate, c.inputRate);
        if (c.outcome == O::Unstable) {
            EXPECT_EQ(r.reason, "the runs disagree by 100 samples");
        }
    }
}

TEST_F(LatencyCalibrationTest, SilenceIsNoSignal) {
    LatencyCalibration calibration(settings(44100, 0, 0), 2);
    platform::ScriptedWaveStream& in = *driver.stream(driver.openCount() - 2);
    platform::ScriptedWaveStream& out = *driver.stream(driver.openCount() - 1);
    calibration.start({}, {});
    ScriptedLoopback(out, in).run([&] { return calibration.isDone(); }, {0}, /*silent=*/true);
    ASSERT_TRUE(calibration.isDone());
    EXPECT_EQ(calibration.result().outcome, LatencyCalibration::Outcome::NoSignal);
    EXPECT_EQ(calibration.result().reason, "no signal came back");
    ASSERT_EQ(calibration.result().runs.size(), 2u);
    EXPECT_FALSE(calibration.result().runs[0].found);
}

TEST_F(LatencyCalibrationTest, DevicesThatCannotOpenEndItAtOnce) {
    platform::ScriptedWaveDriver closed;
    closed.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1}, true, /*opens=*/false);
    closed.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    Settings s;
    s.input = std::make_unique<InputDevice>(closed, 0, WaveFormat::pcm(1, 44100, 16));
    s.output = std::make_unique<OutputDevice>(closed, 0, WaveFormat::pcm(1, 44100, 16));
    LatencyCalibration calibration(std::move(s), 3);
    int results = 0;
    calibration.start({}, [&](const LatencyCalibration::Result&) { ++results; });
    EXPECT_TRUE(calibration.isDone());
    EXPECT_EQ(results, 1);
    EXPECT_EQ(calibration.result().outcome, LatencyCalibration::Outcome::NoSignal);
    EXPECT_EQ(calibration.result().reason, "the input or the output device cannot be opened");
}

} // namespace

namespace {

// Devices that open but never hand a buffer back: the run's timeout ends it.
TEST_F(LatencyCalibrationTest, DevicesThatNeverAnswerEndItAfterTheRunTimeout) {
    LatencyCalibration calibration(settings(44100, 0, 0), 3);
    calibration.setRunTimeout(std::chrono::milliseconds(1));
    int results = 0;
    calibration.start({}, [&](const LatencyCalibration::Result&) { ++results; });
    EXPECT_FALSE(calibration.isDone());
    for (int i = 0; i < 10000 && !calibration.isDone(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    ASSERT_TRUE(calibration.isDone());
    EXPECT_EQ(results, 1);
    EXPECT_EQ(calibration.result().outcome, LatencyCalibration::Outcome::NoSignal);
    EXPECT_EQ(calibration.result().reason, "nothing came back from the devices");
    EXPECT_TRUE(calibration.result().runs.empty());
    qtevents::deliverPosted();
}

} // namespace
