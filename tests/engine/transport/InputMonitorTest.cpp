// Listening to an input without recording, over the scripted wave driver: what it opens and
// closes, the level of what the input captures, and a device that fails or cannot be opened.
#include "engine/transport/InputMonitor.h"

#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::WaveDirection;
using platform::WaveFormat;
using testing::ElementsAre;

// One full buffer in the format make() opens: one channel at two bytes a frame.
constexpr uint32_t kBytes = 2 * InputMonitor::kBufferFrames; // mono 16-bit

// Captured bytes: every 16-bit sample `value`.
std::vector<uint8_t> samples(int16_t value, size_t bytes = kBytes) {
    std::vector<uint8_t> b(bytes);
    // Stops before an odd last byte, which stays 0, so no half sample is written.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        // Low byte first, as 16-bit PCM lies in memory: -1000 is 0xFC18, stored as 0x18, 0xFC. The
        // cast to unsigned keeps the shift below free of sign bits.
        b[i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
        b[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
    return b;
}

class InputMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
        // Takes id 1, the second input added; make(1) picks it to get an open that fails.
        driver.addDevice(WaveDirection::Input, {u"gone", 0xFFF, 1}, true, /*opens=*/false);
    }
    void TearDown() override {
        // The monitor goes first, which closes the input, so that the header count below shows
        // whether each prepared buffer was unprepared.
        monitor.reset();
        qtevents::deliverPosted();
        EXPECT_EQ(driver.preparedHeaders(), 0);
    }

    void make(uint32_t deviceId = 0) {
        auto device =
            std::make_unique<InputDevice>(driver, deviceId, WaveFormat::pcm(1, 44100, 16));
        // The callback writes to the fixture through `this`, so the monitor must not outlive it.
        monitor = std::make_unique<InputMonitor>(std::move(device), [this] { ++told; });
    }
    void capture(const std::vector<uint8_t>& bytes) {
        // Completing a buffer only posts its done event; the level and `told` change once that
        // event is delivered below.
        ASSERT_TRUE(driver.stream(0)->complete(bytes));
        qtevents::deliverPosted();
    }

    platform::ScriptedWaveDriver driver;
    std::unique_ptr<InputMonitor> monitor;
    int told = 0;
};

TEST_F(InputMonitorTest, ListensWithTwoBuffersWhileItLivesAndClosesTheInputAfter) {
    make();
    EXPECT_THAT(driver.calls(), ElementsAre("in0 open", "in0 prepare", "in0 prepare", "in0 add",
                                            "in0 add", "in0 start"));
    EXPECT_EQ(driver.stream(0)->heldCount(), 2u);
    driver.clearCalls();
    monitor.reset();
    EXPECT_THAT(driver.calls(),
                ElementsAre("in0 reset", "in0 unprepare", "in0 unprepare", "in0 close"));
    EXPECT_EQ(driver.stream(0), nullptr);
}

TEST_F(InputMonitorTest, EachCapturedBufferIsMeasuredAndGoesRoundAgain) {
    make();
    capture(samples(-1000));
    EXPECT_EQ(told, 1);
    // The level is a magnitude: samples of -1000 read as 1000.
    EXPECT_EQ(monitor->level().reading().level[0], 1000);
    EXPECT_FALSE(monitor->level().clipped());
    EXPECT_EQ(driver.stream(0)->heldCount(), 2u) << "queued again at once";

    capture(samples(32767));
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(monitor->level().clipped());
    // Long enough for the held 32767 to fall too, as a peak is held for a second of frames.
    for (int i = 0; i < 40; ++i) { // about two seconds of silence
        capture(samples(0));
    }
    EXPECT_EQ(monitor->level().reading().level[0], 0);
    EXPECT_EQ(monitor->level().reading().held[0], 0);
    EXPECT_TRUE(monitor->level().clipped()) << "until cleared";
    monitor->level().clearClip();
    EXPECT_FALSE(monitor->level().clipped());
}

TEST_F(InputMonitorTest, AFailedInputStopsAndShowsNothing) {
    make();
    capture(samples(5000));
    driver.stream(0)->fail("Device unavailable");
    qtevents::deliverPosted();
    // One call for the captured buffer and one for the failure, so the owner hears of both.
    EXPECT_EQ(told, 2);
    // Zero channels means there is no reading, unlike silence, which keeps its channel and reads
    // level 0.
    EXPECT_EQ(monitor->level().reading().channels, 0);
    EXPECT_FALSE(monitor->device().isRunning());
}

TEST_F(InputMonitorTest, AnInputThatCannotBeOpenedStaysSilent) {
    make(1);
    // A failed open still leaves a usable monitor: the device can be asked, and the callback is
    // not run.
    EXPECT_FALSE(monitor->device().isOpen());
    EXPECT_EQ(monitor->level().reading().channels, 0);
    EXPECT_EQ(told, 0);
}

} // namespace
