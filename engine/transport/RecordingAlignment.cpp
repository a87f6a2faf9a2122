#include "engine/transport/RecordingAlignment.h"

#include <cmath>

RecordingAlignment::RecordingAlignment(const Run& run) : given(run) {
    if (run.output && run.input && run.inputRate > 0) {
        // Seconds on the steady clock at which the output's frame 0 was heard and the
        // input's frame 0 was captured.
        const double heard = run.output->firstFrameTime + run.output->latency;
        const double captured = run.input->firstFrameTime - run.input->latency;
        predicted = (heard - captured) * run.inputRate;
    }
    if (run.inputRate == 0 || run.outputRate == 0) {
        placed.position = run.position + run.latency;
        return;
    }
    // The take's frame 0 (the run's input frame `droppedFrames`) was captured while the output
    // frame (droppedFrames - lag) × outputRate / inputRate was heard, which holds the song at
    // P + L + (that frame - countInFrames) / outputRate.
    const double seconds = (static_cast<double>(run.droppedFrames) - lag()) / run.inputRate -
                           static_cast<double>(run.countInFrames) / run.outputRate;
    const double ticks = static_cast<double>((run.position + run.latency).count()) +
                         seconds * TimeTicks::kTicksPerSecond;
    if (ticks >= 0) {
        placed.position = TimeTicks(std::llround(ticks));
        return;
    }
    // Before the song's start: from 0, without the frames that would play before it.
    const double skipped = std::round(-ticks * run.inputRate / TimeTicks::kTicksPerSecond);
    placed.position = TimeTicks(0);
    placed.firstFrame = skipped >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(skipped);
}
