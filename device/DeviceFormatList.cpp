/*
 * Turns what a wave driver reports about its devices into two flat lists, one entry for each
 * device and standard format that fit together, and opens devices from those entries. Construction
 * and rescan fill both lists through addEntries, so a position names the same entry only until the
 * next rescan. The text getters and the create methods check the index themselves and fall back to
 * an empty text or a silent device, so a caller may pass a position that is out of range.
 */
#include "device/DeviceFormatList.h"

#include "platform/PortAudioWaveDriver.h"

#include <string>

namespace {

// "(mono, 22050Hz, 16 bits)"
std::u16string description(const platform::StandardWaveFormat& row) {
    const std::string text = std::string(row.channels == 1 ? "(mono, " : "(stereo, ") +
                             std::to_string(row.rate) + "Hz, " + std::to_string(row.bits) +
                             " bits)";
    // Widening char by char is right only while the text is plain ASCII, as it is here.
    return std::u16string(text.begin(), text.end());
}

void addEntries(platform::WaveDriver& driver, platform::WaveDirection direction,
                std::vector<DeviceFormat>& out) {
    // The count is asked again before each device, as devices may come and go meanwhile.
    for (uint32_t id = 0; id < driver.deviceCount(direction); ++id) {
        platform::WaveCaps caps;
        if (!driver.capabilities(direction, id, caps)) {
            // The id of a skipped device stays used up, so later entries keep the number the
            // driver knows them by.
            continue;
        }
        const std::u16string name = caps.name.substr(0, platform::WaveCaps::kMaxNameLength);
        // In table order; input devices are offered the mono formats only, so recording is
        // always mono.
        for (const platform::StandardWaveFormat& row : platform::kStandardWaveFormats) {
            if ((caps.formats & row.bit) == 0) {
                continue;
            }
            // A stereo row needs an output that reports exactly two channels. With both the mono
            // and the stereo row of one rate and depth supported, such an output gets two entries,
            // an input one.
            if (row.channels == 2 &&
                (direction == platform::WaveDirection::Input || caps.channels != 2)) {
                continue;
            }
            DeviceFormat entry;
            entry.deviceId = id;
            entry.text = name + u" " + description(row);
            entry.format = platform::WaveFormat::pcm(row.channels, row.rate, row.bits);
            out.push_back(std::move(entry));
        }
    }
}

// Lives as long as the program, so the getters can return a reference to it for an index outside
// the list.
const std::u16string kNoText;

} // namespace

DeviceFormatList::DeviceFormatList()
    : DeviceFormatList(platform::PortAudioWaveDriver::instance()) {}

DeviceFormatList::DeviceFormatList(platform::WaveDriver& d) : driver(&d) {
    addEntries(*driver, platform::WaveDirection::Input, inputFormats);
    addEntries(*driver, platform::WaveDirection::Output, outputFormats);
}

void DeviceFormatList::rescan() {
    // Has to come before the lists are filled, as addEntries reads counts and capabilities from
    // the driver.
    driver->refreshDevices();
    inputFormats.clear();
    outputFormats.clear();
    addEntries(*driver, platform::WaveDirection::Input, inputFormats);
    addEntries(*driver, platform::WaveDirection::Output, outputFormats);
}

const std::u16string& DeviceFormatList::inputText(uint32_t index) const {
    return index < inputFormats.size() ? inputFormats[index].text : kNoText;
}

const std::u16string& DeviceFormatList::outputText(uint32_t index) const {
    return index < outputFormats.size() ? outputFormats[index].text : kNoText;
}

std::unique_ptr<InputDevice> DeviceFormatList::createInputDevice(uint32_t index) const {
    // Index 0 ends here too when the list is empty.
    if (index >= inputFormats.size()) {
        return std::make_unique<InputDevice>(kSilentFormat);
    }
    const DeviceFormat& entry = inputFormats[index];
    return std::make_unique<InputDevice>(*driver, entry.deviceId, entry.format);
}

std::unique_ptr<OutputDevice> DeviceFormatList::createOutputDevice(uint32_t index) const {
    if (index >= outputFormats.size()) {
        return std::make_unique<OutputDevice>(kSilentFormat);
    }
    const DeviceFormat& entry = outputFormats[index];
    return std::make_unique<OutputDevice>(*driver, entry.deviceId, entry.format);
}
