// Which entries the stored settings choose in the lists as they are now: the default devices on
// a first run, devices found by name and format after the lists changed, a gone device giving way
// to the default one, and plain indices where no name was stored.
#include "device/DeviceChoice.h"
#include "platform/host/ScriptedWaveDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::WaveDirection;
using platform::WaveFormat;
using namespace platform;

namespace {

// Text of the row at `index`, or "(none)" when the index is negative or past the end. Cases can so
// state "no row chosen" as an expected text, and a stored index kept outside the list is never
// used to read from it.
std::u16string textAt(const std::vector<DeviceFormat>& entries, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[index].text
                                                                     : u"(none)";
}

std::string utf8(const std::u16string& s) {
    return std::string(s.begin(), s.end()); // the texts here are ASCII
}

// Each case offers the same devices for input and output and chooses with no settings stored. The
// cases fix the order of the rules: the default device first if it has rows, then the rate nearest
// 44100 Hz, and only then channels and width. So a device with 44100 Hz stereo and 22050 Hz mono
// gives the stereo row even for input, where mono is wanted.
TEST(DeviceChoice, AFirstRunPreselectsTheDefaultDevicesMonoInStereoOut44100Hz16Bit) {
    struct Case {
        const char* what;
        std::vector<WaveCaps> devices;
        // Signed and wider than the driver's 32-bit id, so that -1 cannot be mistaken for a
        // device.
        int64_t defaultDevice; // -1: the host names none
        std::u16string input;  // the entry preselected in each list
        std::u16string output;
    };
    const uint32_t every =
        0xFFF | kWaveFormat48M08 | kWaveFormat48M16 | kWaveFormat48S08 | kWaveFormat48S16;
    // Nearness is a distance in Hz: 48000 is 3900 away from 44100 and 22050 is 22050 away, so
    // 48000 wins. In "the rate before the width" 44100 Hz at 8 bits beats 22050 Hz at 16 bits. The
    // "Mono" device reports stereo flags too, but its single channel leaves it only mono rows, so
    // the output falls back to mono.
    const Case cases[] = {
        {"the default device, not row 0",
         {{u"First", every, 2}, {u"Default", every, 2}},
         1,
         u"Default (mono, 44100Hz, 16 bits)",
         u"Default (stereo, 44100Hz, 16 bits)"},
        {"a mono device: mono out",
         {{u"Other", every, 2}, {u"Mono", 0xFFF, 1}},
         1,
         u"Mono (mono, 44100Hz, 16 bits)",
         u"Mono (mono, 44100Hz, 16 bits)"},
        {"a stereo-only device: stereo in",
         {{u"Stereo", kWaveFormat4S16 | kWaveFormat2M16, 2}},
         0,
         u"Stereo (stereo, 44100Hz, 16 bits)",
         u"Stereo (stereo, 44100Hz, 16 bits)"},
        {"only 48000 Hz",
         {{u"Pro", kWaveFormat48M16 | kWaveFormat48S16, 2}},
         0,
         u"Pro (mono, 48000Hz, 16 bits)",
         u"Pro (stereo, 48000Hz, 16 bits)"},
        {"48000 Hz is nearer than 22050 Hz",
         {{u"Dev", kWaveFormat2M16 | kWaveFormat2S16 | kWaveFormat48M16 | kWaveFormat48S16, 2}},
         0,
         u"Dev (mono, 48000Hz, 16 bits)",
         u"Dev (stereo, 48000Hz, 16 bits)"},
        {"the rate before the width",
         {{u"Dev", kWaveFormat4M08 | kWaveFormat2M16, 1}},
         0,
         u"Dev (mono, 44100Hz, 8 bits)",
         u"Dev (mono, 44100Hz, 8 bits)"},
        {"no default named: the nearest entry of any device",
         {{u"Low", kWaveFormat1M08, 1}, {u"Good", every, 2}},
         -1,
         u"Good (mono, 44100Hz, 16 bits)",
         u"Good (stereo, 44100Hz, 16 bits)"},
        {"a default device without entries: the nearest of any device",
         {{u"Good", kWaveFormat4M16, 1}, {u"Empty", 0, 2}},
         1,
         u"Good (mono, 44100Hz, 16 bits)",
         u"Good (mono, 44100Hz, 16 bits)"},
        {"no devices", {}, -1, u"(none)", u"(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWaveDriver driver;
        // Added in the same order to both directions, so a device has one id in both and
        // `defaultDevice` serves for either.
        for (const WaveCaps& caps : c.devices) {
            driver.addDevice(WaveDirection::Input, caps);
            driver.addDevice(WaveDirection::Output, caps);
        }
        // With -1 the driver is left without a default; the cast would otherwise turn it into a
        // huge device id.
        if (c.defaultDevice >= 0) {
            driver.setDefaultDevice(WaveDirection::Input, static_cast<uint32_t>(c.defaultDevice));
            driver.setDefaultDevice(WaveDirection::Output, static_cast<uint32_t>(c.defaultDevice));
        }
        const DeviceFormatList list(driver);
        const DeviceChoice choice = chooseDevices(list, StoredSettings{});
        EXPECT_EQ(utf8(textAt(list.inputs(), choice.inputIndex)), utf8(c.input));
        EXPECT_EQ(utf8(textAt(list.outputs(), choice.outputIndex)), utf8(c.output));
        // No name was stored, so none can be reported missing, not even when the lists are empty.
        EXPECT_TRUE(choice.missingInput.empty());
        EXPECT_TRUE(choice.missingOutput.empty());
    }
}

// Stored settings naming `input` and `output` at the given (old) indices.
StoredSettings storedByName(int32_t inputIndex, StoredDevice input, int32_t outputIndex,
                            StoredDevice output) {
    StoredSettings s;
    // Marks the settings as really stored, unlike the default-made ones of a first run.
    s.present = true;
    s.inputIndex = inputIndex;
    s.outputIndex = outputIndex;
    s.input = std::move(input);
    s.output = std::move(output);
    return s;
}

TEST(DeviceChoice, StoredDevicesAreFoundByNameAndFormatWhereverTheyAreListedNow) {
    // Stored when the list was: Mic (0..1), Line (2..3); Speaker (0..), USB out. Now a USB mic
    // came before them and the outputs changed order.
    ScriptedWaveDriver driver;
    // Rows at 48000 Hz and stereo input rows are listed after all others. The inputs are therefore
    // 0 USB mic, 1 and 2 Mic (22050, 44100), 3 Line mono, 4 USB mic 48000, 5 Line stereo; the
    // outputs are 0 Speaker mono, 1 Speaker stereo, 2 USB out.
    driver.addDevice(WaveDirection::Input, {u"USB mic", kWaveFormat4M16 | kWaveFormat48M16, 1});
    driver.addDevice(WaveDirection::Input, {u"Mic", kWaveFormat2M16 | kWaveFormat4M16, 1});
    driver.addDevice(WaveDirection::Input, {u"Line", kWaveFormat4M16 | kWaveFormat4S16, 2});
    driver.addDevice(WaveDirection::Output, {u"USB out", kWaveFormat48S16, 2});
    driver.addDevice(WaveDirection::Output, {u"Speaker", kWaveFormat4M16 | kWaveFormat4S16, 2});
    const DeviceFormatList list(driver);

    struct Case {
        const char* what;
        StoredSettings stored;
        std::u16string input, output;
        std::u16string missingInput, missingOutput;
    };
    // The name decides before the index: Mic stored at 1 is now row 2, and Line stereo stored at 9
    // is row 5. A device still present but without the stored format keeps the choice, so Mic at
    // 11025 Hz gives its 22050 Hz row, and nothing is reported missing. With no default device
    // named here, a gone device gives way to the nearest row of any device, the first one on a
    // tie. Without names the index alone counts: input 3 is Line mono.
    const Case cases[] = {
        {"found at new places",
         storedByName(1, {u"Mic", WaveFormat::pcm(1, 44100, 16)}, 1,
                      {u"Speaker", WaveFormat::pcm(2, 44100, 16)}),
         u"Mic (mono, 44100Hz, 16 bits)", u"Speaker (stereo, 44100Hz, 16 bits)", u"", u""},
        {"later rows found too",
         storedByName(9, {u"Line", WaveFormat::pcm(2, 44100, 16)}, 0,
                      {u"USB out", WaveFormat::pcm(2, 48000, 16)}),
         u"Line (stereo, 44100Hz, 16 bits)", u"USB out (stereo, 48000Hz, 16 bits)", u"", u""},
        {"the device without that format: its nearest entry",
         storedByName(0, {u"Mic", WaveFormat::pcm(1, 11025, 8)}, 0,
                      {u"Speaker", WaveFormat::pcm(2, 48000, 16)}),
         u"Mic (mono, 22050Hz, 16 bits)", u"Speaker (stereo, 44100Hz, 16 bits)", u"", u""},
        {"gone: the defaults, and the names",
         storedByName(1, {u"Headset mic", WaveFormat::pcm(1, 44100, 16)}, 1,
                      {u"Headset", WaveFormat::pcm(2, 44100, 16)}),
         u"USB mic (mono, 44100Hz, 16 bits)", u"Speaker (stereo, 44100Hz, 16 bits)", u"Headset mic",
         u"Headset"},
        {"no names stored: the indices, as an older version stored them",
         storedByName(3, {}, 1, {}), u"Line (mono, 44100Hz, 16 bits)",
         u"Speaker (stereo, 44100Hz, 16 bits)", u"", u""},
        {"no names, indices outside the lists: kept as they are", storedByName(40, {}, -1, {}),
         u"(none)", u"(none)", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceChoice choice = chooseDevices(list, c.stored);
        EXPECT_EQ(utf8(textAt(list.inputs(), choice.inputIndex)), utf8(c.input));
        EXPECT_EQ(utf8(textAt(list.outputs(), choice.outputIndex)), utf8(c.output));
        // Filled only when a stored name is in the list no more; a changed format or place leaves
        // it empty.
        EXPECT_EQ(utf8(choice.missingInput), utf8(c.missingInput));
        EXPECT_EQ(utf8(choice.missingOutput), utf8(c.missingOutput));
    }
}

// Both rows have the same name, format and text, so only the index can tell them apart. It is used
// when it points at a matching row; 7 is outside the two rows, so the first match is taken. The
// indices are compared directly because the texts would not show a wrong pick.
TEST(DeviceChoice, OfTwoDevicesWithOneNameTheStoredIndexSaysWhich) {
    ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"USB", kWaveFormat4M16, 1});
    driver.addDevice(WaveDirection::Input, {u"USB", kWaveFormat4M16, 1});
    const DeviceFormatList list(driver);
    const StoredDevice usb{u"USB", WaveFormat::pcm(1, 44100, 16)};
    EXPECT_EQ(chooseDevices(list, storedByName(1, usb, 0, {})).inputIndex, 1);
    EXPECT_EQ(chooseDevices(list, storedByName(0, usb, 0, {})).inputIndex, 0);
    EXPECT_EQ(chooseDevices(list, storedByName(7, usb, 0, {})).inputIndex, 0) << "the first";
}

} // namespace
