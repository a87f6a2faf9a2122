// Buffer queueing of the input and output devices over the scripted wave driver: at most two
// buffers in the driver, the pending list, running dry, stop (also from inside a listener),
// re-entrant listeners, devices that could not be opened, and streams that fail.
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using platform::WaveDirection;
using testing::ElementsAre;
using testing::IsEmpty;

// Test names say the direction, not its bytes.
namespace platform {
// Has to live in the namespace of WaveDirection: GoogleTest finds it by argument-dependent lookup
// and otherwise falls back to printing bytes.
void PrintTo(WaveDirection d, std::ostream* os) {
    *os << (d == WaveDirection::Input ? "input" : "output");
}
} // namespace platform

namespace {

// One channel of 16 bits makes a frame two bytes, so the 8192-frame buffers used below are 16384
// bytes long.
constexpr platform::WaveFormat kMono16 = platform::WaveFormat::pcm(1, 22050, 16);

// What the listeners heard, in order, with devices and buffers by name: "started out",
// "done out A", "stopped in", "partial in A 100" (bytes), "failed in: gone". With several
// listeners each line starts with the listener's tag.
struct Log {
    std::vector<std::string> lines;
    // Devices and buffers share one map keyed by plain address. A name must be entered before the
    // first event that mentions the object, or the line shows "?".
    std::map<const void*, std::string> names;

    std::string name(const void* p) const {
        const auto it = names.find(p);
        return it != names.end() ? it->second : "?";
    }
};

// Writes each notification into the shared Log as a line of text, then runs the test's hook where
// there is one. It keeps a reference to the log, and devices are given its bare address, so the
// log must outlive the recorder and the recorder must outlive any device that may still notify it.
class Recorder : public DeviceListener {
public:
    explicit Recorder(Log& l, std::string t = "") : log(l), tag(std::move(t)) {}

    void onDeviceStarted(AudioDevice* d) override { add("started " + log.name(d)); }
    void onDeviceStopped(AudioDevice* d) override { add("stopped " + log.name(d)); }
    void onBufferDone(AudioDevice* d, AudioBuffer* b) override {
        // The line goes in before the hook runs, so whatever the hook causes is logged after it: a
        // stop() from inside gives "done out A" and then "stopped out".
        add("done " + log.name(d) + " " + log.name(b));
        if (whenDone) {
            whenDone(d, b);
        }
    }
    void onPartialBuffer(AudioDevice* d, AudioBuffer* b, uint32_t bytes) override {
        add("partial " + log.name(d) + " " + log.name(b) + " " + std::to_string(bytes));
    }
    void onDeviceFailed(AudioDevice* d, const std::string& message) override {
        add("failed " + log.name(d) + ": " + message);
        if (whenFailed) {
            whenFailed(d);
        }
    }

    // Run inside onBufferDone and onDeviceFailed, after the line is logged.
    std::function<void(AudioDevice*, AudioBuffer*)> whenDone;
    std::function<void(AudioDevice*)> whenFailed;

private:
    void add(const std::string& line) { log.lines.push_back(tag + line); }
    Log& log;
    std::string tag;
};

const platform::WaveCaps kAnyCaps = {u"WaveDev", 0xFFF, 2};

// Becomes the suffix of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants each name to be unique.
std::string directionName(const testing::TestParamInfo<WaveDirection>& info) {
    return info.param == WaveDirection::Input ? "Input" : "Output";
}

// One device of either direction over a scripted driver, with a recorder and three buffers.
class DeviceTest : public testing::TestWithParam<WaveDirection> {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        // Both directions are registered whatever the parameter is, and before make(), which opens
        // device 0 of the test's own direction.
        driver.addDevice(WaveDirection::Input, kAnyCaps);
        driver.addDevice(WaveDirection::Output, kAnyCaps);
        device = make(&driver, kMono16);
        log.names[device.get()] = dirName();
        device->addListener(&recorder);
        for (const char* n : {"A", "B", "C"}) {
            buffers.push_back(device->createBuffer(8192));
            log.names[buffers.back().get()] = n;
        }
        // Forgets the calls made while opening, so that a test sees only what it causes itself.
        driver.clearCalls();
    }
    void TearDown() override {
        // The device goes first, while the driver, the recorder and the buffers still exist.
        // Events left over are then delivered to show that none reaches a destroyed device, and
        // only after that are the headers counted.
        device.reset();
        qtevents::deliverPosted();
        EXPECT_EQ(driver.preparedHeaders(), 0) << "every prepared header is unprepared";
    }

    // A device of the test's direction: device 0 of `over`, or a silent one when it is null.
    std::unique_ptr<AudioDevice> make(platform::WaveDriver* over,
                                      const platform::WaveFormat& format) const {
        if (GetParam() == WaveDirection::Input) {
            // Both arms have the same unique_ptr type, as the conditional operator needs; the
            // conversion to the base class happens on return.
            return over != nullptr ? std::make_unique<InputDevice>(*over, 0, format)
                                   : std::make_unique<InputDevice>(format);
        }
        return over != nullptr ? std::make_unique<OutputDevice>(*over, 0, format)
                               : std::make_unique<OutputDevice>(format);
    }
    std::string dirName() const { return GetParam() == WaveDirection::Input ? "in" : "out"; }
    // Streams are numbered in the order they were opened, so 0 is the fixture's own device even
    // when a test opens more on the same driver.
    platform::ScriptedWaveStream& stream() { return *driver.stream(0); }
    AudioBuffer* buffer(size_t i) { return buffers[i].get(); }
    // Names of the buffers the driver holds, in order.
    std::vector<std::string> held() {
        std::vector<std::string> names;
        for (size_t i = 0; i < stream().heldCount(); ++i) {
            // The header's user field carries the AudioBuffer it was made for, which is how a
            // header held by the driver is traced back to a name.
            names.push_back(log.name(stream().heldHeader(i)->user));
        }
        return names;
    }
    // The oldest held buffer completes and its done event is handled.
    void completeOne() {
        // Completing only posts the done event; the device and its listeners hear of it in
        // deliverPosted, which also delivers whatever else was waiting.
        ASSERT_TRUE(stream().complete());
        qtevents::deliverPosted();
    }
    void queue(std::initializer_list<size_t> which) {
        for (size_t i : which) {
            device->queue(buffer(i));
        }
    }
    // Counts exact matches only. A call is written as direction, device number and action, such as
    // "out0 reset".
    size_t callCount(const std::string& call) {
        const auto& calls = driver.calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    void requeueWhenDone() {
        recorder.whenDone = [](AudioDevice* d, AudioBuffer* b) { d->queue(b); };
    }

    // The order of these members matters: the device is declared after the driver, log and
    // recorder it uses, so it is destroyed before them. The buffers come after the device and
    // would be destroyed ahead of it, which is why TearDown resets the device explicitly.
    platform::ScriptedWaveDriver driver;
    Log log;
    Recorder recorder{log};
    std::unique_ptr<AudioDevice> device;
    std::vector<std::unique_ptr<AudioBuffer>> buffers;
};

INSTANTIATE_TEST_SUITE_P(BothDirections, DeviceTest,
                         testing::Values(WaveDirection::Input, WaveDirection::Output),
                         directionName);

TEST_P(DeviceTest, StartWithNothingPendingDoesNothing) {
    // With an empty pending list start() must return before it tells a listener or touches the
    // driver; otherwise a device with nothing to play or fill would count as running.
    device->start();
    EXPECT_FALSE(device->isRunning());
    EXPECT_THAT(log.lines, IsEmpty());
    EXPECT_THAT(driver.calls(), IsEmpty());
}

TEST_P(DeviceTest, QueueWrapsTheBufferInAPreparedHeaderAndKeepsItPending) {
    queue({0});
    EXPECT_EQ(device->pendingCount(), 1u);
    EXPECT_EQ(stream().heldCount(), 0u) << "queue alone hands nothing to the driver";
    // The header is prepared at queue(), not at start(), so a buffer that is never handed over
    // still has a header to unprepare.
    EXPECT_EQ(driver.preparedHeaders(), 1);

    device->start();
    ASSERT_EQ(stream().heldCount(), 1u);
    const platform::WaveHeader& h = *stream().heldHeader(0);
    EXPECT_EQ(h.data, buffer(0)->data());
    EXPECT_EQ(h.bufferLength, buffer(0)->sizeInBytes());
    // The length is in bytes: 8192 frames of one channel at 2 bytes each.
    EXPECT_EQ(h.bufferLength, 8192u * 2);
    EXPECT_EQ(h.user, buffer(0));
    EXPECT_NE(h.flags & platform::WaveHeader::kPrepared, 0u);
}

TEST_P(DeviceTest, ThreeQueuedBeforeStartTwoGoToTheDriverTheFirstDoneHandsOverTheThird) {
    queue({0, 1, 2});
    device->start();
    EXPECT_TRUE(device->isRunning());
    // Two is the most the device keeps in the driver, so C stays pending although the device is
    // running.
    EXPECT_THAT(held(), ElementsAre("A", "B"));
    EXPECT_EQ(device->pendingCount(), 1u);
    EXPECT_EQ(device->inDriverCount(), 2u);

    completeOne();
    EXPECT_THAT(held(), ElementsAre("B", "C"));
    EXPECT_EQ(device->pendingCount(), 0u);
    EXPECT_EQ(device->inDriverCount(), 2u);
    EXPECT_THAT(log.lines, ElementsAre("started " + dirName(), "done " + dirName() + " A"));
}

TEST_P(DeviceTest, ABufferQueuedFromOnBufferDoneIsHandedOverWithinTheSameDoneEvent) {
    recorder.whenDone = [this](AudioDevice* d, AudioBuffer* b) {
        d->queue(b);
        // The driver holds only the other buffer here, because the device refills it after the
        // listeners return. That is why a buffer queued from the listener still gets into the
        // driver with this same event.
        EXPECT_EQ(stream().heldCount(), 1u) << "not yet handed over inside the listener";
    };
    queue({0, 1});
    device->start();
    for (int i = 0; i < 5; ++i) {
        completeOne();
        EXPECT_EQ(device->inDriverCount(), 2u);
        EXPECT_EQ(device->pendingCount(), 0u);
    }
    // Five completions run A, B, A, B, A. Each finished buffer goes to the back of the driver's
    // queue, so B is now the older one.
    EXPECT_THAT(held(), ElementsAre("B", "A"));
    const std::string d = dirName();
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "done " + d + " A", "done " + d + " B",
                                       "done " + d + " A", "done " + d + " B", "done " + d + " A"));
    EXPECT_TRUE(device->isRunning());
}

TEST_P(DeviceTest, RunsDryOnlyAfterTheSecondBufferComesBack) {
    queue({0, 1});
    device->start();
    completeOne();
    EXPECT_TRUE(device->isRunning()) << "the other buffer is still in the driver";
    EXPECT_EQ(log.lines.size(), 2u);

    completeOne();
    // Nothing is pending and nothing is left in the driver, which together end the run. After the
    // first completion the pending list was empty too, but B was still out.
    EXPECT_FALSE(device->isRunning());
    const std::string d = dirName();
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "done " + d + " A", "done " + d + " B",
                                       "stopped " + d));
    EXPECT_EQ(callCount(d + "0 reset"), 0u) << "running dry resets nothing";
}

TEST_P(DeviceTest, QueueWhileRunningWaitsUntilADoneEventMakesRoom) {
    queue({0, 1});
    device->start();
    // Adds to the pending list only; with two buffers in the driver there is no room until one
    // comes back.
    queue({2});
    EXPECT_THAT(held(), ElementsAre("A", "B"));
    EXPECT_EQ(device->pendingCount(), 1u);
    completeOne();
    EXPECT_THAT(held(), ElementsAre("B", "C"));
}

TEST_P(DeviceTest, StartAgainWhileRunningTellsTheListenersAndFillsTheRoomInTheDriver) {
    queue({0});
    device->start();
    queue({1});
    // A second start() is not ignored: B moves into the free place beside A, and the listeners are
    // told once more.
    device->start();
    EXPECT_THAT(held(), ElementsAre("A", "B"));
    EXPECT_THAT(log.lines, ElementsAre("started " + dirName(), "started " + dirName()));
    // Input begins capturing on each start(), whereas an output device makes no such call, so the
    // count of "in0 start" stays at zero there.
    const size_t begins = GetParam() == WaveDirection::Input ? 2u : 0u;
    EXPECT_EQ(callCount("in0 start"), begins);
}

TEST_P(DeviceTest, StopWhenNotRunningResetsFreesPendingAndTellsEveryListenerInOrder) {
    // This local recorder is gone before TearDown destroys the device. That works because the test
    // leaves the device stopped, and a device that is not running is destroyed without telling its
    // listeners.
    Recorder second(log, "2:");
    device->addListener(&second);
    queue({0, 1});
    device->stop();
    EXPECT_FALSE(device->isRunning());
    // stop() resets the driver even when nothing was started, unlike the destructor, which leaves
    // an idle device alone.
    EXPECT_EQ(callCount(dirName() + "0 reset"), 1u);
    EXPECT_EQ(device->pendingCount(), 0u);
    EXPECT_EQ(driver.preparedHeaders(), 0);
    EXPECT_THAT(log.lines, ElementsAre("stopped " + dirName(), "2:stopped " + dirName()));

    device->stop();
    EXPECT_EQ(log.lines.size(), 4u) << "stopped is told again on every stop";
}

TEST_P(DeviceTest, HeadersReturnedByTheResetAreFreedWithoutReachingAListener) {
    queue({0, 1, 2});
    device->start();
    device->stop();
    EXPECT_EQ(device->pendingCount(), 0u);
    // The reset has already emptied the driver, but its two done events are still posted. The
    // count falls and the headers are unprepared only when those events are handled, so zero
    // cannot be expected right after stop().
    EXPECT_EQ(device->inDriverCount(), 2u) << "stop leaves the count to the done events";
    EXPECT_EQ(stream().heldCount(), 0u);

    qtevents::deliverPosted();
    EXPECT_EQ(device->inDriverCount(), 0u);
    EXPECT_EQ(driver.preparedHeaders(), 0);
    EXPECT_THAT(log.lines, ElementsAre("started " + dirName(), "stopped " + dirName()));
}

// Recording again at once after a stop: the new run's buffers reach the driver before the
// reset's done events come back, and those, for the same buffers, are not the new run's.
TEST_P(DeviceTest, ARunStartedBeforeTheResetsHeadersComeBackHearsOnlyOfItsOwn) {
    queue({0, 1});
    device->start();
    device->stop();
    device->stop(); // a second stop changes nothing
    // A and B are queued again while their headers from the first run are still on the way back,
    // so a buffer's address alone cannot tell which run a done event belongs to.
    queue({0, 1, 2});
    device->start();
    EXPECT_THAT(held(), ElementsAre("A", "B")) << "handed over without waiting";
    EXPECT_EQ(device->pendingCount(), 1u);

    qtevents::deliverPosted(); // the reset's two done events
    const std::string d = dirName();
    EXPECT_THAT(log.lines,
                ElementsAre("started " + d, "stopped " + d, "stopped " + d, "started " + d));
    EXPECT_THAT(held(), ElementsAre("A", "B"));
    // The two late events must not be subtracted from the new run's count. If they were, the
    // device would see room for two more and hand over C too early.
    EXPECT_EQ(device->inDriverCount(), 2u);

    completeOne();
    EXPECT_EQ(log.lines.back(), "done " + d + " A");
    EXPECT_THAT(held(), ElementsAre("B", "C"));
}

TEST_P(DeviceTest, StopFromInsideOnBufferDoneFreesTheHeaderAndHandsOverNothingMore) {
    recorder.whenDone = [](AudioDevice* d, AudioBuffer* b) {
        // Drops C from the pending list and resets the driver, which returns B. When the listener
        // comes back, the device has to notice that it is no longer running before it refills the
        // driver.
        d->stop();
        d->queue(b); // out of habit: it waits in the pending list
    };
    queue({0, 1, 2});
    device->start();
    // Removes the hand-overs made by start(), so that the write and add counts below cover only
    // what follows the stop.
    driver.clearCalls();
    completeOne();

    const std::string d = dirName();
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "done " + d + " A", "stopped " + d));
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(callCount(d + "0 write") + callCount(d + "0 add"), 0u);
    EXPECT_EQ(device->pendingCount(), 1u) << "A, queued after the stop; C was dropped";
    EXPECT_EQ(device->inDriverCount(), 1u) << "B comes back from the reset later";

    qtevents::deliverPosted();
    EXPECT_EQ(device->inDriverCount(), 0u);
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST_P(DeviceTest, StopFromInsideTheLastDoneIsToldOnce) {
    // Once the listener returns, nothing is pending or in the driver, which looks just like
    // running dry. The device must see that it is already stopped, or "stopped" would be logged
    // twice.
    recorder.whenDone = [](AudioDevice* d, AudioBuffer*) { d->stop(); };
    queue({0});
    device->start();
    completeOne();
    const std::string d = dirName();
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "done " + d + " A", "stopped " + d));
}

TEST_P(DeviceTest, StartFromInsideOnBufferDoneKeepsStreaming) {
    // Stop, then start again with a fresh queue, all from inside the listener.
    bool restarted = false;
    recorder.whenDone = [&](AudioDevice* d, AudioBuffer* b) {
        // The flag limits this to one restart; without it each later done event would stop and
        // restart the device again.
        if (!restarted) {
            restarted = true;
            d->stop();
            d->queue(b);
            d->start();
        }
    };
    queue({0, 1});
    device->start();
    completeOne();
    EXPECT_TRUE(device->isRunning());
    // stop() took B out of the driver and only A was queued afterwards, so A is alone in the new
    // run.
    EXPECT_THAT(held(), ElementsAre("A"));
    const std::string d = dirName();
    EXPECT_THAT(log.lines,
                ElementsAre("started " + d, "done " + d + " A", "stopped " + d, "started " + d));
    // B, returned by the reset, arrives while running again and is reported as done.
    qtevents::deliverPosted();
    EXPECT_EQ(log.lines.back(), "done " + d + " B");
    EXPECT_TRUE(device->isRunning());
}

TEST_P(DeviceTest, DestroyingARunningDeviceStopsItAndReclaimsEveryHeader) {
    queue({0, 1, 2});
    device->start();
    completeOne(); // A done, C handed over
    // Leaves headers in both places when the device goes: B and C in the driver, A in the pending
    // list.
    queue({0});
    driver.clearCalls();
    device.reset();
    const std::string d = dirName();
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "done " + d + " A", "stopped " + d));
    ASSERT_FALSE(driver.calls().empty());
    // The order matters: the reset gets the headers back from the driver, they are unprepared
    // while the stream is still open, and the close comes last.
    EXPECT_EQ(driver.calls().front(), d + "0 reset");
    EXPECT_EQ(driver.calls().back(), d + "0 close");
    // Already zero before any event is delivered, so the destructor reclaims the headers itself
    // and does not wait for done events.
    EXPECT_EQ(driver.preparedHeaders(), 0);
    qtevents::deliverPosted(); // the reset's done events were dropped with the stream
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST_P(DeviceTest, DestroyingADeviceNeverStartedFreesItsPendingHeadersQuietly) {
    queue({0, 1});
    device.reset();
    EXPECT_THAT(log.lines, IsEmpty());
    EXPECT_EQ(callCount(dirName() + "0 reset"), 0u);
    EXPECT_EQ(driver.preparedHeaders(), 0);
}

TEST_P(DeviceTest, CreateBufferUsesTheDeviceFormat) {
    struct Case {
        platform::WaveFormat format;
        int32_t channels;
        int32_t rate;
        int32_t bytesPerSample;
    };
    const Case cases[] = {
        {platform::WaveFormat::pcm(1, 11025, 8), 1, 11025, 1},
        {platform::WaveFormat::pcm(1, 22050, 16), 1, 22050, 2},
        {platform::WaveFormat::pcm(2, 44100, 16), 2, 44100, 2},
    };
    for (const Case& c : cases) {
        // Opened over the same driver device as the fixture's, only with another format; the
        // scripted driver allows both at once.
        const std::unique_ptr<AudioDevice> d = make(&driver, c.format);
        EXPECT_EQ(d->format(), c.format);
        const auto b = d->createBuffer(8192);
        // The size is given in frames, so it stays 8192 whatever the channels and sample width; in
        // stereo at 16 bits that makes 32768 bytes.
        EXPECT_EQ(b->frames(), 8192u);
        EXPECT_EQ(b->channels(), c.channels);
        EXPECT_EQ(b->sampleRate(), c.rate);
        EXPECT_EQ(b->bytesPerSample(), c.bytesPerSample);
    }
}

TEST_P(DeviceTest, ADeviceThatIsNotOpenStaysRunningSilentlyUntilStopped) {
    platform::ScriptedWaveDriver refusing;
    // The device is listed by the driver but refuses to open, which takes the same path afterwards
    // as a device made without a driver.
    refusing.addDevice(GetParam(), kAnyCaps, true, /*opens=*/false);
    const std::unique_ptr<AudioDevice> failed = make(&refusing, kMono16);
    const std::unique_ptr<AudioDevice> silent = make(nullptr, kMono16);
    for (AudioDevice* d : {failed.get(), silent.get()}) {
        SCOPED_TRACE(d == failed.get() ? "open failed" : "silent");
        log.lines.clear();
        log.names[d] = dirName();
        d->addListener(&recorder);
        EXPECT_FALSE(d->isOpen());
        // The buffers came from the fixture's device, which is fine here because all three devices
        // share one format.
        d->queue(buffer(0));
        d->queue(buffer(1));
        d->queue(buffer(2));
        d->start();
        EXPECT_TRUE(d->isRunning());
        // Two of the three are counted although no driver took them. As no done event lowers the
        // count, the device never runs dry and only stop() ends the run.
        EXPECT_EQ(d->inDriverCount(), 2u) << "counted as handed over";
        qtevents::deliverPosted();
        EXPECT_TRUE(d->isRunning()) << "no done event ever comes";
        d->stop();
        EXPECT_FALSE(d->isRunning());
        EXPECT_THAT(log.lines, ElementsAre("started " + dirName(), "stopped " + dirName()));
    }
    // The refused open is the sole call: preparing, handing over and resetting are all skipped for
    // a device that is not open.
    EXPECT_EQ(refusing.calls(), std::vector<std::string>{dirName() + "0 open failed"});
    EXPECT_TRUE(device->isOpen());
}

TEST_P(DeviceTest, AFailedStreamStopsTheDeviceAndSaysWhyWithoutReportingItsBuffers) {
    // If the buffers returned by the failure were reported as done, this hook would queue them
    // again and the log would gain lines, so it makes a wrong report visible.
    requeueWhenDone();
    queue({0, 1, 2});
    device->start();
    completeOne(); // A done and queued again; B and C in the driver, A pending
    driver.clearCalls();
    stream().fail("Unanticipated host error");
    qtevents::deliverPosted();
    const std::string d = dirName();
    // The device stops first and gives the reason second, so a listener told of the failure finds
    // the device already stopped.
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "done " + d + " A", "stopped " + d,
                                       "failed " + d + ": Unanticipated host error"))
        << "the buffers the failure returned are not done";
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(device->pendingCount(), 0u);
    // The calls were cleared just before the failure, so this one reset comes from handling it.
    EXPECT_EQ(callCount(d + "0 reset"), 1u) << "the failure is cleared for a later start";
    qtevents::deliverPosted(); // A, handed over into the failed stream, comes back unreported
    EXPECT_EQ(device->inDriverCount(), 0u);
    EXPECT_EQ(driver.preparedHeaders(), 0);
    EXPECT_EQ(log.lines.size(), 4u);

    // Started again, the device streams.
    queue({0, 1});
    device->start();
    completeOne();
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(log.lines.back(), "done " + d + " A");
}

TEST_P(DeviceTest, AFailureOfARunThatWasStoppedIsNotReported) {
    queue({0, 1});
    device->start();
    stream().fail("gone");
    // The failure's events are posted but not yet handled. They belong to the run that ends here,
    // and must neither stop the next run nor be reported to it.
    device->stop(); // before the failure's events arrive
    queue({0, 1});
    device->start();
    qtevents::deliverPosted();
    const std::string d = dirName();
    EXPECT_THAT(log.lines, ElementsAre("started " + d, "stopped " + d, "started " + d));
    EXPECT_TRUE(device->isRunning());
}

TEST_P(DeviceTest, AListenerMayStartTheDeviceAgainFromOnDeviceFailed) {
    recorder.whenFailed = [this](AudioDevice* d) {
        // By the time the listener is called, the failed run has been stopped and its stream
        // reset. Nothing after the call may stop the device again, or the run begun here would be
        // lost.
        d->queue(buffer(0));
        d->start();
    };
    queue({0, 1});
    device->start();
    stream().fail("gone");
    qtevents::deliverPosted();
    EXPECT_TRUE(device->isRunning());
    EXPECT_THAT(held(), ElementsAre("A"));
}

TEST_P(DeviceTest, GlitchesAreCountedAndStreamingGoesOn) {
    requeueWhenDone();
    queue({0, 1});
    device->start();
    // Each glitch is followed by a completion that delivers the posted events; the buffer is still
    // reported, queued again and handed over as usual.
    stream().glitch();
    completeOne();
    stream().glitch();
    completeOne();
    EXPECT_EQ(device->glitchCount(), 2u);
    EXPECT_TRUE(device->isRunning());
    // rfind with position 0 can match only at the start of the line, so this counts lines that
    // begin with "failed". The fixture's recorder has no tag that would come before the word.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.rfind("failed", 0) == 0; }),
              0);
    EXPECT_EQ(make(nullptr, kMono16)->glitchCount(), 0u) << "a silent device has none";
}

// Input only: capture begins after the buffers are handed over, and a listener gets the whole
// buffer with what the driver captured.
class InputDeviceTest : public DeviceTest {};

// The fixture's parameter is kept but given a single value, so the inherited helpers work
// unchanged and these tests run once, for input.
INSTANTIATE_TEST_SUITE_P(Input, InputDeviceTest, testing::Values(WaveDirection::Input),
                         directionName);

TEST_P(InputDeviceTest, StartHandsOverThenBeginsCapturing) {
    queue({0, 1});
    device->start();
    // The prepare calls come from queue(), the others from start(). Capturing begins last, so that
    // the driver already has buffers to fill when sound arrives.
    EXPECT_THAT(driver.calls(),
                ElementsAre("in0 prepare", "in0 prepare", "in0 add", "in0 add", "in0 start"));
    EXPECT_TRUE(stream().isCapturing());
    device->stop();
    EXPECT_FALSE(stream().isCapturing()) << "a reset ends the capture";
}

TEST_P(InputDeviceTest, TheListenerReceivesWhatWasCaptured) {
    std::vector<uint8_t> seen;
    recorder.whenDone = [&](AudioDevice*, AudioBuffer* b) {
        // Copied inside the listener, as the buffer may be filled again once it is queued anew.
        seen.assign(b->data(), b->data() + b->sizeInBytes());
    };
    queue({0, 1});
    device->start();
    std::vector<uint8_t> captured(buffer(0)->sizeInBytes());
    for (size_t i = 0; i < captured.size(); ++i) {
        // The pattern changes from byte to byte, so data that was shifted, cut short or left at
        // one value would not compare equal.
        captured[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_TRUE(stream().complete(captured));
    qtevents::deliverPosted();
    EXPECT_EQ(seen, captured);
}

TEST_P(InputDeviceTest, AFailureHandsOnOnlyWhatWasCapturedBeforeIt) {
    queue({0, 1});
    device->start();
    // The 1000 bytes go into A, the oldest buffer held, and the rest of A was not captured; the
    // listener is therefore given a byte count along with the buffer.
    stream().fail("gone", std::vector<uint8_t>(1000, 0x55));
    qtevents::deliverPosted();
    // The partial buffer is handed on before the stop is told, so a listener can still use the
    // last sound while its recording is open.
    EXPECT_THAT(log.lines,
                ElementsAre("started in", "partial in A 1000", "stopped in", "failed in: gone"))
        << "B held nothing yet";
    EXPECT_EQ(buffer(0)->data()[999], 0x55);
}

TEST_P(InputDeviceTest, APartialBufferOfAStoppedRunIsNotHandedOn) {
    queue({0, 1});
    device->start();
    stream().fail("gone", std::vector<uint8_t>(1000, 0x55));
    // Comes before the failure's events are delivered, so the 1000 bytes belong to an ended run
    // and the new run must not receive them as its own.
    device->stop();
    queue({0, 1});
    device->start();
    qtevents::deliverPosted();
    EXPECT_THAT(log.lines, ElementsAre("started in", "stopped in", "started in"));
}

TEST(Devices, TwoDevicesSharingOneListenerAreToldApartByTheDevice) {
    qtevents::ensureApp();
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, kAnyCaps);
    driver.addDevice(WaveDirection::Output, kAnyCaps);
    Log log;
    Recorder recorder(log);
    recorder.whenDone = [](AudioDevice* d, AudioBuffer* b) { d->queue(b); };
    // Opening input first makes it stream 0 and output stream 1, which the stream lookups below
    // depend on.
    InputDevice in(driver, 0, kMono16);
    OutputDevice out(driver, 0, kMono16);
    // Entered through the derived pointer but looked up through AudioDevice*, so the two must be
    // the same address for the name to be found.
    log.names[&in] = "in";
    log.names[&out] = "out";
    in.addListener(&recorder);
    out.addListener(&recorder);
    std::vector<std::unique_ptr<AudioBuffer>> buffers;
    // The casts give both elements one type, without which the braced list could not be deduced.
    for (AudioDevice* d : {static_cast<AudioDevice*>(&in), static_cast<AudioDevice*>(&out)}) {
        for (int i = 0; i < 2; ++i) {
            buffers.push_back(d->createBuffer(8192));
            // The size is read after the push, so the first buffer is 'A'. Input gets A and B,
            // output C and D.
            log.names[buffers.back().get()] =
                std::string(1, static_cast<char>('A' + buffers.size() - 1));
            d->queue(buffers.back().get());
        }
    }
    in.start();
    out.start();
    platform::ScriptedWaveStream& inStream = *driver.stream(0);
    platform::ScriptedWaveStream& outStream = *driver.stream(1);
    // Three completions are posted across both streams before any is delivered. The log must show
    // them in this order, C, A, D, not grouped by device.
    ASSERT_TRUE(outStream.complete());
    ASSERT_TRUE(inStream.complete());
    ASSERT_TRUE(outStream.complete());
    qtevents::deliverPosted();
    in.stop();
    out.stop();
    // Takes back the headers the two resets returned, before the buffers, declared last, are
    // destroyed. They belong to stopped runs, so no further "done" line appears.
    qtevents::deliverPosted();
    EXPECT_THAT(log.lines, ElementsAre("started in", "started out", "done out C", "done in A",
                                       "done out D", "stopped in", "stopped out"));
}

} // namespace
