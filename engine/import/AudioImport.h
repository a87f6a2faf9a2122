// Brings an audio file of another program into a song: its audio becomes a take file of ours
// (model/WaveWriter) in the format the song records in. More channels than the take's become
// mono by their average, or stereo by the first two; a mono file becomes both channels of a
// stereo take. Another rate is converted with libsoxr. Samples are rounded to the nearest value
// of the take's width, not dithered: a file already at the take's rate, channels and width
// comes in bit for bit, and the takes sound as the converted copies of takes do, which round
// too. Plain: no Qt; runs on whichever thread calls it (the import worker) and touches nothing
// but the two files.
#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class AudioImport {
public:
    // The take's format: what the input device records in.
    struct Format {
        uint32_t sampleRate = 44100;
        uint32_t channels = 1;
        uint32_t bytesPerSample = 2;
    };

    enum class Failure {
        None,
        Unreadable, // cannot be opened, or not understood
        CutShort,   // ends before the audio its header announces, or fails to decode
        Empty,      // no frames at all
        TooLong,    // more than one take file holds
        Cancelled,
        TakeNotWritten, // the take file could not be written (a full disk)
    };

    struct Result {
        Failure failure = Failure::None;
        // Why, in words that follow "cannot be imported: "; empty when nothing failed.
        std::string reason;
        uint32_t frames = 0; // of the take, when made
        bool ok() const { return failure == Failure::None; }
    };

    // Frames of the file read so far, of the frames its header announces.
    using Progress = std::function<void(uint64_t done, uint64_t total)>;

    // Writes the file's audio into the take at `take` (made or emptied) in the format: exactly
    // round(frames × take rate / file rate) frames. `cancelled`, asked between chunks, stops
    // the work. On any failure, a cancel included, the take file is removed.
    static Result run(const std::filesystem::path& source, const std::filesystem::path& take,
                      const Format& format, const Progress& progress = {},
                      const std::function<bool()>& cancelled = {});
};
