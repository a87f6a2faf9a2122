// Records from one wave-in device.
#pragma once

#include "device/AudioDevice.h"

class InputDevice : public AudioDevice {
public:
    // Opens the device; if that fails the device is silent (isOpen() is false).
    InputDevice(platform::WaveDriver& driver, uint32_t deviceId,
                const platform::WaveFormat& format);
    // A silent device in the format: opens nothing, never delivers a buffer.
    explicit InputDevice(const platform::WaveFormat& format);
};
