// Plays through one wave-out device.
#pragma once

#include "device/AudioDevice.h"

class OutputDevice : public AudioDevice {
public:
    // Opens the device; if that fails the device is silent (isOpen() is false).
    OutputDevice(platform::WaveDriver& driver, uint32_t deviceId,
                 const platform::WaveFormat& format);
    // A silent device in the format: opens nothing, never delivers a buffer.
    explicit OutputDevice(const platform::WaveFormat& format);
};
