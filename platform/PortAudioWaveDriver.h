// The host's wave services through PortAudio. Wave-in device i is the i-th PortAudio device
// with input channels, wave-out device i the i-th with output channels, in PortAudio's order.
#pragma once

#include "platform/WaveDriver.h"

#include <string>

namespace platform {

class PortAudioWaveDriver : public WaveDriver {
public:
    // The process's one driver. PortAudio is initialised on the first call, with the messages
    // that ALSA and JACK print while probing kept off the terminal.
    static PortAudioWaveDriver& instance();

    // False when PortAudio could not be initialised: then there are no devices.
    bool isAvailable() const { return initialised; }

    uint32_t deviceCount(WaveDirection direction) override;
    // formats: a bit for every standard format that Pa_IsFormatSupported accepts;
    // channels: the device's maximum channel count for the direction, 2 when it is 2 or more.
    bool capabilities(WaveDirection direction, uint32_t deviceId, WaveCaps& caps) override;
    std::unique_ptr<WaveStream> open(WaveDirection direction, uint32_t deviceId,
                                     const WaveFormat& format, WaveClient* client) override;

    // A PortAudio device name (UTF-8) as a product name: at most 31 UTF-16 characters,
    // never ending in half a surrogate pair.
    static std::u16string productName(const char* utf8);

private:
    PortAudioWaveDriver();
    ~PortAudioWaveDriver() override;

    // The PortAudio index of the wave device; -1 when there is none.
    int paDevice(WaveDirection direction, uint32_t deviceId) const;

    bool initialised = false;
};

} // namespace platform
