#include "model/WaveReader.h"

#include "model/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<WaveReader> WaveReader::open(const std::filesystem::path& path,
                                             fileio::Error* error) {
    std::unique_ptr<WaveReader> reader(new WaveReader());
    reader->filePath = path;
    // Only a regular file is a take; a FIFO given a take's name does not hold the open.
    fileio::Error ignored;
    reader->handle = fileio::openForReading(path, error != nullptr ? *error : ignored);
    if (reader->handle < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(reader->handle, &info) != 0) {
        return nullptr;
    }
    reader->device = static_cast<uint64_t>(info.st_dev);
    reader->inode = static_cast<uint64_t>(info.st_ino);
    uint8_t riff[12];
    if (fileio::readAll(reader->handle, riff, 12, 0) != 12 || !fileio::hasChars(riff, "RIFF") ||
        !fileio::hasChars(riff + 8, "WAVE")) {
        return nullptr;
    }
    uint8_t fmt[24];
    if (fileio::readAll(reader->handle, fmt, 24, 12) != 24 || !fileio::hasChars(fmt, "fmt ")) {
        return nullptr;
    }
    const uint16_t formatTag = fileio::getLe16(fmt + 8);
    const uint16_t channels = fileio::getLe16(fmt + 10);
    const uint32_t sampleRate = fileio::getLe32(fmt + 12);
    const uint16_t bitsPerSample = fileio::getLe16(fmt + 22);
    if (formatTag != 1 || channels < 1 || channels > 2 || sampleRate < kLowestRate ||
        sampleRate > kHighestRate || bitsPerSample < 8 || bitsPerSample > 16) {
        return nullptr;
    }
    uint8_t data[8];
    if (fileio::readAll(reader->handle, data, 8, 36) != 8 || !fileio::hasChars(data, "data")) {
        return nullptr;
    }
    // The header's claim, but never more than the file holds: a header that claims more
    // (a copy cut short, a hostile file) would make the take as long as its claim, all silence.
    const uint64_t held = static_cast<uint64_t>(info.st_size) > 44 ? info.st_size - 44 : 0;
    const auto dataSize =
        static_cast<uint32_t>(std::min<uint64_t>(fileio::getLe32(data + 4), held));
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
    const int fd = fileio::openForReading(filePath, reopenError);
    if (fd < 0) {
        errno = reopenError.code;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_dev) != device ||
        static_cast<uint64_t>(info.st_ino) != inode) {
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
