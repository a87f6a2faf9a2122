// The device format lists built from reported capabilities: which rows each kind of device
// gets, in which order, with which texts and formats, and the devices made from entries.
#include "device/DeviceFormatList.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <QString>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::WaveDirection;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

constexpr uint32_t kEveryFormat = 0xFFF; // every row at 11025, 22050 and 44100 Hz
// The stereo half of kEveryFormat. On a device of one channel these flags give no rows at all.
constexpr uint32_t kStereoFormats = platform::kWaveFormat1S08 | platform::kWaveFormat1S16 |
                                    platform::kWaveFormat2S08 | platform::kWaveFormat2S16 |
                                    platform::kWaveFormat4S08 | platform::kWaveFormat4S16;
// These flags lie outside kEveryFormat, so a case that wants all sixteen rows has to combine both
// constants.
constexpr uint32_t k48000Formats = platform::kWaveFormat48M08 | platform::kWaveFormat48M16 |
                                   platform::kWaveFormat48S08 | platform::kWaveFormat48S16;

// Keeps the order of the entries, so that comparing the result checks the row order as well as the
// wording.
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
const std::vector<std::u16string> k48000Rows = {
    u"WaveDev (mono, 48000Hz, 8 bits)", u"WaveDev (mono, 48000Hz, 16 bits)",
    u"WaveDev (stereo, 48000Hz, 8 bits)", u"WaveDev (stereo, 48000Hz, 16 bits)"};
const std::vector<std::u16string> k48000MonoRows = {u"WaveDev (mono, 48000Hz, 8 bits)",
                                                    u"WaveDev (mono, 48000Hz, 16 bits)"};

// Joins two row lists, `b` after `a`. `a` is taken by value, so the shared constants above stay as
// they are.
std::vector<std::u16string> operator+(std::vector<std::u16string> a,
                                      const std::vector<std::u16string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The output order: within one rate the mono rows come before the stereo ones, and 8 bits before
// 16. It differs from kMonoRows + kStereoRows, the input order, where all the stereo rows follow
// the last mono row.
const std::vector<std::u16string> kAllRows = {
    u"WaveDev (mono, 11025Hz, 8 bits)",   u"WaveDev (mono, 11025Hz, 16 bits)",
    u"WaveDev (stereo, 11025Hz, 8 bits)", u"WaveDev (stereo, 11025Hz, 16 bits)",
    u"WaveDev (mono, 22050Hz, 8 bits)",   u"WaveDev (mono, 22050Hz, 16 bits)",
    u"WaveDev (stereo, 22050Hz, 8 bits)", u"WaveDev (stereo, 22050Hz, 16 bits)",
    u"WaveDev (mono, 44100Hz, 8 bits)",   u"WaveDev (mono, 44100Hz, 16 bits)",
    u"WaveDev (stereo, 44100Hz, 8 bits)", u"WaveDev (stereo, 44100Hz, 16 bits)",
};

// One device in one direction per case. A row needs its flag and enough channels, and the two
// directions count channels differently: stereo input needs two or more, stereo output exactly
// two. With four channels an input therefore gets its stereo rows, while an output gets only the
// mono ones.
TEST(DeviceFormatList, RowsOfferedToEachKindOfDevice) {
    struct Case {
        const char* what;
        WaveDirection direction;
        uint32_t formats;
        uint16_t channels;
        std::vector<std::u16string> expected;
    };
    // The expected lists are complete and in order. For the output with every rate, the twelve
    // rows of kAllRows come first and the four 48000 Hz rows follow, sixteen in all.
    const Case cases[] = {
        {"input, every flag, one channel: mono rows only", WaveDirection::Input, kEveryFormat, 1,
         kMonoRows},
        {"input, every flag, two channels: the stereo rows after the mono ones",
         WaveDirection::Input, kEveryFormat, 2, kMonoRows + kStereoRows},
        {"input, stereo flags only, one channel: nothing",
         WaveDirection::Input,
         kStereoFormats,
         1,
         {}},
        {"input, stereo flags only, two channels", WaveDirection::Input, kStereoFormats, 2,
         kStereoRows},
        {"input, four channels: stereo", WaveDirection::Input, kStereoFormats, 4, kStereoRows},
        {"input, 48000 Hz, two channels", WaveDirection::Input, k48000Formats, 2, k48000Rows},
        {"input, 48000 Hz, one channel", WaveDirection::Input, k48000Formats, 1, k48000MonoRows},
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
        {"output, every rate, two channels: 48000 Hz last", WaveDirection::Output,
         kEveryFormat | k48000Formats, 2, kAllRows + k48000Rows},
        {"output, 48000 Hz, one channel", WaveDirection::Output, k48000Formats, 1, k48000MonoRows},
        {"no flags", WaveDirection::Output, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ScriptedWaveDriver driver;
        driver.addDevice(c.direction, {u"WaveDev", c.formats, c.channels});
        const DeviceFormatList list(driver);
        const auto& entries = c.direction == WaveDirection::Input ? list.inputs() : list.outputs();
        // The direction that was given no device must stay empty, which shows that capabilities of
        // one direction do not leak into the other.
        const auto& others = c.direction == WaveDirection::Input ? list.outputs() : list.inputs();
        EXPECT_THAT(texts(entries), ElementsAreArray(c.expected));
        EXPECT_THAT(others, IsEmpty());
        const uint32_t count =
            c.direction == WaveDirection::Input ? list.inputCount() : list.outputCount();
        EXPECT_EQ(count, c.expected.size());
    }
}

// Checks the whole format structure, since the entry's format is what a device is opened with, not
// its text. Three rates, two channel counts and two widths make the twelve rows.
TEST(DeviceFormatList, EachEntryCarriesItsPcmFormat) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Output, {u"WaveDev", kEveryFormat, 2});
    const DeviceFormatList list(driver);
    // Stops the test on a wrong count, because the loop below reads twelve entries by index.
    ASSERT_EQ(list.outputCount(), 12u);
    struct Expected {
        uint16_t channels;
        uint32_t rate;
        uint32_t avgBytes;
        uint16_t blockAlign;
        uint16_t bits;
    };
    // The derived fields follow from the others: blockAlign is channels * bits / 8, and avgBytes
    // is rate * blockAlign. Stereo at 22050 Hz and 16 bits gives 2 * 16 / 8 = 4 and 22050 * 4 =
    // 88200.
    const Expected expected[12] = {
        {1, 11025, 11025, 1, 8},  {1, 11025, 22050, 2, 16}, {2, 11025, 22050, 2, 8},
        {2, 11025, 44100, 4, 16}, {1, 22050, 22050, 1, 8},  {1, 22050, 44100, 2, 16},
        {2, 22050, 44100, 2, 8},  {2, 22050, 88200, 4, 16}, {1, 44100, 44100, 1, 8},
        {1, 44100, 88200, 2, 16}, {2, 44100, 88200, 2, 8},  {2, 44100, 176400, 4, 16},
    };
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        const platform::WaveFormat& f = list.outputs()[i].format;
        // 1 is the format tag of plain PCM, which has no extra bytes after the structure; hence
        // the cbSize of 0 below.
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

// The device whose capabilities cannot be read gives no rows but still uses up id 1, so the
// devices after it have ids 2 and 3. Renumbering them would open the wrong device. The two devices
// named "First" stay separate entries, told apart by their ids.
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

// The rows offered before 48000 Hz and stereo input existed: what an older list held for the
// same devices.
platform::WaveCaps asOfferedBefore(platform::WaveCaps caps, WaveDirection direction) {
    // Drops the 48000 Hz flags in both directions. Stereo is taken away for inputs only, because
    // stereo output rows already belong to the earlier ones.
    caps.formats &= kEveryFormat;
    if (direction == WaveDirection::Input) {
        caps.formats &= ~kStereoFormats;
    }
    return caps;
}

// Stored settings may hold only an index, so rows added later must not move an earlier one. Each
// case compares the list of the full devices with the list of the same devices cut down by
// asOfferedBefore: the shorter list has to be the exact beginning of the longer one. For one input
// device of every format that is 6 rows out of 16, for an output 12 out of 16.
TEST(DeviceFormatList, LaterRowsComeAfterEveryEarlierRowSoStoredIndicesKeepTheirEntry) {
    using namespace platform;
    struct Case {
        const char* what;
        std::vector<WaveCaps> devices;
    };
    const uint32_t every = kEveryFormat | k48000Formats;
    // Two or more devices matter here: with a single one, a list that put each device's later rows
    // right after its own earlier rows would pass too.
    const Case cases[] = {
        {"one device of every format", {{u"A", every, 2}}},
        {"two devices of every format, stereo", {{u"A", every, 2}, {u"B", every, 2}}},
        {"mono, stereo and 48000-only devices",
         {{u"Mono", kWaveFormat4M16 | kWaveFormat48M16, 1},
          {u"Stereo", kWaveFormat2M16 | kWaveFormat4S16 | kWaveFormat48S16, 2},
          {u"Only48", kWaveFormat48M16 | kWaveFormat48S16, 2}}},
        {"no device with later rows", {{u"Old", kEveryFormat, 1}, {u"Old2", kWaveFormat4M16, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const WaveDirection direction : {WaveDirection::Input, WaveDirection::Output}) {
            SCOPED_TRACE(direction == WaveDirection::Input ? "input" : "output");
            ScriptedWaveDriver now;
            ScriptedWaveDriver before;
            // Both drivers get every device in the same order, even one left without flags such as
            // "Only48", so that ids can be compared between the two lists.
            for (const WaveCaps& caps : c.devices) {
                now.addDevice(direction, caps);
                before.addDevice(direction, asOfferedBefore(caps, direction));
            }
            const DeviceFormatList nowList(now);
            const DeviceFormatList beforeList(before);
            const auto& entries =
                direction == WaveDirection::Input ? nowList.inputs() : nowList.outputs();
            const auto& earlier =
                direction == WaveDirection::Input ? beforeList.inputs() : beforeList.outputs();
            // Stops here if rows were lost, as the next loop reads `entries` at each index of the
            // earlier list.
            ASSERT_LE(earlier.size(), entries.size());
            for (size_t i = 0; i < earlier.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(entries[i].text, earlier[i].text);
                EXPECT_EQ(entries[i].deviceId, earlier[i].deviceId);
                EXPECT_EQ(entries[i].format, earlier[i].format);
            }
            // What follows the common beginning must be a later kind of row, at 48000 Hz or stereo
            // input. An earlier kind found here would mean that the order was mixed. For devices
            // without later rows the loop has nothing to do.
            for (size_t i = earlier.size(); i < entries.size(); ++i) {
                const platform::WaveFormat& f = entries[i].format;
                EXPECT_TRUE(f.samplesPerSec == 48000 ||
                            (direction == WaveDirection::Input && f.channels == 2))
                    << "a later row: " << QString::fromStdU16String(entries[i].text).toStdString();
            }
        }
    }

    // Written out for three devices: every device's earlier rows, then every device's later ones.
    ScriptedWaveDriver driver;
    // Mic and Line have one earlier row each, at indices 0 and 1. The second pass then starts
    // again at Mic with its 48000 Hz row, goes on to Line's stereo rows with 44100 before 48000,
    // and ends with USB, which has later rows only.
    driver.addDevice(WaveDirection::Input, {u"Mic", kWaveFormat4M16 | kWaveFormat48M16, 1});
    driver.addDevice(WaveDirection::Input,
                     {u"Line", kWaveFormat2M16 | kWaveFormat4S16 | kWaveFormat48S16, 2});
    driver.addDevice(WaveDirection::Input, {u"USB", kWaveFormat48M16 | kWaveFormat48S16, 2});
    const DeviceFormatList list(driver);
    EXPECT_THAT(texts(list.inputs()),
                ElementsAre(u"Mic (mono, 44100Hz, 16 bits)", u"Line (mono, 22050Hz, 16 bits)",
                            u"Mic (mono, 48000Hz, 16 bits)", u"Line (stereo, 44100Hz, 16 bits)",
                            u"Line (stereo, 48000Hz, 16 bits)", u"USB (mono, 48000Hz, 16 bits)",
                            u"USB (stereo, 48000Hz, 16 bits)"));
    std::vector<uint32_t> ids;
    for (const DeviceFormat& e : list.inputs()) {
        ids.push_back(e.deviceId);
    }
    // The ids go back to 0 at the third row, where the later rows begin, so a row's device must be
    // read from the entry and cannot be worked out from its position.
    EXPECT_THAT(ids, ElementsAre(0u, 1u, 0u, 1u, 1u, 2u, 2u));
    EXPECT_EQ(list.inputs()[4].format, platform::WaveFormat::pcm(2, 48000, 16));
    EXPECT_EQ(list.inputs()[4].name, u"Line");
}

// A product name counts for 31 characters at most: of the 40 here, 31 remain, and with the space
// and the 24 characters of the description the text is 56 long. An index past the end gives an
// empty text, as does any index into the empty output list.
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

// Follows an entry index to the device that gets opened. Mic reports no formats and so has no
// rows, but it keeps id 0; the six input rows all belong to Line with id 1. Entry index and device
// id therefore differ, and mixing them up would show.
TEST(DeviceFormatList, CreatesOpenedDevicesFromEntries) {
    qtevents::ensureApp();
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"Mic", 0, 1});
    driver.addDevice(WaveDirection::Input, {u"Line", kEveryFormat, 1});
    driver.addDevice(WaveDirection::Output, {u"Speaker", kEveryFormat, 2});
    const DeviceFormatList list(driver);
    ASSERT_EQ(list.inputCount(), 6u);

    // Row 3 of Line's mono rows is 22050 Hz at 16 bits, after the two 11025 Hz rows and 22050 Hz
    // at 8 bits.
    const auto in = list.createInputDevice(3);
    ASSERT_TRUE(in->isOpen());
    EXPECT_EQ(in->format(), platform::WaveFormat::pcm(1, 22050, 16));
    // The last of Speaker's twelve rows, stereo at 44100 Hz and 16 bits.
    const auto out = list.createOutputDevice(11);
    ASSERT_TRUE(out->isOpen());
    EXPECT_EQ(out->format(), platform::WaveFormat::pcm(2, 44100, 16));

    // Exactly one open for each created device: building the list opened none. The streams are
    // numbered in the order of opening, input first, and the check also guards the two lookups
    // below.
    ASSERT_EQ(driver.openCount(), 2u);
    EXPECT_EQ(driver.stream(0)->direction(), WaveDirection::Input);
    EXPECT_EQ(driver.stream(0)->deviceId(), 1u) << "the entry's device, not the entry index";
    EXPECT_EQ(driver.stream(0)->format(), in->format());
    EXPECT_EQ(driver.stream(1)->direction(), WaveDirection::Output);
    EXPECT_EQ(driver.stream(1)->deviceId(), 0u);
}

// The input list is empty, so 0 is already past its end; the output list has one row, so 1 is the
// first index beyond it. The caller still gets a device object in both cases, not open and with
// the fixed silent format, so it needs no null check.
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
    // The driver is not even asked to open anything for such an index.
    EXPECT_EQ(driver.openCount(), 0u);
}

} // namespace
