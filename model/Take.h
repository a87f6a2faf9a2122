// One take: a WAV file in the song's audio folder, opened and checked once and shared, through
// std::shared_ptr, by every segment that plays part of it. In a song its file is read through
// the song's bounded set of open takes, so a song may hold more takes than the process may
// open files. No edit changes a take's file. UI thread only.
#pragma once

#include "core/TimeTicks.h"
#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class OpenTakes;
class WaveReader;

class Take {
public:
    // Checks the file at the path once. Always gives a take: one whose file is missing or not
    // accepted has no audio and 0 frames, and keeps its path.
    static std::shared_ptr<Take> open(const std::filesystem::path& path);
    // Leaves the song's set of open takes and closes the file; the file stays on disk.
    ~Take();
    Take(const Take&) = delete;
    Take& operator=(const Take&) = delete;

    const std::filesystem::path& path() const { return filePath; }
    // True when the file was there and accepted: the take can be heard.
    bool hasAudio() const { return reader != nullptr; }
    // Whole frames of samples; 0 without audio.
    uint32_t frames() const;
    // 0 without audio, as are channels and bytesPerSample.
    uint32_t sampleRate() const;
    uint32_t channels() const;
    uint32_t bytesPerSample() const;
    // The duration of the frames; 0 without audio.
    TimeTicks length() const;
    TimeTicks durationOf(uint64_t frameCount) const;

    // Reads up to byteCount bytes of samples from the frame on, opening the file first if it is
    // parked. Stops at the end of the file; the bytes not read keep what the destination held.
    // Returns the count read; 0 without audio or when the file cannot be opened.
    uint32_t read(uint8_t* destination, uint32_t byteCount, uint32_t firstFrame);
    // Makes sure the file is open for a read now; false without audio or when it cannot be.
    bool openForRead();
    // Why the file could not be opened, at the check or at a read since: the system's cause
    // (no permission, no descriptor left, no longer a regular file). A file that is simply
    // not there is no failure: such a take is silent, as a take not accepted is. Not failed
    // while every open succeeded.
    const fileio::Error& openFailure() const { return failure; }

    // The take as an output at `rate` hears it: at the take's own rate its file; at another
    // its converted copy (16-bit, the take's channels, at that rate) once one is ready. Until
    // then, and when none could be made, it is silent at that rate.
    bool isHeardAt(uint32_t rate) const;
    // Bytes per sample of what is heard at the rate: the take's own, 2 for the copy.
    uint32_t bytesPerSampleAt(uint32_t rate) const;
    // The frame at the rate where the take's frame falls: the same frame at the take's own
    // rate, else the nearest one, takeFrame × rate / sampleRate rounded.
    uint64_t framesAt(uint32_t rate, uint64_t takeFrame) const;
    // As read and openForRead, on what is heard at the rate, from its frame firstFrame on.
    uint32_t readAt(uint32_t rate, uint8_t* destination, uint32_t byteCount, uint32_t firstFrame);
    bool openForReadAt(uint32_t rate);

    // A parked reader of what is heard at the rate (the file, or its converted copy), with a
    // descriptor of its own once opened: a render on another thread reads through it rather
    // than through the song's set (TakeFiles). None when nothing is heard at the rate.
    std::unique_ptr<WaveReader> readerCopyAt(uint32_t rate) const;
    // Such a reader of the take's own file could not open it (not for being missing): the
    // cause becomes the take's openFailure, as a failed read of its own would make it.
    void noteOpenFailure(const fileio::Error& error);

    // The converted copy at a rate other than the take's own, made outside the model
    // (engine/ConvertedTakes): none asked yet, being made, ready, or failed.
    enum class Conversion { None, Converting, Ready, Failed };
    Conversion conversionAt(uint32_t rate) const;
    // True while a copy is being made: the view can mark the take's segments.
    bool isConverting() const { return conversion == Conversion::Converting; }
    // A copy at the rate is being made; any earlier copy is let go.
    void conversionStarted(uint32_t rate);
    // The copy at the rate is ready in the file: heard from now on. False, and failed, when the
    // file is not a copy of this take at that rate (another channel count or width).
    bool conversionReady(uint32_t rate, const std::filesystem::path& copy);
    void conversionFailed(uint32_t rate);
    // The copy being made at the rate will not come (its worker stopped): none asked again.
    void conversionCancelled(uint32_t rate);

    // The take's file is now the one at `path`, a copy of it (the song was saved under another
    // name): checked, then read from there on, by every segment that shares the take. A take
    // without audio only takes the path. False, with the take as it was, when the copy cannot
    // be opened or is not the same audio.
    bool moveTo(const std::filesystem::path& path);

    // From now on the file is opened for reads through the set (none: on its own). The set
    // must outlive the take's membership: the song calls leaveOpenTakes before it goes.
    void joinOpenTakes(OpenTakes* takes);
    void leaveOpenTakes();
    OpenTakes* openTakes() const { return openSet; }

    // The checked file's identity, so that a file later put at the path is not taken for it.
    uint64_t device() const { return fileDevice; }
    uint64_t inode() const { return fileInode; }

private:
    explicit Take(std::filesystem::path path);

    std::filesystem::path filePath;
    std::unique_ptr<WaveReader> reader; // what the check found; none without audio
    OpenTakes* openSet = nullptr;       // the song's; not owned
    uint32_t openSlot = UINT32_MAX;     // where the reader sits in the set
    fileio::Error failure;
    uint64_t fileDevice = 0;
    uint64_t fileInode = 0;

    std::unique_ptr<WaveReader> converted; // the copy at conversionRate, when ready
    Conversion conversion = Conversion::None;
    uint32_t conversionRate = 0;
    uint32_t convertedSlot = UINT32_MAX; // where the copy's reader sits in the set
};
