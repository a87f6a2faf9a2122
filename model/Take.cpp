/*
 * Keeps one checked WAV reader and, when a copy at another rate has been made, a second reader
 * over that copy, and sends each read to the one that matches the rate asked for. Both readers are
 * parked after their check; openForRead and openForReadAt open them just before use, through the
 * joined set or, with none, directly. The set works on the readers themselves, so a reader is
 * removed from it before being replaced or destroyed. The conversion calls move a single state and
 * rate, so one copy at most exists at a time.
 */
#include "model/Take.h"

#include "model/OpenTakes.h"
#include "model/WaveReader.h"

#include <cerrno>

std::shared_ptr<Take> Take::open(const std::filesystem::path& path) {
    std::shared_ptr<Take> take(new Take(path));
    fileio::Error error;
    take->reader = WaveReader::open(path, &error);
    // ENOENT is left out, so a missing file gives a silent take with no failure to report.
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

// Runs before the members are destroyed, so the set lets go of both readers while they still
// exist.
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

// Everything that can refuse comes before the first member is changed, which is what leaves the
// take intact on false. The converted copy stays, since rate, channels, width and frame count are
// unchanged.
bool Take::moveTo(const std::filesystem::path& path) {
    if (!reader) {
        filePath = path;
        return true;
    }
    std::unique_ptr<WaveReader> copy = WaveReader::open(path);
    if (!copy || copy->sampleRate() != reader->sampleRate() ||
        copy->channels() != reader->channels() ||
        copy->bytesPerSample() != reader->bytesPerSample() || copy->frames() != reader->frames()) {
        return false;
    }
    copy->park();
    // The old reader leaves the set before the assignment below destroys it; the new one starts
    // without a slot.
    if (openSet != nullptr) {
        openSet->remove(*reader, openSlot);
        openSlot = UINT32_MAX;
    }
    reader = std::move(copy);
    filePath = path;
    fileDevice = reader->fileDevice();
    fileInode = reader->fileInode();
    failure = {};
    return true;
}

// Both readers are parked on joining, so neither holds a file open that the new set did not open
// itself.
void Take::joinOpenTakes(OpenTakes* takes) {
    leaveOpenTakes();
    openSet = takes;
    if (reader) {
        reader->park();
    }
    if (converted) {
        converted->park();
    }
}

void Take::leaveOpenTakes() {
    if (openSet != nullptr) {
        if (reader) {
            openSet->remove(*reader, openSlot);
        }
        if (converted) {
            openSet->remove(*converted, convertedSlot);
        }
    }
    openSet = nullptr;
    openSlot = UINT32_MAX;
    convertedSlot = UINT32_MAX;
}

bool Take::openForRead() {
    if (!reader) {
        return false;
    }
    if (openSet != nullptr ? openSet->use(*reader, openSlot) : reader->reopen()) {
        return true;
    }
    // A later successful open does not clear the failure; only moveTo to a matching file does.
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

bool Take::isHeardAt(uint32_t rate) const {
    if (!reader) {
        return false;
    }
    return rate == reader->sampleRate() ||
           (conversion == Conversion::Ready && conversionRate == rate && converted);
}

uint32_t Take::bytesPerSampleAt(uint32_t rate) const {
    if (!reader) {
        return 0;
    }
    // Answers 2 for any other rate, even while no copy is ready.
    return rate == reader->sampleRate() ? reader->bytesPerSample() : 2;
}

uint64_t Take::framesAt(uint32_t rate, uint64_t takeFrame) const {
    // The test for rate 0 guards the division below.
    if (!reader || rate == reader->sampleRate() || reader->sampleRate() == 0) {
        return takeFrame;
    }
    const uint64_t own = reader->sampleRate();
    // Adding half the divisor rounds to nearest: frame 100 at 44100 is 108.84 at 48000, and
    // (4800000 + 22050) / 44100 gives 109, where plain division would give 108.
    return (takeFrame * rate + own / 2) / own;
}

bool Take::openForReadAt(uint32_t rate) {
    if (!isHeardAt(rate)) {
        return false;
    }
    if (rate == reader->sampleRate()) {
        return openForRead();
    }
    // isHeardAt has ensured that the copy exists here. Failing to open it is not recorded in the
    // take's failure, which concerns its own file.
    return openSet != nullptr ? openSet->use(*converted, convertedSlot) : converted->reopen();
}

uint32_t Take::readAt(uint32_t rate, uint8_t* destination, uint32_t byteCount,
                      uint32_t firstFrame) {
    if (!openForReadAt(rate)) {
        return 0;
    }
    WaveReader& from = rate == reader->sampleRate() ? *reader : *converted;
    return from.read(destination, byteCount, firstFrame);
}

std::unique_ptr<WaveReader> Take::readerCopyAt(uint32_t rate) const {
    if (!isHeardAt(rate)) {
        return nullptr;
    }
    return (rate == reader->sampleRate() ? *reader : *converted).parkedCopy();
}

void Take::noteOpenFailure(const fileio::Error& error) {
    if (error.failed() && error.code != ENOENT) {
        failure = error;
    }
}

Take::Conversion Take::conversionAt(uint32_t rate) const {
    // The state belongs to one rate: with a copy ready at 48000, asking about 96000 gives None.
    return conversionRate == rate ? conversion : Conversion::None;
}

// Also the first step of conversionReady and conversionFailed, so every outcome begins with the
// former copy dropped and the new rate noted.
void Take::conversionStarted(uint32_t rate) {
    if (converted && openSet != nullptr) {
        openSet->remove(*converted, convertedSlot);
    }
    converted.reset();
    convertedSlot = UINT32_MAX;
    conversion = Conversion::Converting;
    conversionRate = rate;
}

bool Take::conversionReady(uint32_t rate, const std::filesystem::path& copy) {
    conversionStarted(rate);
    std::unique_ptr<WaveReader> opened = WaveReader::open(copy);
    if (!reader || !opened || opened->sampleRate() != rate ||
        opened->channels() != reader->channels() || opened->bytesPerSample() != 2) {
        conversion = Conversion::Failed;
        return false;
    }
    // Opened again when it is read, through the song's set like the take itself.
    opened->park();
    converted = std::move(opened);
    conversion = Conversion::Ready;
    return true;
}

void Take::conversionFailed(uint32_t rate) {
    conversionStarted(rate);
    conversion = Conversion::Failed;
}

void Take::conversionCancelled(uint32_t rate) {
    // A late cancel is ignored: once a conversion to 48000 has started, cancelling 44100 changes
    // nothing, nor does cancelling a copy that is already ready.
    if (conversion == Conversion::Converting && conversionRate == rate) {
        conversion = Conversion::None;
    }
}
