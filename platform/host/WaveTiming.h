// How the frames of one run of a wave stream (from its start to the next reset) met the host's
// clock. Times are seconds on the steady clock (CLOCK_MONOTONIC), the same clock for every
// stream of the process, so an input's and an output's timings can be set against each other.
#pragma once

#include <cstdint>

namespace platform {

struct WaveTiming {
    // When the host stream started running (its start call returned).
    double startTime = 0;
    // When the run's frame 0 crossed the stream's own buffer: an input's could be read from
    // then on, an output's was taken from it by the host. The earliest time that the frames
    // moved so far allow (each transfer bounds it from above); the start time until a
    // transfer has told more.
    double firstFrameTime = 0;
    // The latency beyond that buffer, in seconds, as far as the host reports one: an input's
    // from capture to the buffer, an output's from leaving the buffer to being heard.
    double latency = 0;
    // How much the stream's own buffer holds, in seconds: an output's frame is written that
    // long before it leaves (0 for an input, whose frames are read as they arrive).
    double bufferLatency = 0;
    // Frames read or written in this run.
    uint64_t framesMoved = 0;
};

} // namespace platform
