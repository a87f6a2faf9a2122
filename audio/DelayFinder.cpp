#include "audio/DelayFinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<double> envelope(std::span<const float> samples) {
    std::vector<double> blocks(samples.size() / DelayFinder::kBlock);
    for (size_t b = 0; b < blocks.size(); ++b) {
        double sum = 0;
        for (uint32_t i = 0; i < DelayFinder::kBlock; ++i) {
            sum += std::fabs(samples[b * DelayFinder::kBlock + i]);
        }
        blocks[b] = sum / DelayFinder::kBlock;
    }
    return blocks;
}

// Normalised correlation of the signal with the recording from `lag` on.
double correlationAt(std::span<const float> signal, std::span<const float> recording, size_t lag,
                     double signalEnergy) {
    double cross = 0;
    double energy = 0;
    for (size_t i = 0; i < signal.size(); ++i) {
        const double r = recording[lag + i];
        cross += signal[i] * r;
        energy += r * r;
    }
    if (energy <= 0 || signalEnergy <= 0) {
        return 0;
    }
    return cross / std::sqrt(energy * signalEnergy);
}

} // namespace

std::optional<DelayFinder::Found> DelayFinder::find(std::span<const float> signal,
                                                    std::span<const float> recording) {
    if (signal.empty() || recording.size() < signal.size()) {
        return std::nullopt;
    }
    double signalEnergy = 0;
    for (float s : signal) {
        signalEnergy += static_cast<double>(s) * s;
    }
    if (signalEnergy <= 0) {
        return std::nullopt;
    }
    const size_t lastLag = recording.size() - signal.size();

    // Coarse: the signal's envelope against the recording's, less the recording's mean (the
    // noise floor), at every block lag. The signal's envelope is about flat, so this is the
    // sum over a window of what stands above the floor: it peaks where the window covers
    // the signal.
    const std::vector<double> signalBlocks = envelope(signal);
    std::vector<double> recordingBlocks = envelope(recording);
    size_t coarse = 0;
    if (!signalBlocks.empty() && recordingBlocks.size() >= signalBlocks.size()) {
        double mean = 0;
        for (double b : recordingBlocks) {
            mean += b;
        }
        mean /= static_cast<double>(recordingBlocks.size());
        for (double& b : recordingBlocks) {
            b -= mean;
        }
        double best = -1e300;
        for (size_t lag = 0; lag + signalBlocks.size() <= recordingBlocks.size(); ++lag) {
            double sum = 0;
            for (size_t i = 0; i < signalBlocks.size(); ++i) {
                sum += signalBlocks[i] * recordingBlocks[lag + i];
            }
            if (sum > best) {
                best = sum;
                coarse = lag * kBlock;
            }
        }
    }

    // Exact: every sample lag within a few blocks of the coarse one.
    const size_t reach = 4 * kBlock;
    const size_t from = coarse > reach ? coarse - reach : 0;
    const size_t to = std::min(lastLag, coarse + reach);
    Found found;
    found.correlation = -2;
    for (size_t lag = from; lag <= to; ++lag) {
        const double c = correlationAt(signal, recording, lag, signalEnergy);
        if (c > found.correlation) {
            found.correlation = c;
            found.delay = static_cast<int64_t>(lag);
        }
    }
    if (found.correlation < kMinCorrelation) {
        return std::nullopt;
    }
    return found;
}
