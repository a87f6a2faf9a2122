/*
 * Makes the 16-bit test signals and measures the tone that comes back. tone() builds one channel,
 * interleave() joins two for a stereo output, channel() takes one back out of a stereo capture,
 * and measure() works on that single channel. The functions share no state; they agree on kRate
 * and on left samples at even positions.
 */
#include "tests/device/RoundTrip.h"

#include <algorithm>
#include <cmath>

namespace roundtrip {

std::vector<int16_t> tone(double lead, double seconds, double hz) {
    const size_t start = static_cast<size_t>(lead * kRate);
    std::vector<int16_t> s(start + static_cast<size_t>(seconds * kRate), 0);
    // The phase counts from start, not from 0, so the sine begins at zero whatever the lead is.
    for (size_t i = start; i < s.size(); ++i) {
        s[i] = static_cast<int16_t>(
            std::lround(kToneAmplitude * std::sin(2 * M_PI * hz * double(i - start) / kRate)));
    }
    return s;
}

std::vector<int16_t> interleave(const std::vector<int16_t>& left,
                                const std::vector<int16_t>& right) {
    std::vector<int16_t> s;
    // The shorter side is padded with silence: 3 left and 2 right samples give 6, the last of them
    // 0.
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        s.push_back(i < left.size() ? left[i] : 0);
        s.push_back(i < right.size() ? right[i] : 0);
    }
    return s;
}

std::vector<int16_t> channel(const std::vector<int16_t>& x, size_t c) {
    std::vector<int16_t> s;
    for (size_t i = c; i < x.size(); i += 2) {
        s.push_back(x[i]);
    }
    return s;
}

ToneMeasure measure(const std::vector<int16_t>& x) {
    ToneMeasure m;
    for (int16_t s : x) {
        m.peak = std::max(m.peak, std::fabs(double(s)));
    }
    // Too quiet to be the tone, so found stays false. An empty capture has peak 0 and leaves here
    // too, before x.size() - 1 could wrap around.
    if (m.peak < 1000) {
        return m;
    }
    size_t i = 0;
    // No bounds check is needed: the sample that set the peak is above half of it, so this scan
    // and the backward one both end there at the latest.
    while (std::fabs(double(x[i])) <= m.peak / 2) {
        ++i;
    }
    m.first = i;
    size_t j = x.size() - 1;
    while (std::fabs(double(x[j])) <= m.peak / 2) {
        --j;
    }
    m.last = j;
    const size_t margin = kRate / 10;
    // The margin is 4410 samples, so the tone must span at least 13230. That leaves 4410 or more
    // between from and to for the averages.
    if (m.last - m.first < 3 * margin) {
        return m;
    }
    m.found = true;
    const size_t from = m.first + margin;
    const size_t to = m.last - margin;
    double sum = 0;
    for (size_t k = from; k < to; ++k) {
        sum += double(x[k]) * double(x[k]);
    }
    m.rms = std::sqrt(sum / double(to - from));
    double firstCrossing = -1, lastCrossing = -1;
    int crossings = 0;
    for (size_t k = from; k + 1 < to; ++k) {
        if (x[k] < 0 && x[k + 1] >= 0) {
            // The crossing is placed between samples by a straight line: -100 followed by 300
            // gives k + 0.25.
            const double t = double(k) + double(-x[k]) / double(x[k + 1] - x[k]);
            if (firstCrossing < 0) {
                firstCrossing = t;
            }
            lastCrossing = t;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods. Five crossings 400.9 samples apart give 4 * 44100 /
    // 400.9, about 440 Hz.
    m.frequency = (crossings - 1) * double(kRate) / (lastCrossing - firstCrossing);
    const size_t window = kRate / 100;
    m.quietestWindow = 1e9;
    // Windows of 441 samples start one window after the onset and end more than one window before
    // the last loud sample, so the tone's edges do not count as gaps.
    for (size_t w = m.first + window; w + 2 * window < m.last; w += window) {
        double e = 0;
        for (size_t k = w; k < w + window; ++k) {
            e += double(x[k]) * double(x[k]);
        }
        m.quietestWindow = std::min(m.quietestWindow, std::sqrt(e / double(window)));
    }
    // Up to 5 ms before the onset, clear of the tone's first rise.
    const size_t quietEnd = m.first > kRate / 200 ? m.first - kRate / 200 : 0;
    double before = 0;
    for (size_t k = 0; k < quietEnd; ++k) {
        before += double(x[k]) * double(x[k]);
    }
    m.noiseBefore = quietEnd > 0 ? std::sqrt(before / double(quietEnd)) : 0;
    return m;
}

} // namespace roundtrip
