// What a wave device reports about itself: its product name, the standard PCM formats it
// accepts (one bit per format, the system's WAVE_FORMAT_ flags) and its channel count.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The capability bits: rate (1 = 11025 Hz, 2 = 22050 Hz, 4 = 44100 Hz, 48 = 48000 Hz), M(ono)
// or S(tereo), 08 or 16 bits per sample. The 48000 Hz bits are the system's later additions,
// above the first twelve.
inline constexpr uint32_t kWaveFormat1M08 = 0x001;
inline constexpr uint32_t kWaveFormat1S08 = 0x002;
inline constexpr uint32_t kWaveFormat1M16 = 0x004;
inline constexpr uint32_t kWaveFormat1S16 = 0x008;
inline constexpr uint32_t kWaveFormat2M08 = 0x010;
inline constexpr uint32_t kWaveFormat2S08 = 0x020;
inline constexpr uint32_t kWaveFormat2M16 = 0x040;
inline constexpr uint32_t kWaveFormat2S16 = 0x080;
inline constexpr uint32_t kWaveFormat4M08 = 0x100;
inline constexpr uint32_t kWaveFormat4S08 = 0x200;
inline constexpr uint32_t kWaveFormat4M16 = 0x400;
inline constexpr uint32_t kWaveFormat4S16 = 0x800;
inline constexpr uint32_t kWaveFormat48M08 = 0x1000;
inline constexpr uint32_t kWaveFormat48S08 = 0x2000;
inline constexpr uint32_t kWaveFormat48M16 = 0x4000;
inline constexpr uint32_t kWaveFormat48S16 = 0x8000;

// The format each capability bit stands for.
struct StandardWaveFormat {
    uint32_t bit;
    uint32_t rate; // Hz
    uint16_t channels;
    uint16_t bits; // per sample
};

// Every standard format, by rate, mono before stereo, 8 before 16 bits. The device lists offer
// them in this order, except that the rows added later come after all the others
// (DeviceFormatList).
inline constexpr StandardWaveFormat kStandardWaveFormats[] = {
    {kWaveFormat1M08, 11025, 1, 8},  {kWaveFormat1M16, 11025, 1, 16},
    {kWaveFormat1S08, 11025, 2, 8},  {kWaveFormat1S16, 11025, 2, 16},
    {kWaveFormat2M08, 22050, 1, 8},  {kWaveFormat2M16, 22050, 1, 16},
    {kWaveFormat2S08, 22050, 2, 8},  {kWaveFormat2S16, 22050, 2, 16},
    {kWaveFormat4M08, 44100, 1, 8},  {kWaveFormat4M16, 44100, 1, 16},
    {kWaveFormat4S08, 44100, 2, 8},  {kWaveFormat4S16, 44100, 2, 16},
    {kWaveFormat48M08, 48000, 1, 8}, {kWaveFormat48M16, 48000, 1, 16},
    {kWaveFormat48S08, 48000, 2, 8}, {kWaveFormat48S16, 48000, 2, 16},
};

struct WaveCaps {
    static constexpr size_t kMaxNameLength = 31; // szPname holds 32 characters with its zero

    std::u16string name; // at most kMaxNameLength characters
    uint32_t formats = 0;
    uint16_t channels = 0; // 1 or 2
};

} // namespace platform
