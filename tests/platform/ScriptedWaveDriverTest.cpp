// The path every done event takes: through the opening thread's event loop, never from inside
// the driver call, in hand-over order, and never after the stream is closed.
#include "platform/ScriptedWaveDriver.h"
#include "platform/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using platform::WaveDirection;
using platform::WaveHeader;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Keeps the headers in the order of their arrival, so a test can check both which came back and
// when.
struct Client : platform::WaveClient {
    void onWaveDone(WaveHeader* h) override { done.push_back(h); }
    std::vector<WaveHeader*> done;
};

class ScriptedWaveDriverTest : public testing::Test {
protected:
    void SetUp() override {
        // Done events travel through Qt's event loop, so the application object has to exist
        // first.
        qtevents::ensureApp();
        // One device in each direction, so index 0 opens and index 1 is unknown unless a test adds
        // it.
        driver.addDevice(WaveDirection::Input, {});
        driver.addDevice(WaveDirection::Output, {});
    }
    platform::ScriptedWaveDriver driver;
    Client client;
    WaveHeader a, b, c;
};

TEST_F(ScriptedWaveDriverTest, DoneEventsArriveThroughTheEventLoopInHandOverOrder) {
    auto stream =
        driver.open(WaveDirection::Output, 0, platform::WaveFormat::pcm(1, 11025, 8), &client);
    // The device's side of the same stream: the test plays the hardware through scripted and the
    // client through stream.
    auto& scripted = *driver.stream(0);
    for (WaveHeader* h : {&a, &b, &c}) {
        stream->prepare(h);
        stream->handOver(h);
    }
    // One call finishes one header, the one held longest: a, with b and c still waiting.
    ASSERT_TRUE(scripted.complete());
    EXPECT_THAT(client.done, IsEmpty()) << "never from inside the driver call";
    qtevents::deliverPosted();
    EXPECT_THAT(client.done, ElementsAre(&a));

    stream->reset();
    // The headers leave the stream at once, while their events wait for the next delivery.
    EXPECT_EQ(scripted.heldCount(), 0u);
    qtevents::deliverPosted();
    EXPECT_THAT(client.done, ElementsAre(&a, &b, &c)) << "a reset returns every held header";
}

TEST_F(ScriptedWaveDriverTest, InputCompletesOnlyWhileCapturing) {
    auto stream =
        driver.open(WaveDirection::Input, 0, platform::WaveFormat::pcm(1, 11025, 8), &client);
    auto& scripted = *driver.stream(0);
    std::vector<uint8_t> memory(4, 0);
    a.data = memory.data();
    a.bufferLength = 4;
    stream->handOver(&a);
    // Refused before begin(), and the header stays held: the same call succeeds below.
    EXPECT_FALSE(scripted.complete({1, 2}));
    stream->begin();
    ASSERT_TRUE(scripted.complete({1, 2}));
    // Two bytes go into a buffer of four. The rest stays untouched, and bytesRecorded tells the
    // client how much is valid.
    EXPECT_THAT(memory, ElementsAre(1, 2, 0, 0));
    EXPECT_EQ(a.bytesRecorded, 2u);
}

TEST_F(ScriptedWaveDriverTest, ClosingDropsTheEventsNotYetDelivered) {
    auto stream =
        driver.open(WaveDirection::Output, 0, platform::WaveFormat::pcm(1, 11025, 8), &client);
    stream->handOver(&a);
    stream->handOver(&b);
    stream->reset();
    // Unlike stream->reset() above, which returns the headers, this lets go of the stream object
    // and so closes it with two events still posted.
    stream.reset();
    EXPECT_EQ(driver.stream(0), nullptr);
    qtevents::deliverPosted();
    EXPECT_THAT(client.done, IsEmpty());
}

TEST_F(ScriptedWaveDriverTest, UnknownOrRefusingDevicesDoNotOpen) {
    driver.addDevice(WaveDirection::Output, {}, true, /*opens=*/false);
    const auto f = platform::WaveFormat::pcm(1, 11025, 8);
    // Output 1 exists but refuses to open, whereas input 1 was never added. Both give null and the
    // same kind of entry in the call log.
    EXPECT_EQ(driver.open(WaveDirection::Output, 1, f, &client), nullptr);
    EXPECT_EQ(driver.open(WaveDirection::Input, 1, f, &client), nullptr);
    EXPECT_THAT(driver.calls(), ElementsAre("out1 open failed", "in1 open failed"));
}

} // namespace
