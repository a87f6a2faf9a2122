/*
 * Picks the concrete writer for a mixdown's file from the format's kind.
 */
#include "engine/export/ExportWriter.h"

#include "engine/export/SoundFileWriter.h"
#include "engine/export/WaveExportWriter.h"

std::unique_ptr<ExportWriter>
ExportWriter::create(const Format& format, const fileio::NewFile& file, fileio::Error& error) {
    if (format.kind == ExportFormat::Wav) {
        return WaveExportWriter::create(format, file, error);
    }
    // Every kind but Wav ends up here, a newly added one included.
    return SoundFileWriter::create(format, file, error);
}
