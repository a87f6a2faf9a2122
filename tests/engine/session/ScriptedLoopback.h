// A loopback over the scripted wave driver for the latency measurement's tests: what the
// output plays comes back into the input a chosen number of output frames later.
#pragma once

#include "engine/session/LatencyCalibration.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/support/QtEvents.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Plays the calibration's runs through the scripted devices: each output buffer completed is
// remembered, and each input buffer is filled with what the output played `delay` output
// frames before (every other frame for an input at half the output's rate).
class ScriptedLoopback {
public:
    ScriptedLoopback(platform::ScriptedWaveStream& out, platform::ScriptedWaveStream& in)
        : output(out), input(in) {}

    // Runs until `isDone` says so (the calibration is done); the delays by run (the last one
    // for the rest), silence where `silent`.
    template <typename Done>
    void run(const Done& isDone, const std::vector<int64_t>& delays, bool silent) {
        int runIndex = -1;
        for (int step = 0; step < 20000 && !isDone(); ++step) {
            if (output.heldCount() == 0) {
                QCoreApplication::processEvents(); // the next run starts from a timer
                continue;
            }
            if (output.playedFrames().value_or(0) == 0) { // nothing played since a reset
                ++runIndex;
                played.clear();
                captured = 0;
            }
            const int64_t delay =
                delays[std::min<size_t>(static_cast<size_t>(runIndex), delays.size() - 1)];
            const platform::WaveHeader* h = output.heldHeader(0);
            const auto* samples = reinterpret_cast<const int16_t*>(h->data);
            played.insert(played.end(), samples, samples + h->bufferLength / 2);
            ASSERT_TRUE(output.complete());
            const uint32_t step2 = output.format().samplesPerSec / input.format().samplesPerSec;
            while (input.heldCount() > 0 &&
                   (captured + 8192) * step2 + static_cast<uint64_t>(delay) <= played.size()) {
                std::vector<uint8_t> bytes(2 * 8192, 0);
                for (uint64_t i = 0; i < 8192 && !silent; ++i) {
                    const int64_t from = static_cast<int64_t>((captured + i) * step2) - delay;
                    const int16_t v = from >= 0 ? played[static_cast<size_t>(from)] : 0;
                    std::memcpy(bytes.data() + 2 * i, &v, 2);
                }
                ASSERT_TRUE(input.complete(bytes));
                captured += 8192;
            }
            qtevents::deliverPosted();
            QCoreApplication::processEvents();
        }
    }

private:
    platform::ScriptedWaveStream& output;
    platform::ScriptedWaveStream& input;
    std::vector<int16_t> played; // this run's output
    uint64_t captured = 0;       // this run's input frames
};
