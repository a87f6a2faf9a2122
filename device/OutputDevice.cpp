/*
 * Both constructors fix the direction to output; the silent one passes a null driver, so no device
 * is opened.
 */
#include "device/OutputDevice.h"

OutputDevice::OutputDevice(platform::WaveDriver& driver, uint32_t deviceId,
                           const platform::WaveFormat& format)
    : AudioDevice(platform::WaveDirection::Output, &driver, deviceId, format) {}

OutputDevice::OutputDevice(const platform::WaveFormat& format)
    : AudioDevice(platform::WaveDirection::Output, nullptr, 0, format) {}
