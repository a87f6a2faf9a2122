/*
 * Passes each call on to a WaveWriter and turns its plain failure into a fileio::Error. errno is
 * cleared before each of those calls, so that a number found afterwards is not left over from an
 * older failure.
 */
#include "engine/export/WaveExportWriter.h"

#include <cerrno>

std::unique_ptr<WaveExportWriter>
WaveExportWriter::create(const Format& format, const fileio::NewFile& file, fileio::Error& error) {
    errno = 0;
    // The writer is given the path; file.fd is not used here.
    std::unique_ptr<WaveWriter> writer =
        WaveWriter::create(file.path, format.sampleRate, format.channels, format.bytesPerSample);
    if (!writer) {
        error = fileio::Error::of(errno, "writing the header of " + file.path.native());
        return nullptr;
    }
    return std::unique_ptr<WaveExportWriter>(new WaveExportWriter(std::move(writer)));
}

fileio::Error WaveExportWriter::append(const AudioBuffer& block) {
    errno = 0;
    if (!wave->append(block)) {
        // A write that stops short without an error number: the disk is full.
        return fileio::Error::of(errno != 0 ? errno : ENOSPC, "writing " + wave->path().native());
    }
    return {};
}

fileio::Error WaveExportWriter::finish() {
    errno = 0;
    if (!wave->finish()) {
        return fileio::Error::of(errno, "writing the sizes into " + wave->path().native());
    }
    return {};
}
