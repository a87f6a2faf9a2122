/*
 * Both constructors fix the direction to input; the silent one passes a null driver, so nothing is
 * opened.
 */
#include "device/InputDevice.h"

InputDevice::InputDevice(platform::WaveDriver& driver, uint32_t deviceId,
                         const platform::WaveFormat& format)
    : AudioDevice(platform::WaveDirection::Input, &driver, deviceId, format) {}

InputDevice::InputDevice(const platform::WaveFormat& format)
    : AudioDevice(platform::WaveDirection::Input, nullptr, 0, format) {}
