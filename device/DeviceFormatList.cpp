#include "device/DeviceFormatList.h"

#include "platform/PortAudioWaveDriver.h"

namespace {

struct Row {
    const char16_t* description;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint32_t bit;
    bool stereo;
};

// In the order entries are made for each device: by rate, mono before stereo, 8 before
// 16 bits. Input devices are offered the mono rows only, so recording is always mono.
constexpr Row kRows[] = {
    {u"(mono, 11025Hz, 8 bits)", 11025, 1, 8, platform::kWaveFormat1M08, false},
    {u"(mono, 11025Hz, 16 bits)", 11025, 1, 16, platform::kWaveFormat1M16, false},
    {u"(stereo, 11025Hz, 8 bits)", 11025, 2, 8, platform::kWaveFormat1S08, true},
    {u"(stereo, 11025Hz, 16 bits)", 11025, 2, 16, platform::kWaveFormat1S16, true},
    {u"(mono, 22050Hz, 8 bits)", 22050, 1, 8, platform::kWaveFormat2M08, false},
    {u"(mono, 22050Hz, 16 bits)", 22050, 1, 16, platform::kWaveFormat2M16, false},
    {u"(stereo, 22050Hz, 8 bits)", 22050, 2, 8, platform::kWaveFormat2S08, true},
    {u"(stereo, 22050Hz, 16 bits)", 22050, 2, 16, platform::kWaveFormat2S16, true},
    {u"(mono, 44100Hz, 8 bits)", 44100, 1, 8, platform::kWaveFormat4M08, false},
    {u"(mono, 44100Hz, 16 bits)", 44100, 1, 16, platform::kWaveFormat4M16, false},
    {u"(stereo, 44100Hz, 8 bits)", 44100, 2, 8, platform::kWaveFormat4S08, true},
    {u"(stereo, 44100Hz, 16 bits)", 44100, 2, 16, platform::kWaveFormat4S16, true},
};

void addEntries(platform::WaveDriver& driver, platform::WaveDirection direction,
                std::vector<DeviceFormat>& out) {
    // The count is asked again before each device, as devices may come and go meanwhile.
    for (uint32_t id = 0; id < driver.deviceCount(direction); ++id) {
        platform::WaveCaps caps;
        if (!driver.capabilities(direction, id, caps)) {
            continue;
        }
        const std::u16string name = caps.name.substr(0, platform::WaveCaps::kMaxNameLength);
        for (const Row& row : kRows) {
            if ((caps.formats & row.bit) == 0) {
                continue;
            }
            if (row.stereo && (direction == platform::WaveDirection::Input || caps.channels != 2)) {
                continue;
            }
            DeviceFormat entry;
            entry.deviceId = id;
            entry.text = name + u" " + row.description;
            entry.format = platform::WaveFormat::pcm(row.channels, row.rate, row.bits);
            out.push_back(std::move(entry));
        }
    }
}

const std::u16string kNoText;

} // namespace

DeviceFormatList::DeviceFormatList()
    : DeviceFormatList(platform::PortAudioWaveDriver::instance()) {}

DeviceFormatList::DeviceFormatList(platform::WaveDriver& d) : driver(&d) {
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
