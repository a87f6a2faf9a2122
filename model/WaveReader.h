// Reads the samples of one take. Accepts exactly the plain layout the writer produces:
// RIFF/WAVE, a 16-byte "fmt " chunk of PCM, mono or stereo, 8 or 16 bits, at any rate from
// 8000 to 192000 Hz, then "data".
#pragma once

#include "core/TimeTicks.h"
#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class WaveReader {
public:
    static constexpr uint32_t kLowestRate = 8000;
    static constexpr uint32_t kHighestRate = 192000;

    // Opens and checks the file. Its frames are those of the data size in its header, or of
    // the bytes the file holds after the header when that is less. None for a missing, unreadable
    // or unaccepted file, and for anything but a regular file (a FIFO, a device, a folder);
    // `error`, when given, then says why the file could not be opened (it has not failed when the
    // file opened but was not accepted).
    static std::unique_ptr<WaveReader> open(const std::filesystem::path& path,
                                            fileio::Error* error = nullptr);
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    // Reads up to byteCount bytes of samples from firstFrame on: one positioned read. Stops at
    // the end of the file; the bytes not read keep what the destination held. Returns the count
    // read; 0 while the file is not open.
    uint32_t read(uint8_t* destination, uint32_t byteCount, uint32_t firstFrame);
    TimeTicks length() const { return TimeTicks::fromFrames(frameCount, rate); }
    uint32_t sampleRate() const { return rate; }
    uint32_t channels() const { return channelCount; }
    uint32_t bytesPerSample() const { return sampleBytes; }
    uint32_t frames() const { return frameCount; }
    uint32_t dataOffset() const { return offset; }
    const std::filesystem::path& path() const { return filePath; }
    // The checked file's device and inode numbers.
    uint64_t fileDevice() const { return device; }
    uint64_t fileInode() const { return inode; }

    void close();
    // Closes the file and deletes it from disk. A reader already closed deletes nothing; a
    // parked one still deletes its file.
    void discard();

    // Closes the file for now, keeping what the check found, so that a song with more takes
    // than the system lets a process open can still hold them all. reopen opens it again.
    void park();
    // Opens a parked reader's file again: true when it is open. Only the file that was checked
    // is taken, the same one on the same device; another file since put at the path is not,
    // and a FIFO put there does not hold the open. False with errno set otherwise.
    bool reopen();
    // A reader of the same checked file with no descriptor yet, parked: it opens a descriptor of
    // its own at its first reopen, under the same check. For a render on another thread.
    std::unique_ptr<WaveReader> parkedCopy() const;
    // Why the last reopen failed; it has not failed after one that succeeded.
    const fileio::Error& reopenFailure() const { return reopenError; }
    bool isOpen() const { return handle >= 0; }

private:
    WaveReader() = default;

    std::filesystem::path filePath;
    int handle = -1;
    bool parked = false;
    fileio::Error reopenError;
    uint64_t device = 0; // of the checked file, for reopen
    uint64_t inode = 0;
    uint32_t rate = 0;
    uint32_t channelCount = 0;
    uint32_t sampleBytes = 0;
    uint32_t frameCount = 0;
    uint32_t offset = 0;
};
