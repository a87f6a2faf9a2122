// The path every done event takes: through the opening thread's event loop, never from inside
// the driver call, in hand-over order, and never after the stream is closed; a failure comes
// the same way, after the headers it returned.
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::WaveDirection;
using platform::WaveHeader;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Keeps two records: done holds the headers by address, and events puts headers and failure
// reports into one sequence, so that their order can be compared.
struct Client : platform::WaveClient {
    void onWaveDone(WaveHeader* h) override {
        done.push_back(h);
        // The mark is read on delivery, since handing the header over again clears it.
        events.push_back(h->failed ? "failed header" : "done");
    }
    void onWaveFailed(const std::string& message) override { events.push_back("fail " + message); }
    std::vector<WaveHeader*> done;
    std::vector<std::string> events;
};

class ScriptedWaveDriverTest : public testing::Test {
protected:
    void SetUp() override {
        // Must come before any stream is used, because events are delivered through Qt's event
        // loop.
        qtevents::ensureApp();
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
    // Lets the test act as the device, while stream is what the client holds.
    auto& scripted = *driver.stream(0);
    for (WaveHeader* h : {&a, &b, &c}) {
        stream->prepare(h);
        stream->handOver(h);
    }
    // Finishes only the header handed over first; b and c stay held until the reset.
    ASSERT_TRUE(scripted.complete());
    EXPECT_THAT(client.done, IsEmpty()) << "never from inside the driver call";
    qtevents::deliverPosted();
    EXPECT_THAT(client.done, ElementsAre(&a));

    stream->reset();
    // Held headers are released during reset() itself, and only the news of it waits for the event
    // loop.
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
    // Before begin() the data is refused and the header stays with the stream, ready for the
    // second attempt.
    EXPECT_FALSE(scripted.complete({1, 2}));
    stream->begin();
    ASSERT_TRUE(scripted.complete({1, 2}));
    EXPECT_THAT(memory, ElementsAre(1, 2, 0, 0));
    // The count is what was captured, 2, and not the buffer's length of 4.
    EXPECT_EQ(a.bytesRecorded, 2u);
}

TEST_F(ScriptedWaveDriverTest, ClosingDropsTheEventsNotYetDelivered) {
    auto stream =
        driver.open(WaveDirection::Output, 0, platform::WaveFormat::pcm(1, 11025, 8), &client);
    stream->handOver(&a);
    stream->handOver(&b);
    stream->reset();
    // Destroys the stream while the two events posted by the reset are still waiting; these must
    // not reach the client.
    stream.reset();
    EXPECT_EQ(driver.stream(0), nullptr);
    qtevents::deliverPosted();
    EXPECT_THAT(client.done, IsEmpty());
}

TEST_F(ScriptedWaveDriverTest, UnknownOrRefusingDevicesDoNotOpen) {
    // Becomes output 1, a device that is listed but does not open. Input 1 in contrast does not
    // exist, and both are logged alike.
    driver.addDevice(WaveDirection::Output, {}, true, /*opens=*/false);
    const auto f = platform::WaveFormat::pcm(1, 11025, 8);
    EXPECT_EQ(driver.open(WaveDirection::Output, 1, f, &client), nullptr);
    EXPECT_EQ(driver.open(WaveDirection::Input, 1, f, &client), nullptr);
    EXPECT_THAT(driver.calls(), ElementsAre("out1 open failed", "in1 open failed"));
}

} // namespace

TEST_F(ScriptedWaveDriverTest, AFailureReturnsTheHeldHeadersMarkedThenReportsItself) {
    auto stream =
        driver.open(WaveDirection::Input, 0, platform::WaveFormat::pcm(1, 11025, 8), &client);
    auto& scripted = *driver.stream(0);
    std::vector<uint8_t> memory(8, 0);
    a.data = memory.data();
    a.bufferLength = 4;
    // The two headers share one block: a has bytes 0 to 3 and b bytes 4 to 7, so a write past the
    // end of a would show up in b's half.
    b.data = memory.data() + 4;
    b.bufferLength = 4;
    stream->handOver(&a);
    stream->handOver(&b);
    stream->begin();
    // The three bytes stand for what was captured before the device went away. They go into a, the
    // oldest header, and b comes back empty.
    scripted.fail("gone", {7, 7, 7});
    EXPECT_TRUE(scripted.hasFailed());
    EXPECT_FALSE(scripted.complete({1})) << "nothing completes after a failure";
    qtevents::deliverPosted();
    // The report comes last, so by the time the client hears of the failure it has all its headers
    // back.
    EXPECT_THAT(client.events, ElementsAre("failed header", "failed header", "fail gone"));
    EXPECT_EQ(a.bytesRecorded, 3u);
    EXPECT_EQ(b.bytesRecorded, 0u);
    EXPECT_THAT(memory, ElementsAre(7, 7, 7, 0, 0, 0, 0, 0));

    // A failure not yet delivered when the stream is reset ended a run that is over.
    client.events.clear();
    // The stream takes headers again after a failure, with no need to open it anew.
    stream->handOver(&a);
    stream->begin();
    scripted.fail("gone again");
    stream->reset();
    qtevents::deliverPosted();
    // The header still comes back, marked as failed, but the message "gone again" is dropped by
    // the reset.
    EXPECT_THAT(client.events, ElementsAre("failed header"));
    stream->handOver(&a);
    // No event has to be delivered for this: the mark is gone as soon as handOver() returns.
    EXPECT_FALSE(a.failed) << "a hand-over clears the mark";
}
