// A stream of the scripted wave driver. It holds the handed-over headers in order until the
// test completes them, fails the stream, or a reset returns them.
#pragma once

#include "platform/host/WaveDoneDelivery.h"
#include "platform/host/WaveDriver.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ScriptedWaveDriver;

class ScriptedWaveStream : public WaveStream {
public:
    ScriptedWaveStream(ScriptedWaveDriver& driver, WaveDirection direction, uint32_t deviceId,
                       const WaveFormat& format, WaveClient* client);
    ~ScriptedWaveStream() override;

    void prepare(WaveHeader* header) override;
    void unprepare(WaveHeader* header) override;
    void handOver(WaveHeader* header) override;
    void begin() override;
    void reset() override;
    uint64_t glitchCount() const override { return glitches; }
    // Output: the frames of the completed buffers, or further on where the test says so.
    std::optional<uint64_t> playedFrames() const override;
    // None until the test scripts one with setTiming; a reset keeps it.
    std::optional<WaveTiming> timing() const override { return scriptedTiming; }

    WaveDirection direction() const { return dir; }
    uint32_t deviceId() const { return id; }
    const WaveFormat& format() const { return openedFormat; }
    // Input: `begin` was called and no reset since.
    bool isCapturing() const { return capturing; }
    size_t heldCount() const { return held.size(); }
    WaveHeader* heldHeader(size_t i) const { return held[i]; }

    // Completes the oldest held header and posts its done event. An input stream fills it
    // first with `captured` (as much as fits; bytesRecorded tells how much) and completes
    // only while capturing. False when nothing could be completed.
    bool complete(const std::vector<uint8_t>& captured = {});
    // Fails the stream as a device that went away would: every held header comes back marked
    // failed (an input's oldest one first filled with `captured`, as much as fits, the others
    // empty), then the failure with `message`. Until the next reset nothing completes.
    void fail(const std::string& message, const std::vector<uint8_t>& captured = {});
    // Input: the oldest held header receives `captured` (as much as fits; bytesRecorded tells
    // how much) and stays held, as a buffer the driver is still filling. False when none is.
    bool capturePart(const std::vector<uint8_t>& captured);
    bool hasFailed() const { return failed; }
    // Counts an input overflow or output underflow; streaming goes on.
    void glitch() { ++glitches; }
    // Output: the device has played this many frames since the opening or the last reset
    // (inside the buffer playing, say). Completing a buffer counts its frames in as well.
    void setPlayedFrames(uint64_t frames) { playedSet = frames; }
    // What `timing` reports from now on.
    void setTiming(const WaveTiming& t) { scriptedTiming = t; }

private:
    void record(const char* operation);

    ScriptedWaveDriver& driver;
    WaveDirection dir;
    uint32_t id;
    WaveFormat openedFormat;
    size_t slot;
    bool capturing = false;
    bool failed = false;
    uint64_t glitches = 0;
    uint64_t framesCompleted = 0; // output, since the opening or the last reset
    uint64_t playedSet = 0;
    std::optional<WaveTiming> scriptedTiming;
    std::deque<WaveHeader*> held;
    WaveDoneDelivery delivery;
};

} // namespace platform
