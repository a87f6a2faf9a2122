// The kinds of file a mixdown is written as. The mix itself is 16-bit (or 8-bit for an 8-bit
// WAV); a 24-bit file holds it shifted left by 8 bits, so nothing is made up and nothing lost.
#pragma once

#include <cstdint>
#include <string_view>

enum class ExportFormat {
    Wav,       // PCM WAV at the mix's own width (8 or 16 bits), through the take writer
    Wav24,     // PCM WAV, 24-bit
    Flac16,    // FLAC, 16-bit
    Flac24,    // FLAC, 24-bit
    OggVorbis, // Ogg Vorbis at quality 6
};

// The file name extension, with its dot: ".wav", ".flac", ".ogg".
std::string_view extensionOf(ExportFormat format);
// Bytes per sample in the file: the mix's own for Wav; 2 or 3 for the others (Ogg Vorbis: 0,
// it has no fixed width).
uint32_t fileBytesPerSample(ExportFormat format, uint32_t mixBytesPerSample);
// True for the formats whose sizes are 32-bit header fields.
bool isWav(ExportFormat format);
