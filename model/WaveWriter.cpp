/*
 * Keeps a take's header in step with its samples. create writes the header with both sizes zero,
 * append adds data at endOffset and then rewrites the sizes, and finish rewrites them from the
 * size the system reports. Writes name their own file position, so going back to the header does
 * not disturb where the next append lands. Closing updates no sizes.
 */
#include "model/WaveWriter.h"

#include "audio/AudioBuffer.h"
#include "model/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<WaveWriter> WaveWriter::create(const std::filesystem::path& path,
                                               uint32_t sampleRate, uint32_t channels,
                                               uint32_t bytesPerSample) {
    std::unique_ptr<WaveWriter> writer(new WaveWriter());
    writer->filePath = path;
    writer->handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (writer->handle < 0) {
        return nullptr;
    }
    uint8_t header[44];
    // Bytes per frame: stereo at 2 bytes a sample gives 4, and so 176400 bytes per second at 44100
    // Hz.
    const uint32_t blockAlign = channels * bytesPerSample;
    fileio::putChars(header + 0, "RIFF");
    fileio::putLe32(header + 4, 0);
    fileio::putChars(header + 8, "WAVE");
    fileio::putChars(header + 12, "fmt ");
    fileio::putLe32(header + 16, 16);
    fileio::putLe16(header + 20, 1);
    fileio::putLe16(header + 22, static_cast<uint16_t>(channels));
    fileio::putLe32(header + 24, sampleRate);
    fileio::putLe32(header + 28, sampleRate * blockAlign);
    fileio::putLe16(header + 32, static_cast<uint16_t>(blockAlign));
    fileio::putLe16(header + 34, static_cast<uint16_t>(bytesPerSample * 8));
    fileio::putChars(header + 36, "data");
    fileio::putLe32(header + 40, 0);
    writer->endOffset = fileio::writeAll(writer->handle, header, sizeof header, 0);
    if (writer->endOffset != sizeof header) {
        // Not even the header fits (a full disk): leave no broken take behind.
        writer->close();
        ::unlink(path.c_str());
        return nullptr;
    }
    writer->rate = sampleRate;
    writer->channelCount = channels;
    writer->sampleBytes = bytesPerSample;
    return writer;
}

WaveWriter::~WaveWriter() {
    close();
}

bool WaveWriter::append(const AudioBuffer& buffer) {
    return append(buffer, buffer.sizeInBytes());
}

bool WaveWriter::append(const AudioBuffer& buffer, uint32_t bytes) {
    if (handle < 0) {
        return false;
    }
    const uint32_t size = std::min(bytes, buffer.sizeInBytes());
    const uint64_t written = fileio::writeAll(handle, buffer.data(), size, endOffset);
    // Advances by what was really written, even after a short write, so the sizes cover those
    // bytes and the next append continues right behind them.
    endOffset += written;
    const bool sizesOk = writeSizes(endOffset);
    return written == size && sizesOk;
}

bool WaveWriter::finish() {
    if (handle < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        return false;
    }
    return writeSizes(static_cast<uint64_t>(info.st_size));
}

// The RIFF size leaves out the file's first 8 bytes and the data size the whole header: a file of
// 1044 bytes gets 1036 and 1000. Anything shorter than the header is refused, since the
// subtractions would wrap.
bool WaveWriter::writeSizes(uint64_t fileSize) {
    if (fileSize < 44) {
        return false;
    }
    uint8_t field[4];
    fileio::putLe32(field, static_cast<uint32_t>(fileSize - 8));
    bool ok = fileio::writeAll(handle, field, 4, 4) == 4;
    fileio::putLe32(field, static_cast<uint32_t>(fileSize - 44));
    // `ok` is tested last so that the data size is still written when the first field failed.
    ok = fileio::writeAll(handle, field, 4, 40) == 4 && ok;
    return ok;
}

void WaveWriter::close() {
    if (handle >= 0) {
        ::close(handle);
        // Makes a second close, such as the destructor's, do nothing, and append and finish return
        // false from then on.
        handle = -1;
    }
}
