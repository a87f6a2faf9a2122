// The test signal of a latency measurement: a sine sweep rising linearly from 200 Hz to 0.4
// times the lower of two rates over kSeconds, faded in and out over 5 ms, at half of full
// scale. Its correlation with itself falls off within a sample or two of its peak, and it is
// the same sound at either rate, so what one stream plays the other can find at its own.
#pragma once

#include <cstdint>
#include <vector>

class SweepSignal {
public:
    static constexpr double kSeconds = 0.25;

    // The sweep sampled at `rate`, for a pair of streams whose lower rate is `lowerRate`.
    static std::vector<float> make(uint32_t rate, uint32_t lowerRate);
};
