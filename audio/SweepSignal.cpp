/*
 * Computes each sample from its time in seconds alone, so two rates given the same lowerRate
 * sample one curve.
 */
#include "audio/SweepSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::vector<float> SweepSignal::make(uint32_t rate, uint32_t lowerRate) {
    const double f0 = 200.0;
    // Stays under half of the lower rate, so neither stream aliases: 17640 Hz for 44100.
    const double f1 = 0.4 * lowerRate;
    const auto count = static_cast<size_t>(kSeconds * rate);
    const double fade = 0.005;
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Phase of a frequency rising linearly from f0 to f1 over kSeconds.
        const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * kSeconds));
        double gain = 0.5;
        const double edge = std::min(t, kSeconds - t);
        if (edge < fade) {
            // Raised cosine: gain 0 at the edge, 0.25 at 2.5 ms, 0.5 from 5 ms.
            gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * std::max(edge, 0.0) / fade);
        }
        samples[i] = static_cast<float>(gain * std::sin(phase));
    }
    return samples;
}
