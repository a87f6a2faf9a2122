// Writes one take: a 44-byte PCM WAV header, then captured buffers exactly as they were held.
// The two size fields are brought up to date after every append, so a take that is never
// finished (a crash, a power loss) is still a valid file of everything appended so far.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

class AudioBuffer;

class WaveWriter {
public:
    // Creates (or empties) the file and writes the header. None if the file cannot be created.
    static std::unique_ptr<WaveWriter> create(const std::filesystem::path& path,
                                              uint32_t sampleRate, uint32_t channels,
                                              uint32_t bytesPerSample);
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Writes the buffer's bytes at the end of the file. False when not all of them were written
    // (a full disk); the header then describes what the file really holds.
    bool append(const AudioBuffer& buffer);
    // The same for the buffer's first `bytes` bytes (at most its size): what a device captured
    // before it failed.
    bool append(const AudioBuffer& buffer, uint32_t bytes);
    // Writes the final sizes from the file's real size.
    bool finish();
    void close();

    const std::filesystem::path& path() const { return filePath; }
    uint32_t sampleRate() const { return rate; }
    uint32_t channels() const { return channelCount; }
    uint32_t bytesPerSample() const { return sampleBytes; }

private:
    WaveWriter() = default;
    bool writeSizes(uint64_t fileSize);

    std::filesystem::path filePath;
    int handle = -1;
    uint32_t rate = 0;
    uint32_t channelCount = 0;
    uint32_t sampleBytes = 0;
    uint64_t endOffset = 0; // bytes in the file: header plus samples written
};
