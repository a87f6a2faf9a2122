#include "device/DeviceChoice.h"

namespace {

// The stored entry of one list: by name and format where a name is stored, else by index; a
// named device that is gone gives the default entry and its name in `missing`.
template <class Find>
int32_t choose(int32_t storedIndex, const StoredDevice& device, Find indexOf, int32_t defaultIndex,
               std::u16string& missing) {
    if (device.name.empty()) {
        return storedIndex;
    }
    const int32_t found = indexOf(device.name, device.format, storedIndex);
    if (found >= 0) {
        return found;
    }
    missing = device.name;
    return defaultIndex;
}

} // namespace

DeviceChoice chooseDevices(const DeviceFormatList& formats, const StoredSettings& stored) {
    DeviceChoice choice;
    if (!stored.present) {
        choice.inputIndex = formats.defaultInputIndex();
        choice.outputIndex = formats.defaultOutputIndex();
        return choice;
    }
    choice.inputIndex = choose(
        stored.inputIndex, stored.input,
        [&](const std::u16string& name, const platform::WaveFormat& format, int32_t preferred) {
            return formats.inputIndexOf(name, format, preferred);
        },
        formats.defaultInputIndex(), choice.missingInput);
    choice.outputIndex = choose(
        stored.outputIndex, stored.output,
        [&](const std::u16string& name, const platform::WaveFormat& format, int32_t preferred) {
            return formats.outputIndexOf(name, format, preferred);
        },
        formats.defaultOutputIndex(), choice.missingOutput);
    return choice;
}
