// The run's one device format list: scanned once on a worker, the same entries as a list built
// on the spot, handed over through the event loop or on request, and scanned again only when
// asked, after the driver has re-read the host's devices.
#include "device/DeviceFormatScan.h"
#include "tests/device/ChangingWaveDriver.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using platform::WaveCaps;
using testing::ElementsAre;

namespace {

std::vector<std::u16string> texts(const std::vector<DeviceFormat>& entries) {
    std::vector<std::u16string> t;
    for (const DeviceFormat& e : entries) {
        t.push_back(e.text);
    }
    return t;
}

const WaveCaps kMic{u"Mic", platform::kWaveFormat2M16 | platform::kWaveFormat4M16, 1};
const WaveCaps kSpeaker{u"Speaker", platform::kWaveFormat4M16 | platform::kWaveFormat4S16, 2};
const WaveCaps kUsbMic{u"USB mic", platform::kWaveFormat4M16, 1};

TEST(DeviceFormatScan, ListsWhatAListMadeOnTheSpotListsScanningOnce) {
    ChangingWaveDriver driver({kMic}, {kSpeaker});
    DeviceFormatScan scan(driver);
    EXPECT_EQ(driver.capsRead, 0) << "nothing is scanned before it is started or needed";
    const DeviceFormatList& formats = scan.formats();
    EXPECT_TRUE(scan.isScanned());
    EXPECT_EQ(driver.capsRead, 2) << "one read of each device";

    const DeviceFormatList onTheSpot(driver);
    EXPECT_EQ(texts(formats.inputs()), texts(onTheSpot.inputs()));
    EXPECT_EQ(texts(formats.outputs()), texts(onTheSpot.outputs()));
    EXPECT_THAT(texts(formats.inputs()),
                ElementsAre(u"Mic (mono, 22050Hz, 16 bits)", u"Mic (mono, 44100Hz, 16 bits)"));

    // Asked again: the same list, not scanned again.
    driver.capsRead = 0;
    EXPECT_EQ(&scan.formats(), &formats);
    EXPECT_EQ(driver.capsRead, 0);
    EXPECT_EQ(driver.refreshes, 0);
}

TEST(DeviceFormatScan, TheListArrivesThroughTheEventLoop) {
    qtevents::ensureApp();
    ChangingWaveDriver driver({kMic}, {kSpeaker});
    DeviceFormatScan scan(driver);
    EXPECT_FALSE(scan.isScanned());
    scan.start();
    ASSERT_TRUE(qtevents::runUntil([&] { return scan.isScanned(); }, std::chrono::seconds(10)));
    EXPECT_EQ(scan.formats().inputCount(), 2u);
    EXPECT_EQ(driver.capsRead, 2);
}

// The listener hears the list's arrival once, whichever way it arrives: through the event
// loop, or from inside the formats() that waited for it.
TEST(DeviceFormatScan, TheListenerHearsTheListArriveOnce) {
    qtevents::ensureApp();
    for (const bool waited : {false, true}) {
        SCOPED_TRACE(waited ? "formats() waited" : "through the event loop");
        ChangingWaveDriver driver({kMic}, {kSpeaker});
        DeviceFormatScan scan(driver);
        int heard = 0;
        uint32_t inputsWhenHeard = 0;
        scan.setScannedListener([&] {
            ++heard;
            inputsWhenHeard = scan.formats().inputCount();
        });
        scan.start();
        if (waited) {
            EXPECT_EQ(scan.formats().inputCount(), 2u);
            EXPECT_EQ(heard, 1);
        }
        ASSERT_TRUE(qtevents::runUntil([&] { return scan.isScanned(); }, std::chrono::seconds(10)));
        qtevents::deliverPosted(); // whatever is still posted
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(inputsWhenHeard, 2u);
        scan.rescan();
        EXPECT_EQ(heard, 1) << "a rescan is not an arrival";
    }
}

TEST(DeviceFormatScan, ADeviceChangeShowsOnlyAfterARescan) {
    ChangingWaveDriver driver({kMic}, {kSpeaker});
    DeviceFormatScan scan(driver);
    EXPECT_EQ(scan.formats().inputCount(), 2u);
    driver.pluggedInputs = {kMic, kUsbMic};
    driver.pluggedOutputs = {};
    EXPECT_EQ(scan.formats().inputCount(), 2u) << "the host has not been asked again";

    scan.rescan();
    EXPECT_EQ(driver.refreshes, 1);
    EXPECT_THAT(texts(scan.formats().inputs()),
                ElementsAre(u"Mic (mono, 22050Hz, 16 bits)", u"Mic (mono, 44100Hz, 16 bits)",
                            u"USB mic (mono, 44100Hz, 16 bits)"));
    EXPECT_EQ(scan.formats().inputs()[2].deviceId, 1u);
    EXPECT_EQ(scan.formats().outputCount(), 0u) << "the speaker was unplugged";
}

TEST(DeviceFormatScan, EndsWhileItsScanMayStillRun) {
    // Destroyed at once: waits for the worker rather than leaving it with a dead list.
    for (int i = 0; i < 20; ++i) {
        ChangingWaveDriver driver({kMic}, {kSpeaker});
        DeviceFormatScan scan(driver);
        scan.start();
    }
    SUCCEED();
}

} // namespace
