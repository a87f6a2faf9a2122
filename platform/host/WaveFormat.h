// The PCM format a wave device is opened with: the fields of the system's WAVEFORMATEX, in its
// order. Only PCM is used (formatTag 1, cbSize 0).
#pragma once

#include <cstdint>

namespace platform {

struct WaveFormat {
    static constexpr uint16_t kPcm = 1; // WAVE_FORMAT_PCM

    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;

    // A PCM format with the derived fields filled in: blockAlign = channels × bits / 8,
    // avgBytesPerSec = rate × blockAlign.
    static constexpr WaveFormat pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
        WaveFormat f;
        f.formatTag = kPcm;
        f.channels = channels;
        f.samplesPerSec = rate;
        f.bitsPerSample = bits;
        f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
        f.avgBytesPerSec = rate * f.blockAlign;
        return f;
    }

    constexpr bool operator==(const WaveFormat&) const = default;
};

} // namespace platform
