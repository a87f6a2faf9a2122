// Where a take belongs in the song: the arithmetic that lines what the player heard up with
// what was recorded, for one run of the two streams (see the comment at the top of
// Transport.h for the whole of it). A plain value: made from what the transport knew of the
// run when it stopped, it answers without touching a device.
#pragma once

#include "core/TimeTicks.h"
#include "platform/host/WaveTiming.h"

#include <cstdint>
#include <optional>

class RecordingAlignment {
public:
    // One run of the transport's two streams.
    struct Run {
        TimeTicks position; // P: where the run started, where the song's frames count from
        TimeTicks latency;  // L: the song is rendered this far ahead of the position
        uint32_t outputRate = 44100;
        uint32_t inputRate = 44100;
        // Output frames of click alone at the run's start (a count-in): the song from P + L
        // starts after them.
        uint64_t countInFrames = 0;
        // Input frames captured during the count-in and dropped: the take's frame 0 is the
        // run's input frame `droppedFrames`.
        uint64_t droppedFrames = 0;
        // Each stream's timing; none where a stream cannot tell.
        std::optional<platform::WaveTiming> output;
        std::optional<platform::WaveTiming> input;
        // The calibrated rest, in input frames, added to the predicted lag.
        int32_t residual = 0;
    };

    // Where the take's first kept frame plays: at `position`, from the take's frame
    // `firstFrame` on (frames before position 0 are skipped).
    struct Placement {
        TimeTicks position;
        uint32_t firstFrame = 0;
        bool operator==(const Placement&) const = default;
    };

    RecordingAlignment() = default;
    explicit RecordingAlignment(const Run& run);

    const Run& run() const { return given; }
    // Input frames by which the input lags the output, as the streams' timing predicts: what
    // is heard at output frame n was captured at input frame n × inputRate / outputRate plus
    // this. 0 where either stream cannot tell.
    double predictedLag() const { return predicted; }
    // The lag the placement works with: predicted plus the residual.
    double lag() const { return predicted + given.residual; }
    Placement placement() const { return placed; }

private:
    Run given;
    double predicted = 0;
    Placement placed;
};
