// Reads an audio file of another program through libsndfile (WAV of every kind, FLAC, Ogg,
// AIFF, MP3 where the installed library reads it) as interleaved float frames in -1..1. The
// file is opened without waiting (a FIFO or a device at the path is refused) and must be a
// regular file. Plain: no Qt; one thread at a time.
#pragma once

#include "model/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct sf_private_tag;
struct SoundFileLibrary;

class AudioFileReader {
public:
    // Opens and checks the file; none, with why in `error`, when it cannot be read (the
    // system's cause, or libsndfile's words for a file it does not understand).
    static std::unique_ptr<AudioFileReader> open(const std::filesystem::path& path,
                                                 fileio::Error& error);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // What the header announces.
    uint64_t frames() const { return frameCount; }
    uint32_t channels() const { return channelCount; }
    uint32_t sampleRate() const { return rate; }
    // The header announces more audio than the file holds: the file was cut short. Known at
    // the open where the header gives the audio's size (WAV, AIFF, AU, W64, VOC) or the stream
    // ends before its end (Ogg); otherwise (FLAC) when a read ends early.
    bool isCutShort() const { return cutShort; }

    // Reads up to `count` frames into `out` (count × channels floats); the frames read, 0 at
    // the end. Stops early, with the cause in `error`, when the file fails to decode.
    size_t read(float* out, size_t count, fileio::Error& error);

private:
    AudioFileReader() = default;

    struct Closer {
        void operator()(sf_private_tag* file) const;
    };
    const SoundFileLibrary* sf = nullptr; // loaded by open
    std::unique_ptr<sf_private_tag, Closer> file;
    std::filesystem::path filePath;
    uint64_t frameCount = 0;
    uint32_t channelCount = 0;
    uint32_t rate = 0;
    bool cutShort = false;
};
