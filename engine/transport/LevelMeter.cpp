#include "engine/transport/LevelMeter.h"

#include "audio/AudioBuffer.h"
#include "audio/SampleBytes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

struct Range {
    int32_t low;
    int32_t high;
};

inline int32_t load(const uint8_t* p, int32_t width) {
    return width == 2 ? loadSample16(p) : *p;
}

// The lowest and highest sample of each channel in one pass over the interleaved samples of
// mono or stereo frames. Lane j of the accumulators takes every sample i with i % kLanes == j,
// so that the loop runs over whole rows of samples, which the vectorizer turns into vector
// min/max; with kLanes even, the even lanes are the left channel and the odd ones the right.
template <int32_t Width, int32_t Channels>
void ranges(const uint8_t* data, uint32_t frames, Range* out) {
    using Sample = std::conditional_t<Width == 2, int16_t, uint8_t>;
    constexpr Sample zero = Width == 2 ? 0 : 128;
    constexpr size_t kLanes = 32;
    static_assert(kLanes % Channels == 0);
    auto at = [data](size_t i) { return static_cast<Sample>(load(data + Width * i, Width)); };
    Sample low[kLanes];
    Sample high[kLanes];
    for (size_t j = 0; j < kLanes; ++j) {
        low[j] = zero;
        high[j] = zero;
    }
    const size_t count = static_cast<size_t>(frames) * Channels;
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) {
            low[j] = std::min(low[j], at(i + j));
            high[j] = std::max(high[j], at(i + j));
        }
    }
    for (size_t j = 0; i < count; ++i, ++j) {
        low[j] = std::min(low[j], at(i));
        high[j] = std::max(high[j], at(i));
    }
    for (int32_t c = 0; c < Channels; ++c) {
        out[c] = {zero, zero};
    }
    for (size_t j = 0; j < kLanes; ++j) {
        Range& r = out[j % Channels];
        r.low = std::min<int32_t>(r.low, low[j]);
        r.high = std::max<int32_t>(r.high, high[j]);
    }
}

// More than two channels: the first two, sample by sample.
template <int32_t Width>
void firstTwo(const uint8_t* data, uint32_t frames, int32_t channels, Range* out) {
    const int32_t zero = Width == 2 ? 0 : 128;
    out[0] = out[1] = {zero, zero};
    const size_t frameBytes = static_cast<size_t>(channels) * Width;
    for (uint32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < 2; ++c) {
            const int32_t s = load(data + i * frameBytes + c * Width, Width);
            out[c].low = std::min(out[c].low, s);
            out[c].high = std::max(out[c].high, s);
        }
    }
}

template <int32_t Width>
void ranges(const uint8_t* data, uint32_t frames, int32_t channels, Range* out) {
    if (channels == 1) {
        ranges<Width, 1>(data, frames, out);
    } else if (channels == 2) {
        ranges<Width, 2>(data, frames, out);
    } else {
        firstTwo<Width>(data, frames, channels, out);
    }
}

} // namespace

void LevelMeter::measure(const AudioBuffer& buffer) {
    measure(buffer, buffer.sizeInBytes());
}

void LevelMeter::measure(const AudioBuffer& buffer, uint32_t bytes) {
    const int32_t channels = buffer.channels();
    const int32_t width = buffer.bytesPerSample();
    if (channels < 1 || (width != 1 && width != 2) || buffer.sampleRate() <= 0) {
        return;
    }
    const uint32_t frameBytes = static_cast<uint32_t>(channels * width);
    const uint32_t frames = std::min(bytes, buffer.sizeInBytes()) / frameBytes;
    const int32_t measured = std::min(channels, kMaxChannels);
    Range range[kMaxChannels] = {};
    bool clip = false;
    int32_t peaks[kMaxChannels] = {};
    if (width == 2) {
        ranges<2>(buffer.data(), frames, channels, range);
        for (int32_t c = 0; c < measured; ++c) {
            peaks[c] = std::max(-range[c].low, range[c].high);
            clip = clip || range[c].low == -32768 || range[c].high == 32767;
        }
    } else {
        ranges<1>(buffer.data(), frames, channels, range);
        for (int32_t c = 0; c < measured; ++c) {
            peaks[c] = std::max(128 - range[c].low, range[c].high - 128) * 256;
            clip = clip || range[c].low == 0 || range[c].high == 255;
        }
    }
    if (measured != now.channels) {
        reset(); // another format: what was held belonged to it
        now.channels = measured;
    }
    const uint64_t holdFrames =
        static_cast<uint64_t>(buffer.sampleRate()) * kHoldMilliseconds / 1000;
    for (int32_t c = 0; c < measured; ++c) {
        now.level[c] = peaks[c];
        sinceHeld[c] += frames;
        if (peaks[c] >= now.held[c] || sinceHeld[c] >= holdFrames) {
            // A new highest peak, or the old one has been shown for a second: it falls to now.
            now.held[c] = peaks[c];
            sinceHeld[c] = 0;
        }
    }
    now.clipped = now.clipped || clip;
}

void LevelMeter::reset() {
    const bool clip = now.clipped;
    now = Reading{};
    now.clipped = clip;
    for (uint64_t& frames : sinceHeld) {
        frames = 0;
    }
}

double LevelMeter::decibels(int32_t level, double floor) {
    if (level <= 0) {
        return floor;
    }
    const double db = 20.0 * std::log10(static_cast<double>(level) / kFullScale);
    return std::max(db, floor);
}
