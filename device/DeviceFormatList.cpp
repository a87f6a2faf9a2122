#include "device/DeviceFormatList.h"

#include "platform/host/PortAudioWaveDriver.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace {

// "(mono, 22050Hz, 16 bits)"
std::u16string description(const platform::StandardWaveFormat& row) {
    const std::string text = std::string(row.channels == 1 ? "(mono, " : "(stereo, ") +
                             std::to_string(row.rate) + "Hz, " + std::to_string(row.bits) +
                             " bits)";
    // Widening char by char is right only while the text is plain ASCII, as it is here.
    return std::u16string(text.begin(), text.end());
}

// The rows offered from the start: mono rows for input devices, mono rows and (with exactly two
// channels) stereo rows for output devices, at 11025, 22050 and 44100 Hz. Stored indices count
// these rows first.
bool isFirstRow(const platform::StandardWaveFormat& row, platform::WaveDirection direction,
                const platform::WaveCaps& caps) {
    if (row.rate == 48000) {
        return false;
    }
    return row.channels == 1 ||
           (direction == platform::WaveDirection::Output && caps.channels == 2);
}

// Every row offered now: the first rows, the 48000 Hz rows on the same terms, and stereo rows
// for input devices with two or more channels.
bool isOffered(const platform::StandardWaveFormat& row, platform::WaveDirection direction,
               const platform::WaveCaps& caps) {
    if ((caps.formats & row.bit) == 0) {
        return false;
    }
    if (row.channels == 1) {
        return true;
    }
    return direction == platform::WaveDirection::Input ? caps.channels >= 2 : caps.channels == 2;
}

void addEntries(platform::WaveDriver& driver, platform::WaveDirection direction,
                std::vector<DeviceFormat>& out) {
    struct Device {
        uint32_t id;
        platform::WaveCaps caps;
    };
    std::vector<Device> devices;
    // The count is asked again before each device, as devices may come and go meanwhile.
    for (uint32_t id = 0; id < driver.deviceCount(direction); ++id) {
        platform::WaveCaps caps;
        if (driver.capabilities(direction, id, caps)) {
            caps.name = caps.name.substr(0, platform::WaveCaps::kMaxNameLength);
            devices.push_back({id, std::move(caps)});
        }
    }
    // Every device's first rows, then every device's later rows, each device in table order:
    // an index stored before the later rows existed still names the same entry.
    for (const bool first : {true, false}) {
        for (const Device& device : devices) {
            for (const platform::StandardWaveFormat& row : platform::kStandardWaveFormats) {
                if (!isOffered(row, direction, device.caps) ||
                    isFirstRow(row, direction, device.caps) != first) {
                    continue;
                }
                DeviceFormat entry;
                entry.deviceId = device.id;
                entry.name = device.caps.name;
                entry.text = device.caps.name + u" " + description(row);
                entry.format = platform::WaveFormat::pcm(row.channels, row.rate, row.bits);
                out.push_back(std::move(entry));
            }
        }
    }
}

// The entry of `entries` nearest to `wanted`: the closest rate, then the closest width, then the
// same channel count; among equals the first. Entries of device `deviceId` only, when it is one
// (not -1) and has any. -1 for an empty list.
int32_t nearestEntry(const std::vector<DeviceFormat>& entries, int64_t deviceId,
                     const platform::WaveFormat& wanted) {
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [&](const DeviceFormat& e) { return e.deviceId == deviceId; });
    auto distance = [&](const platform::WaveFormat& f) {
        const auto apart = [](int64_t a, int64_t b) { return a > b ? a - b : b - a; };
        return std::tuple(apart(f.samplesPerSec, wanted.samplesPerSec),
                          apart(f.bitsPerSample, wanted.bitsPerSample),
                          apart(f.channels, wanted.channels));
    };
    int32_t best = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (listed && entries[i].deviceId != deviceId) {
            continue;
        }
        if (best < 0 || distance(entries[i].format) < distance(entries[best].format)) {
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

int64_t defaultOf(platform::WaveDriver& driver, platform::WaveDirection direction) {
    uint32_t id = 0;
    return driver.defaultDevice(direction, id) ? int64_t{id} : -1;
}

// Lives as long as the program, so the getters can return a reference to it for an index outside
// the list.
const std::u16string kNoText;

} // namespace

DeviceFormatList::DeviceFormatList()
    : DeviceFormatList(platform::PortAudioWaveDriver::instance()) {}

DeviceFormatList::DeviceFormatList(platform::WaveDriver& d) : driver(&d) {
    scan();
}

void DeviceFormatList::rescan() {
    driver->refreshDevices();
    inputFormats.clear();
    outputFormats.clear();
    scan();
}

void DeviceFormatList::scan() {
    addEntries(*driver, platform::WaveDirection::Input, inputFormats);
    addEntries(*driver, platform::WaveDirection::Output, outputFormats);
    defaultInput = defaultOf(*driver, platform::WaveDirection::Input);
    defaultOutput = defaultOf(*driver, platform::WaveDirection::Output);
}

int32_t DeviceFormatList::defaultInputIndex() const {
    return nearestEntry(inputFormats, defaultInput, kDefaultInputFormat);
}

int32_t DeviceFormatList::defaultOutputIndex() const {
    return nearestEntry(outputFormats, defaultOutput, kDefaultOutputFormat);
}

int32_t DeviceFormatList::inputIndexOf(const std::u16string& name,
                                       const platform::WaveFormat& format,
                                       int32_t preferred) const {
    return indexOf(inputFormats, name, format, preferred);
}

int32_t DeviceFormatList::outputIndexOf(const std::u16string& name,
                                        const platform::WaveFormat& format,
                                        int32_t preferred) const {
    return indexOf(outputFormats, name, format, preferred);
}

int32_t DeviceFormatList::indexOf(const std::vector<DeviceFormat>& entries,
                                  const std::u16string& name, const platform::WaveFormat& format,
                                  int32_t preferred) {
    auto matches = [&](const DeviceFormat& e) { return e.name == name && e.format == format; };
    if (preferred >= 0 && static_cast<size_t>(preferred) < entries.size() &&
        matches(entries[static_cast<size_t>(preferred)])) {
        return preferred;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (matches(entries[i])) {
            return static_cast<int32_t>(i);
        }
    }
    // The device is there without that format: its entry nearest to it.
    for (const DeviceFormat& e : entries) {
        if (e.name == name) {
            return nearestEntry(entries, e.deviceId, format);
        }
    }
    return -1;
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
