// The device format lists built from reported capabilities: which rows each kind of device
// gets, in which order, with which texts and formats, and the devices made from entries.
#include "device/DeviceFormatList.h"
#include "platform/ScriptedWaveDriver.h"
#include "platform/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::WaveDirection;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

constexpr uint32_t kEveryFormat = 0xFFF;
constexpr uint32_t kStereoFormats = platform::kWaveFormat1S08 | platform::kWaveFormat1S16 |
                                    platform::kWaveFormat2S08 | platform::kWaveFormat2S16 |
                                    platform::kWaveFormat4S08 | platform::kWaveFormat4S16;

std::vector<std::u16string> texts(const std::vector<DeviceFormat>& entries) {
    std::vector<std::u16string> t;
    for (const DeviceFormat& e : entries) {
        t.push_back(e.text);
    }
    return t;
}

const std::vector<std::u16string> kMonoRows = {
    u"WaveDev (mono, 11025Hz, 8 bits)", u"WaveDev (mono, 11025Hz, 16 bits)",
    u"WaveDev (mono, 22050Hz, 8 bits)", u"WaveDev (mono, 22050Hz, 16 bits)",
    u"WaveDev (mono, 44100Hz, 8 bits)", u"WaveDev (mono, 44100Hz, 16 bits)",
};
const std::vector<std::u16string> kStereoRows = {
    u"WaveDev (stereo, 11025Hz, 8 bits)", u"WaveDev (stereo, 11025Hz, 16 bits)",
    u"WaveDev (stereo, 22050Hz, 8 bits)", u"WaveDev (stereo, 22050Hz, 16 bits)",
    u"WaveDev (stereo, 44100Hz, 8 bits)", u"WaveDev (stereo, 44100Hz, 16 bits)",
};
const std::vector<std::u16string> kAllRows = {
    u"WaveDev (mono, 11025Hz, 8 bits)",   u"WaveDev (mono, 11025Hz, 16 bits)",
    u"WaveDev (stereo, 11025Hz, 8 bits)", u"WaveDev (stereo, 11025Hz, 16 bits)",
    u"WaveDev (mono, 22050Hz, 8 bits)",   u"WaveDev (mono, 22050Hz, 16 bits)",
    u"WaveDev (stereo, 22050Hz, 8 bits)", u"WaveDev (stereo, 22050Hz, 16 bits)",
    u"WaveDev (mono, 44100Hz, 8 bits)",   u"WaveDev (mono, 44100Hz, 16 bits)",
    u"WaveDev (stereo, 44100Hz, 8 bits)", u"WaveDev (stereo, 44100Hz, 16 bits)",
};

TEST(DeviceFormatList, RowsOfferedToEachKindOfDevice) {
    struct Case {
        const char* what;
        WaveDirection direction;
        uint32_t formats;
        uint16_t channels;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"input, every flag: mono rows only", WaveDirection::Input, kEveryFormat, 2, kMonoRows},
        {"input, stereo flags only: nothing", WaveDirection::Input, kStereoFormats, 2, {}},
        {"output, every flag, two channels", WaveDirection::Output, kEveryFormat, 2, kAllRows},
        {"output, every flag, one channel", WaveDirection::Output, kEveryFormat, 1, kMonoRows},
        {"output, every flag, four channels: stereo needs exactly two", WaveDirection::Output,
         kEveryFormat, 4, kMonoRows},
        {"output, stereo flags, two channels", WaveDirection::Output, kStereoFormats, 2,
         kStereoRows},
        {"output, 22050 Hz 16-bit mono only",
         WaveDirection::Output,
         platform::kWaveFormat2M16,
         2,
         {u"WaveDev (mono, 22050Hz, 16 bits)"}},
        {"no flags", WaveDirection::Output, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ScriptedWaveDriver driver;
        driver.addDevice(c.direction, {u"WaveDev", c.formats, c.channels});
        const DeviceFormatList list(driver);
        const auto& entries = c.direction == WaveDirection::Input ? list.inputs() : list.outputs();
        const auto& others = c.direction == WaveDirection::Input ? list.outputs() : list.inputs();
        EXPECT_THAT(texts(entries), ElementsAreArray(c.expected));
        EXPECT_THAT(others, IsEmpty());
        const uint32_t count =
            c.direction == WaveDirection::Input ? list.inputCount() : list.outputCount();
        EXPECT_EQ(count, c.expected.size());
    }
}

TEST(DeviceFormatList, EachEntryCarriesItsPcmFormat) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Output, {u"WaveDev", kEveryFormat, 2});
    const DeviceFormatList list(driver);
    ASSERT_EQ(list.outputCount(), 12u);
    struct Expected {
        uint16_t channels;
        uint32_t rate;
        uint32_t avgBytes;
        uint16_t blockAlign;
        uint16_t bits;
    };
    const Expected expected[12] = {
        {1, 11025, 11025, 1, 8},  {1, 11025, 22050, 2, 16}, {2, 11025, 22050, 2, 8},
        {2, 11025, 44100, 4, 16}, {1, 22050, 22050, 1, 8},  {1, 22050, 44100, 2, 16},
        {2, 22050, 44100, 2, 8},  {2, 22050, 88200, 4, 16}, {1, 44100, 44100, 1, 8},
        {1, 44100, 88200, 2, 16}, {2, 44100, 88200, 2, 8},  {2, 44100, 176400, 4, 16},
    };
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        const platform::WaveFormat& f = list.outputs()[i].format;
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.channels, expected[i].channels);
        EXPECT_EQ(f.samplesPerSec, expected[i].rate);
        EXPECT_EQ(f.avgBytesPerSec, expected[i].avgBytes);
        EXPECT_EQ(f.blockAlign, expected[i].blockAlign);
        EXPECT_EQ(f.bitsPerSample, expected[i].bits);
        EXPECT_EQ(f.cbSize, 0);
        EXPECT_EQ(list.outputs()[i].deviceId, 0u);
    }
}

TEST(DeviceFormatList, EntriesAreGroupedByDeviceInDeviceOrder) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Output, {u"First", platform::kWaveFormat4M16, 1});
    driver.addDevice(WaveDirection::Output, {u"Unreadable", kEveryFormat, 2},
                     /*capsReadable=*/false);
    driver.addDevice(WaveDirection::Output,
                     {u"Third", platform::kWaveFormat1M08 | platform::kWaveFormat4S16, 2});
    driver.addDevice(WaveDirection::Output, {u"First", platform::kWaveFormat4M16, 1});
    const DeviceFormatList list(driver);
    EXPECT_THAT(texts(list.outputs()),
                ElementsAre(u"First (mono, 44100Hz, 16 bits)", u"Third (mono, 11025Hz, 8 bits)",
                            u"Third (stereo, 44100Hz, 16 bits)",
                            u"First (mono, 44100Hz, 16 bits)"));
    std::vector<uint32_t> ids;
    for (const DeviceFormat& e : list.outputs()) {
        ids.push_back(e.deviceId);
    }
    EXPECT_THAT(ids, ElementsAre(0u, 2u, 2u, 3u)) << "an unreadable device keeps its place";
}

TEST(DeviceFormatList, TextsAreTheProductNameASpaceAndTheDescription) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"WaveDev", platform::kWaveFormat2M16, 1});
    const std::u16string longName(40, u'x');
    driver.addDevice(WaveDirection::Input, {longName, platform::kWaveFormat4M16, 1});
    const DeviceFormatList list(driver);
    ASSERT_EQ(list.inputCount(), 2u);
    EXPECT_EQ(list.inputText(0), u"WaveDev (mono, 22050Hz, 16 bits)");
    EXPECT_EQ(list.inputText(1), std::u16string(31, u'x') + u" (mono, 44100Hz, 16 bits)");
    EXPECT_LT(list.inputText(1).size(), DeviceFormat::kTextLength);
    EXPECT_EQ(list.inputText(2), u"") << "past the end";
    EXPECT_EQ(list.outputText(0), u"");
}

TEST(DeviceFormatList, CreatesOpenedDevicesFromEntries) {
    qtevents::ensureApp();
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"Mic", 0, 1});
    driver.addDevice(WaveDirection::Input, {u"Line", kEveryFormat, 1});
    driver.addDevice(WaveDirection::Output, {u"Speaker", kEveryFormat, 2});
    const DeviceFormatList list(driver);
    ASSERT_EQ(list.inputCount(), 6u);

    const auto in = list.createInputDevice(3);
    ASSERT_TRUE(in->isOpen());
    EXPECT_EQ(in->format(), platform::WaveFormat::pcm(1, 22050, 16));
    const auto out = list.createOutputDevice(11);
    ASSERT_TRUE(out->isOpen());
    EXPECT_EQ(out->format(), platform::WaveFormat::pcm(2, 44100, 16));

    ASSERT_EQ(driver.openCount(), 2u);
    EXPECT_EQ(driver.stream(0)->direction(), WaveDirection::Input);
    EXPECT_EQ(driver.stream(0)->deviceId(), 1u) << "the entry's device, not the entry index";
    EXPECT_EQ(driver.stream(0)->format(), in->format());
    EXPECT_EQ(driver.stream(1)->direction(), WaveDirection::Output);
    EXPECT_EQ(driver.stream(1)->deviceId(), 0u);
}

TEST(DeviceFormatList, AnIndexPastTheEndGivesASilentDevice) {
    qtevents::ensureApp();
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Output, {u"Speaker", platform::kWaveFormat1M08, 1});
    const DeviceFormatList list(driver);
    const auto in = list.createInputDevice(0);
    const auto out = list.createOutputDevice(1);
    EXPECT_FALSE(in->isOpen());
    EXPECT_FALSE(out->isOpen());
    EXPECT_EQ(in->format(), DeviceFormatList::kSilentFormat);
    EXPECT_EQ(out->format(), DeviceFormatList::kSilentFormat);
    EXPECT_EQ(driver.openCount(), 0u);
}

} // namespace
