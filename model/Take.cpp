#include "model/Take.h"

#include "model/OpenTakes.h"
#include "model/WaveReader.h"

#include <cerrno>

std::shared_ptr<Take> Take::open(const std::filesystem::path& path) {
    std::shared_ptr<Take> take(new Take(path));
    fileio::Error error;
    take->reader = WaveReader::open(path, &error);
    if (error.failed() && error.code != ENOENT) {
        take->failure = error;
    }
    if (take->reader) {
        take->fileDevice = take->reader->fileDevice();
        take->fileInode = take->reader->fileInode();
        // Checked; opened again when it is read. A song loads with every take closed.
        take->reader->park();
    }
    return take;
}

Take::Take(std::filesystem::path path) : filePath(std::move(path)) {}

Take::~Take() {
    leaveOpenTakes();
}

uint32_t Take::frames() const {
    return reader ? reader->frames() : 0;
}

uint32_t Take::sampleRate() const {
    return reader ? reader->sampleRate() : 0;
}

uint32_t Take::channels() const {
    return reader ? reader->channels() : 0;
}

uint32_t Take::bytesPerSample() const {
    return reader ? reader->bytesPerSample() : 0;
}

TimeTicks Take::length() const {
    return durationOf(frames());
}

TimeTicks Take::durationOf(uint64_t frameCount) const {
    return reader ? TimeTicks::fromFrames(frameCount, reader->sampleRate()) : TimeTicks();
}

void Take::joinOpenTakes(OpenTakes* takes) {
    leaveOpenTakes();
    openSet = takes;
    if (reader) {
        reader->park();
    }
}

void Take::leaveOpenTakes() {
    if (reader && openSet != nullptr) {
        openSet->remove(*reader, openSlot);
    }
    openSet = nullptr;
    openSlot = UINT32_MAX;
}

bool Take::openForRead() {
    if (!reader) {
        return false;
    }
    if (openSet != nullptr ? openSet->use(*reader, openSlot) : reader->reopen()) {
        return true;
    }
    if (reader->reopenFailure().failed() && reader->reopenFailure().code != ENOENT) {
        failure = reader->reopenFailure();
    }
    return false;
}

uint32_t Take::read(uint8_t* destination, uint32_t byteCount, uint32_t firstFrame) {
    if (!reader || !openForRead()) {
        return 0;
    }
    return reader->read(destination, byteCount, firstFrame);
}
