// One entry of a device format list: a wave device together with one PCM format it supports.
#pragma once

#include "platform/host/WaveFormat.h"

#include <cstdint>
#include <string>

struct DeviceFormat {
    static constexpr size_t kTextLength = 64; // characters, the terminating zero included

    uint32_t deviceId = 0; // counted per direction, as the driver counts its devices
    std::u16string name;   // the device's product name, at most 31 characters
    // Product name, one space, the format's description, e.g.
    // "pulse (mono, 22050Hz, 16 bits)"; at most 58 characters.
    std::u16string text;
    platform::WaveFormat format;
};
