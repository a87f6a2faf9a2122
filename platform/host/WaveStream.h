// One open wave device (the system's HWAVEIN or HWAVEOUT). Destroying it closes the device:
// afterwards no done event is delivered and no held buffer is touched again.
#pragma once

#include "platform/host/WaveHeader.h"
#include "platform/host/WaveTiming.h"

#include <cstdint>
#include <optional>

namespace platform {

class WaveStream {
public:
    virtual ~WaveStream() = default;

    virtual void prepare(WaveHeader* header) = 0;
    virtual void unprepare(WaveHeader* header) = 0;
    // Hands a prepared header to the driver (waveOutWrite, waveInAddBuffer). Output starts
    // playing at once; input fills it once `begin` has been called. A done event follows when
    // the buffer has been played or filled.
    virtual void handOver(WaveHeader* header) = 0;
    // Starts capturing (waveInStart). Does nothing on an output stream.
    virtual void begin() = 0;
    // Stops playing or capturing at once. Every held header comes back with a done event,
    // in hand-over order; an input stream needs `begin` again.
    virtual void reset() = 0;
    // Input overflows and output underflows so far: glitches the stream rode out, streaming
    // on. Any thread may have counted them; read on the opening thread.
    virtual uint64_t glitchCount() const = 0;
    // Output: the frames of the handed-over buffers that the device has played out by now,
    // counted from the opening or the last reset; what the listener hears, not what the
    // driver took. None from an input stream, or where the stream cannot tell. Read on the
    // opening thread.
    virtual std::optional<uint64_t> playedFrames() const { return std::nullopt; }
    // The timing of the run since the last reset (or the opening), once the stream has
    // started; none before that, or where the stream cannot tell. Read on the opening thread.
    virtual std::optional<WaveTiming> timing() const { return std::nullopt; }
};

} // namespace platform
