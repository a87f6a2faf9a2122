// The entries the user chooses from: for every wave-in device its mono formats and (with two or
// more channels) its stereo formats, for every wave-out device its mono and (with two channels)
// stereo formats, each an entry of its own. Built from the devices' reported capabilities. The
// rows at 11025, 22050 and 44100 Hz that were offered first (mono in, mono and stereo out) come
// first for every device, then the later rows (48000 Hz, stereo in) for every device, so that a
// stored position still names the same entry; an entry is also known by its device's name and
// its format. A plain value: copies share the driver, and no thread but the one using it
// touches either.
#pragma once

#include "device/DeviceFormat.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "platform/host/WaveDriver.h"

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

    // The entry a first run preselects: the host's default device in kDefaultInputFormat or
    // kDefaultOutputFormat, or where it cannot do that its entry nearest to it (closest rate,
    // then width, then channel count); where the host names no default device (or it has no
    // entry), the nearest entry of any device. -1 for an empty list.
    int32_t defaultInputIndex() const;
    int32_t defaultOutputIndex() const;
    // The entry of the device named `name` in `format`: `preferred` when that entry is one
    // (two devices may share a name), else the first such entry; where the device is listed
    // without that format, its entry nearest to it; -1 when no device has that name.
    int32_t inputIndexOf(const std::u16string& name, const platform::WaveFormat& format,
                         int32_t preferred = -1) const;
    int32_t outputIndexOf(const std::u16string& name, const platform::WaveFormat& format,
                          int32_t preferred = -1) const;

    // A new device opened with the entry's device and format; the caller owns it. For an
    // index at or beyond the count, a silent device (not open) in mono 44100 Hz 16-bit.
    std::unique_ptr<InputDevice> createInputDevice(uint32_t index) const;
    std::unique_ptr<OutputDevice> createOutputDevice(uint32_t index) const;

    // The format of the silent devices made where no entry exists.
    static constexpr platform::WaveFormat kSilentFormat = platform::WaveFormat::pcm(1, 44100, 16);
    // The formats a first run preselects.
    static constexpr platform::WaveFormat kDefaultInputFormat =
        platform::WaveFormat::pcm(1, 44100, 16);
    static constexpr platform::WaveFormat kDefaultOutputFormat =
        platform::WaveFormat::pcm(2, 44100, 16);

private:
    // Fills both lists and reads the default devices.
    void scan();
    static int32_t indexOf(const std::vector<DeviceFormat>& entries, const std::u16string& name,
                           const platform::WaveFormat& format, int32_t preferred);

    platform::WaveDriver* driver;
    std::vector<DeviceFormat> inputFormats;
    std::vector<DeviceFormat> outputFormats;
    int64_t defaultInput = -1; // the host's default devices; -1 where it names none
    int64_t defaultOutput = -1;
};
