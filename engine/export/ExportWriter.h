// Where a mixdown's blocks go: one file of the chosen format, opened on the new file beside the
// output that fileio::replaceAtomically renames over it once complete. The mixing loop hands
// each block over as it comes and knows nothing of the format. Used on one thread.
#pragma once

#include "engine/export/ExportFormat.h"
#include "model/FileIo.h"

#include <cstdint>
#include <memory>

class AudioBuffer;

class ExportWriter {
public:
    struct Format {
        ExportFormat kind = ExportFormat::Wav;
        uint32_t sampleRate = 44100;
        uint32_t channels = 1;
        uint32_t bytesPerSample = 2; // of the mix: 1 or 2 for Wav, 2 for the others
    };

    // The writer for the format, its header written into the new file; none, with the
    // reason in `error`, when that fails.
    static std::unique_ptr<ExportWriter> create(const Format& format, const fileio::NewFile& file,
                                                fileio::Error& error);
    virtual ~ExportWriter() = default;

    // Writes the block's frames: interleaved samples of the mix's width, channels and rate.
    virtual fileio::Error append(const AudioBuffer& block) = 0;
    // Completes the file (sizes, the encoder's last packets).
    virtual fileio::Error finish() = 0;
};
