// Finds where a known signal shows in a recording, to the sample: a coarse search over the
// signals' envelopes (mean magnitudes of blocks of kBlock samples), then the exact normalised
// cross-correlation at every lag near the best coarse one. Plain code on mono samples.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

class DelayFinder {
public:
    static constexpr uint32_t kBlock = 16;
    // Below this normalised correlation (1: the signal itself, scaled) nothing came back.
    static constexpr double kMinCorrelation = 0.3;

    struct Found {
        int64_t delay = 0;      // the recording's sample where the signal's sample 0 shows
        double correlation = 0; // normalised, at that delay
    };

    // Where the whole of `signal` lies within `recording` with the highest correlation; none
    // when the recording is shorter than the signal, silent, or correlates below
    // kMinCorrelation everywhere.
    static std::optional<Found> find(std::span<const float> signal,
                                     std::span<const float> recording);
};
