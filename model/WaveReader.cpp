#include "model/WaveReader.h"

#include "model/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<WaveReader> WaveReader::open(const std::filesystem::path& path,
                                             fileio::Error* error) {
    std::unique_ptr<WaveReader> reader(new WaveReader());
    reader->filePath = path;
    // Only a regular file is a take; a FIFO given a take's name does not hold the open.
    fileio::Error ignored;
    fileio::FileStatus status;
    reader->handle = fileio::openForReading(path, error != nullptr ? *error : ignored, &status);
    if (reader->handle < 0) {
        return nullptr;
    }
    reader->device = status.device;
    reader->inode = status.inode;
    // The whole header in one read: RIFF/WAVE at 0, the "fmt " chunk at 12, "data" at 36.
    uint8_t header[44];
    if (fileio::readAll(reader->handle, header, sizeof header, 0) != sizeof header ||
        !fileio::hasChars(header, "RIFF") || !fileio::hasChars(header + 8, "WAVE") ||
        !fileio::hasChars(header + 12, "fmt ") || !fileio::hasChars(header + 36, "data")) {
        return nullptr;
    }
    const uint8_t* fmt = header + 12;
    const uint16_t formatTag = fileio::getLe16(fmt + 8);
    const uint16_t channels = fileio::getLe16(fmt + 10);
    const uint32_t sampleRate = fileio::getLe32(fmt + 12);
    const uint16_t bitsPerSample = fileio::getLe16(fmt + 22);
    if (formatTag != 1 || channels < 1 || channels > 2 || sampleRate < kLowestRate ||
        sampleRate > kHighestRate || bitsPerSample < 8 || bitsPerSample > 16) {
        return nullptr;
    }
    // The header's claim, but never more than the file holds: a header that claims more
    // (a copy cut short, a hostile file) would make the take as long as its claim, all silence.
    const uint64_t held = status.size > 44 ? status.size - 44 : 0;
    const auto dataSize =
        static_cast<uint32_t>(std::min<uint64_t>(fileio::getLe32(header + 40), held));
    reader->rate = sampleRate;
    reader->channelCount = channels;
    reader->sampleBytes = bitsPerSample / 8u;
    reader->frameCount = dataSize / (reader->channelCount * reader->sampleBytes);
    reader->offset = 44;
    return reader;
}

WaveReader::~WaveReader() {
    close();
}

uint32_t WaveReader::read(uint8_t* destination, uint32_t byteCount, uint32_t firstFrame) {
    if (handle < 0) {
        return 0;
    }
    const uint64_t position = static_cast<uint64_t>(offset) +
                              static_cast<uint64_t>(sampleBytes) * channelCount * firstFrame;
    return static_cast<uint32_t>(fileio::readAll(handle, destination, byteCount, position));
}

void WaveReader::close() {
    if (handle >= 0) {
        ::close(handle);
        handle = -1;
    }
    parked = false;
}

void WaveReader::discard() {
    if (handle >= 0 || parked) {
        close();
        ::unlink(filePath.c_str());
    }
}

void WaveReader::park() {
    if (handle >= 0) {
        close();
        parked = true;
    }
}

bool WaveReader::reopen() {
    if (handle >= 0) {
        return true;
    }
    if (!parked) {
        errno = EBADF; // closed for good
        return false;
    }
    fileio::FileStatus status;
    const int fd = fileio::openForReading(filePath, reopenError, &status);
    if (fd < 0) {
        errno = reopenError.code;
        return false;
    }
    if (status.device != device || status.inode != inode) {
        ::close(fd);
        // Another file: as if the take were gone.
        reopenError = fileio::Error::of(ENOENT, "opening " + filePath.native());
        errno = ENOENT;
        return false;
    }
    handle = fd;
    parked = false;
    return true;
}

std::unique_ptr<WaveReader> WaveReader::parkedCopy() const {
    std::unique_ptr<WaveReader> copy(new WaveReader());
    copy->filePath = filePath;
    copy->parked = true;
    copy->device = device;
    copy->inode = inode;
    copy->rate = rate;
    copy->channelCount = channelCount;
    copy->sampleBytes = sampleBytes;
    copy->frameCount = frameCount;
    copy->offset = offset;
    return copy;
}
