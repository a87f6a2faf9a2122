// One 16-bit sample in a buffer's bytes: little-endian as in a WAV file, at any alignment,
// whatever the host's byte order. What every loop over 16-bit samples reads and writes through;
// always inlined, so that the loops around it vectorise (also in the instruction-set variants
// of the mixing kernels).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

[[gnu::always_inline]] inline int16_t loadSample16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
}

[[gnu::always_inline]] inline void storeSample16(uint8_t* p, int16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        p[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
        p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
}
