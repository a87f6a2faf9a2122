// A mixdown written through libsndfile: WAV 24-bit, FLAC 16- or 24-bit, Ogg Vorbis at quality
// 6. libsndfile writes through our own descriptor calls (its virtual I/O), so a short write
// keeps the system's error number (a full disk, a file size limit) for the message, and the
// next append or finish reports it. 24-bit files get the 16-bit mix shifted left by 8 bits. A
// file of no frames is a valid one of its format (FLAC's header and no audio frames).
#pragma once

#include "engine/export/ExportWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

struct SoundFileLibrary;

class SoundFileWriter : public ExportWriter {
public:
    static std::unique_ptr<SoundFileWriter>
    create(const Format& format, const fileio::NewFile& file, fileio::Error& error);
    // Closes the file if finish did not.
    ~SoundFileWriter() override;
    fileio::Error append(const AudioBuffer& block) override;
    fileio::Error finish() override;

    // The descriptor calls libsndfile makes, on the new file; public for the callbacks.
    struct Io {
        int fd = -1;
        int64_t position = 0;
        int64_t length = 0;
        int writeError = 0; // errno of the first short write; 0 while none (nothing is
                            // written after it)
    };

private:
    SoundFileWriter(const SoundFileLibrary& library, const Format& format,
                    const fileio::NewFile& file);
    fileio::Error failure(const std::string& action) const;

    const SoundFileLibrary* sf; // loaded by create
    Format format;
    std::filesystem::path path;
    Io io;
    void* sound = nullptr;    // SNDFILE*, open between create and finish
    bool anyWritten = false;  // a frame was appended
    std::vector<int> widened; // 24-bit files: samples << 16 for sf_write_int (a span's worth)
};
