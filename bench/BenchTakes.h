// The takes the render benchmarks mix: take t holds a ramp of its own, (i × (t + 1)) mod 800 at
// frame i of every second, mono 16-bit, well inside the 16-bit range, so that every track
// differs and no sum clips.
#pragma once

#include "audio/AudioBuffer.h"
#include "model/WaveWriter.h"

#include <cstdint>
#include <filesystem>

// Writes take t of `seconds` at `rate` to `path`; false when it cannot be written.
inline bool writeBenchTake(const std::filesystem::path& path, int t, uint32_t rate,
                           uint32_t seconds) {
    AudioBuffer second(rate, 1, static_cast<int32_t>(rate), 2);
    for (uint32_t i = 0; i < rate; ++i) {
        const auto v = static_cast<uint16_t>(static_cast<int16_t>((i * (t + 1)) % 800));
        second.data()[2 * i] = static_cast<uint8_t>(v & 0xFF);
        second.data()[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    auto writer = WaveWriter::create(path, rate, 1, 2);
    bool ok = writer != nullptr;
    for (uint32_t s = 0; ok && s < seconds; ++s) {
        ok = writer->append(second);
    }
    return ok && writer->finish();
}
