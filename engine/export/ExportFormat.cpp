/*
 * Maps each export format to its extension, sample width and WAV-ness; the widths feed the
 * export's check that a WAV's sizes fit 32 bits.
 */
#include "engine/export/ExportFormat.h"

std::string_view extensionOf(ExportFormat format) {
    switch (format) {
    case ExportFormat::Wav:
    case ExportFormat::Wav24:
        return ".wav";
    case ExportFormat::Flac16:
    case ExportFormat::Flac24:
        return ".flac";
    case ExportFormat::OggVorbis:
        return ".ogg";
    }
    return {};
}

uint32_t fileBytesPerSample(ExportFormat format, uint32_t mixBytesPerSample) {
    switch (format) {
    case ExportFormat::Wav:
        return mixBytesPerSample;
    case ExportFormat::Flac16:
        return 2;
    case ExportFormat::Wav24:
    case ExportFormat::Flac24:
        return 3;
    // No size can be worked out from 0, so callers ask isWav before they multiply by it.
    case ExportFormat::OggVorbis:
        return 0;
    }
    return 0;
}

bool isWav(ExportFormat format) {
    return format == ExportFormat::Wav || format == ExportFormat::Wav24;
}
