// The host's wave services: the list of devices with their capabilities, and opening one.
#pragma once

#include "platform/host/WaveCaps.h"
#include "platform/host/WaveClient.h"
#include "platform/host/WaveFormat.h"
#include "platform/host/WaveStream.h"

#include <cstdint>
#include <memory>

namespace platform {

enum class WaveDirection { Input, Output };

class WaveDriver {
public:
    virtual ~WaveDriver() = default;

    // Devices are counted per direction from 0 (waveInGetNumDevs, waveOutGetNumDevs).
    virtual uint32_t deviceCount(WaveDirection direction) = 0;
    // False when the device's capabilities cannot be read.
    virtual bool capabilities(WaveDirection direction, uint32_t deviceId, WaveCaps& caps) = 0;
    // Opens the device in the format; done events go to `client` on the calling thread.
    // Null when the device cannot be opened.
    virtual std::unique_ptr<WaveStream> open(WaveDirection direction, uint32_t deviceId,
                                             const WaveFormat& format, WaveClient* client) = 0;
    // The device the host uses when none is chosen, in `deviceId`; false when the host names
    // none (or the driver cannot tell).
    virtual bool defaultDevice(WaveDirection /*direction*/, uint32_t& /*deviceId*/) {
        return false;
    }
    // Reads the host's list of devices anew where the host keeps a copy of its own, so that the
    // next counts and capabilities show devices plugged in or removed since. Nothing to do for a
    // driver whose list is always current.
    virtual void refreshDevices() {}
};

} // namespace platform
