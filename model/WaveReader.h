// Reads the samples of one take. Accepts exactly the plain layout the writer produces:
// RIFF/WAVE, a 16-byte "fmt " chunk of mono PCM at 11025, 22050 or 44100 Hz, then "data".
#pragma once

#include "model/TimeTicks.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class WaveReader {
public:
    // Opens and checks the file. None for a missing, unreadable or unaccepted file, and for
    // anything but a regular file (a FIFO, a device, a folder).
    static std::unique_ptr<WaveReader> open(const std::filesystem::path& path);
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    // Reads up to byteCount bytes of samples from firstFrame on. Stops at the end of the file;
    // the bytes not read keep what the destination held. Returns the count read.
    uint32_t read(uint8_t* destination, uint32_t byteCount, uint32_t firstFrame);
    TimeTicks length() const { return TimeTicks::fromFrames(frameCount, rate); }
    uint32_t sampleRate() const { return rate; }
    uint32_t channels() const { return channelCount; }
    uint32_t bytesPerSample() const { return sampleBytes; }
    uint32_t frames() const { return frameCount; }
    uint32_t dataOffset() const { return offset; }
    const std::filesystem::path& path() const { return filePath; }

    void close();
    // Closes the file and deletes it from disk. A reader already closed deletes nothing.
    void discard();

private:
    WaveReader() = default;

    std::filesystem::path filePath;
    int handle = -1;
    uint32_t rate = 0;
    uint32_t channelCount = 0;
    uint32_t sampleBytes = 0;
    uint32_t frameCount = 0;
    uint32_t offset = 0;
};
