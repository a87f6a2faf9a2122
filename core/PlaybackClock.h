// The song positions of one run of the transport or of a mixdown. A run starts at a song
// position, renders the song `latency` ahead of it, and counts the frames sent since it began.
// Every position comes from that frame count anew, never from adding up buffer durations:
// fromFrames truncates to whole ticks, so adding an 8192-frame buffer's duration at 44100 Hz
// would lose 0.65 ticks per buffer, 2.2 ms a minute against the click.
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>

class PlaybackClock {
public:
    // rate: frames per second of the output, not 0.
    constexpr PlaybackClock(TimeTicks start, TimeTicks latency, uint32_t rate)
        : startPosition(start), renderAhead(latency), sampleRate(rate) {}

    // The song position heard `frames` frames into the run: start + fromFrames(frames).
    constexpr TimeTicks playPosition(uint64_t frames) const {
        return startPosition + TimeTicks::fromFrames(frames, sampleRate);
    }
    // The song position rendered into the buffer that starts `frames` frames into the run:
    // start + latency + fromFrames(frames).
    constexpr TimeTicks renderPosition(uint64_t frames) const {
        return startPosition + renderAhead + TimeTicks::fromFrames(frames, sampleRate);
    }

    constexpr TimeTicks start() const { return startPosition; }
    constexpr TimeTicks latency() const { return renderAhead; }
    constexpr uint32_t rate() const { return sampleRate; }

private:
    TimeTicks startPosition;
    TimeTicks renderAhead;
    uint32_t sampleRate;
};
