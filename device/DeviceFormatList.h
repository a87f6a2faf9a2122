// The entries the user chooses from: for every wave-in device its mono formats, for every
// wave-out device its mono and (with two channels) stereo formats, each an entry of its own.
// Built from the devices' reported capabilities; an entry is known by its position. A plain
// value: copies share the driver, and no thread but the one using it touches either.
#pragma once

#include "device/DeviceFormat.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "platform/WaveDriver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceFormatList {
public:
    // The host's devices (PortAudio).
    DeviceFormatList();
    // The devices of `driver`, which must outlive the list and the devices it creates.
    explicit DeviceFormatList(platform::WaveDriver& driver);

    uint32_t inputCount() const { return static_cast<uint32_t>(inputFormats.size()); }
    uint32_t outputCount() const { return static_cast<uint32_t>(outputFormats.size()); }
    // The entry's text; empty for an index at or beyond the count.
    const std::u16string& inputText(uint32_t index) const;
    const std::u16string& outputText(uint32_t index) const;
    const std::vector<DeviceFormat>& inputs() const { return inputFormats; }
    const std::vector<DeviceFormat>& outputs() const { return outputFormats; }

    // Builds both lists anew, after asking the driver to read the host's devices again
    // (WaveDriver::refreshDevices): entries of devices plugged in since are added in device
    // order, those of devices gone are dropped.
    void rescan();

    // A new device opened with the entry's device and format; the caller owns it. For an
    // index at or beyond the count, a silent device (not open) in mono 44100 Hz 16-bit.
    std::unique_ptr<InputDevice> createInputDevice(uint32_t index) const;
    std::unique_ptr<OutputDevice> createOutputDevice(uint32_t index) const;

    // The format of the silent devices made where no entry exists.
    static constexpr platform::WaveFormat kSilentFormat = platform::WaveFormat::pcm(1, 44100, 16);

private:
    platform::WaveDriver* driver;
    std::vector<DeviceFormat> inputFormats;
    std::vector<DeviceFormat> outputFormats;
};
