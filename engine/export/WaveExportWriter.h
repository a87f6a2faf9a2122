// A mixdown written as a plain 44-byte-header PCM WAV file at the mix's own width, through the
// take writer: the same bytes as a take of that format would hold.
#pragma once

#include "engine/export/ExportWriter.h"
#include "model/WaveWriter.h"

#include <filesystem>
#include <memory>

class WaveExportWriter : public ExportWriter {
public:
    static std::unique_ptr<WaveExportWriter>
    create(const Format& format, const fileio::NewFile& file, fileio::Error& error);
    fileio::Error append(const AudioBuffer& block) override;
    fileio::Error finish() override;

private:
    explicit WaveExportWriter(std::unique_ptr<WaveWriter> writer) : wave(std::move(writer)) {}

    std::unique_ptr<WaveWriter> wave;
};
