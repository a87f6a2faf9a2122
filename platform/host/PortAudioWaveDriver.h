// The host's wave services through PortAudio. Wave-in device i is the i-th PortAudio device
// with input channels, wave-out device i the i-th with output channels, in PortAudio's order.
#pragma once

#include "platform/host/WaveDriver.h"

#include <mutex>
#include <string>

namespace platform {

class PortAudioWaveDriver : public WaveDriver {
public:
    // The process's one driver. PortAudio is initialised by the first call that needs it, on
    // that call's thread, with the messages that ALSA and JACK print while probing kept off the
    // terminal; making the driver costs nothing.
    static PortAudioWaveDriver& instance();

    // False when PortAudio could not be initialised: then there are no devices.
    bool isAvailable();

    uint32_t deviceCount(WaveDirection direction) override;
    // Pa_GetDefaultInputDevice or Pa_GetDefaultOutputDevice, as a wave device.
    bool defaultDevice(WaveDirection direction, uint32_t& deviceId) override;
    // formats: a bit for every standard format that Pa_IsFormatSupported accepts;
    // channels: the device's maximum channel count for the direction, 2 when it is 2 or more.
    bool capabilities(WaveDirection direction, uint32_t deviceId, WaveCaps& caps) override;
    std::unique_ptr<WaveStream> open(WaveDirection direction, uint32_t deviceId,
                                     const WaveFormat& format, WaveClient* client) override;
    // PortAudio reads the host's devices once, when it is initialised, and tells nobody when one
    // is plugged in: only terminating and initialising it again shows the change. Terminating
    // closes every open stream, so that is done only while none is open; otherwise the list
    // stays as it was.
    void refreshDevices() override;

    // A PortAudio device name (UTF-8) as a product name: at most 31 UTF-16 characters,
    // never ending in half a surrogate pair.
    static std::u16string productName(const char* utf8);

private:
    PortAudioWaveDriver();
    ~PortAudioWaveDriver() override;

    // Initialises PortAudio on the first call, from whichever thread makes it.
    void initialiseOnce();
    // The PortAudio index of the wave device; -1 when there is none.
    int paDevice(WaveDirection direction, uint32_t deviceId);

    std::once_flag initialisation;
    bool initialised = false;
};

} // namespace platform
