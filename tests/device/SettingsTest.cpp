// makeSettings: both devices opened from the chosen entries (input first), the latency in
// ticks, the switches, and what happens when an index has no entry.
#include "device/Settings.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

using platform::WaveDirection;
using testing::ElementsAre;

namespace {

// Runs makeSettings against a scripted wave driver and checks the Settings it returns. SetUp gives
// the driver one input and one output, and each test builds a DeviceFormatList from a driver, then
// passes row numbers of that list, a latency in milliseconds and two switches. The results are
// read from the opened devices, their formats, the tick count and, in one test, the driver's call
// log. One test uses a second driver with no devices, to follow the path where both lists are
// empty.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        // Two format bits give the input list two rows, 0 and 1; the twelve bits of 0xFFF give the
        // output list rows 0 to 11. The indices in the tests depend on these counts.
        driver.addDevice(WaveDirection::Input,
                         {u"Mic", platform::kWaveFormat1M08 | platform::kWaveFormat4M16, 1});
        driver.addDevice(WaveDirection::Output, {u"Speaker", 0xFFF, 2});
    }
    platform::ScriptedWaveDriver driver;
};

TEST_F(SettingsTest, OpensTheChosenEntriesInputFirst) {
    const DeviceFormatList list(driver);
    // Row 1 is the second input format, 44100 Hz mono 16-bit, and row 11 is the last output
    // format, 44100 Hz stereo 16-bit.
    const Settings s = makeSettings(list, 1, 11, 250, true, false);
    ASSERT_NE(s.input, nullptr);
    ASSERT_NE(s.output, nullptr);
    EXPECT_TRUE(s.input->isOpen());
    EXPECT_TRUE(s.output->isOpen());
    EXPECT_EQ(s.input->format(), platform::WaveFormat::pcm(1, 44100, 16));
    EXPECT_EQ(s.output->format(), platform::WaveFormat::pcm(2, 44100, 16));
    EXPECT_THAT(driver.calls(), ElementsAre("in0 open", "out0 open"));
    // 250 ms times 96 is 24000 ticks.
    EXPECT_EQ(s.latency, TimeTicks(24000));
    EXPECT_TRUE(s.playbackMetronome);
    EXPECT_FALSE(s.recordingMetronome);
}

TEST_F(SettingsTest, LatencyIsMillisecondsTimes96In64Bits) {
    const DeviceFormatList list(driver);
    // The last two rows need the product in 64 bits: INT32_MAX times 96 is 206158430112, far
    // beyond 32 bits. Negative latencies keep their sign.
    const struct {
        int32_t ms;
        int64_t ticks;
    } cases[] = {{0, 0},
                 {40, 3840},
                 {-5, -480},
                 {INT32_MAX, int64_t{INT32_MAX} * 96},
                 {INT32_MIN, int64_t{INT32_MIN} * 96}};
    for (const auto& c : cases) {
        EXPECT_EQ(makeSettings(list, 0, 0, c.ms, true, true).latency.count(), c.ticks) << c.ms;
    }
}

TEST_F(SettingsTest, AnIndexWithoutAnEntryTakesTheFirstEntry) {
    const DeviceFormatList list(driver);
    const struct {
        int32_t input;
        int32_t output;
    } cases[] = {{2, 12}, {-1, -1}, {INT32_MAX, INT32_MIN}};
    // 2 and 12 are each one past the last row; the other pairs cover negative numbers and the
    // 32-bit limits.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << ", " << c.output);
        const Settings s = makeSettings(list, c.input, c.output, 0, true, true);
        EXPECT_TRUE(s.input->isOpen());
        EXPECT_TRUE(s.output->isOpen());
        EXPECT_EQ(s.input->format(), list.inputs()[0].format);
        EXPECT_EQ(s.output->format(), list.outputs()[0].format);
    }
}

TEST_F(SettingsTest, WithEmptyListsTheDevicesAreSilentButSafe) {
    platform::ScriptedWaveDriver none;
    const DeviceFormatList list(none);
    std::vector<std::unique_ptr<AudioBuffer>> buffers; // outlive the devices
    Settings s = makeSettings(list, 0, 0, 10, false, true);
    ASSERT_NE(s.input, nullptr);
    ASSERT_NE(s.output, nullptr);
    EXPECT_FALSE(s.input->isOpen());
    EXPECT_FALSE(s.output->isOpen());
    EXPECT_EQ(s.input->format(), DeviceFormatList::kSilentFormat);
    EXPECT_EQ(s.output->format(), DeviceFormatList::kSilentFormat);
    // The latency does not depend on a device: 10 times 96 is 960.
    EXPECT_EQ(s.latency, TimeTicks(960));

    // The song window's way with its devices: two buffers each, queue, start, stop.
    for (AudioDevice* d :
         {static_cast<AudioDevice*>(s.input.get()), static_cast<AudioDevice*>(s.output.get())}) {
        AudioBuffer* a = buffers.emplace_back(d->createBuffer(8192)).get();
        AudioBuffer* b = buffers.emplace_back(d->createBuffer(8192)).get();
        EXPECT_EQ(a->sampleRate(), 44100);
        a->silence();
        d->queue(a);
        d->queue(b);
        d->start();
        qtevents::deliverPosted();
        EXPECT_TRUE(d->isRunning());
        d->stop();
        EXPECT_FALSE(d->isRunning());
        // Queues and starts again after the stop, so that both devices are still running when they
        // are destroyed below.
        d->queue(a);
        d->start();
    }
    // Moved on, then destroyed while running with buffers counted in the driver.
    Settings kept = std::move(s);
    kept.input.reset();
    kept.output.reset();
}

} // namespace
