// The level of the audio one device moves: per channel the peak of the latest buffer, the
// highest peak of about the last second held, and a clip mark that a sample at full scale sets
// (-32768 or 32767 in 16-bit, 0 or 255 in 8-bit) and only clearClip takes away. Time is
// counted in the frames measured, at the buffer's rate, so the hold lasts a second of audio
// whatever the buffers' size. Levels are 16-bit sample magnitudes, 0..kFullScale; 8-bit
// samples count 256 times their distance from 128. A plain value; one thread at a time.
#pragma once

#include <cstdint>

class AudioBuffer;

class LevelMeter {
public:
    static constexpr int32_t kMaxChannels = 2;
    static constexpr int32_t kFullScale = 32768;
    static constexpr uint32_t kHoldMilliseconds = 1000;

    struct Reading {
        int32_t channels = 0; // of the latest buffer measured, 1 or 2; 0 before any
        int32_t level[kMaxChannels] = {};
        int32_t held[kMaxChannels] = {};
        bool clipped = false;

        bool operator==(const Reading&) const = default;
    };

    // The first `bytes` bytes of the buffer, whole frames only, in one pass without
    // allocating. A buffer of more than two channels is measured in its first two.
    void measure(const AudioBuffer& buffer, uint32_t bytes);
    void measure(const AudioBuffer& buffer);

    const Reading& reading() const { return now; }
    bool clipped() const { return now.clipped; }
    void clearClip() { now.clipped = false; }
    // Nothing measured, as for a new run; the clip mark stays.
    void reset();

    // The level in decibels below full scale (0 at kFullScale); `floor` for silence and
    // anything quieter.
    static double decibels(int32_t level, double floor);

private:
    Reading now;
    // Frames measured since the buffer that set each held peak; the hold is over at a second.
    uint64_t sinceHeld[kMaxChannels] = {};
};
