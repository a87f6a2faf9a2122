// Draws the waveform of the frames a segment plays inside its box: for each pixel column the
// lowest and highest sample under it, from the take's peaks while a column holds at least a
// block of peaks (PeakTable::kBlockFrames frames), else from the take's samples themselves,
// read on the UI thread and kept in a small cache of recently drawn stretches. A stereo take
// draws its left channel above its right. Only the columns the canvas needs are worked out.
// The columns of one lane are drawn together: each draw adds to them, and flush draws them
// (at the latest before anything is drawn over where they are), which costs the canvas one
// call per lane and channel rather than one per segment.
#pragma once

#include "core/TimeAxis.h"
#include "core/TimeTicks.h"
#include "platform/core/Canvas.h"

#include <cstdint>
#include <memory>
#include <vector>

class PeakTable;
class Take;

class WaveformPainter {
public:
    // At most this many samples are kept in the cache, and this many stretches.
    static constexpr size_t kCacheSamples = size_t{8} << 20;
    static constexpr size_t kCacheStretches = 64;

    // What to draw: the take's frames [offset, offset + frames) placed at `position` on the
    // view's axis, between rows top and bottom (excluded), from column left up to right
    // (excluded). `take` may be null (a take being recorded): the peaks alone are drawn.
    struct Source {
        const PeakTable* peaks = nullptr;
        std::shared_ptr<Take> take;
        TimeTicks position;
        uint64_t offset = 0;
        uint64_t frames = 0;
        // The segment's fades, in frames: the waveform is drawn as faded as it sounds.
        uint64_t fadeIn = 0;
        uint64_t fadeOut = 0;
    };
    void draw(platform::Canvas& canvas, const TimeAxis& view, const platform::Rect& area,
              const Source& source, platform::Colour colour);
    // True when columns not yet drawn lie in [left, right): flush before drawing there.
    bool holdsAny(int64_t left, int64_t right) const;
    // Draws the columns added since the last flush.
    void flush(platform::Canvas& canvas);

    // How many stretches the cache holds, and the samples in them.
    size_t cachedStretches() const { return stretches.size(); }
    size_t cachedSamples() const;

private:
    struct Stretch {
        std::weak_ptr<Take> take;
        uint64_t first = 0; // the take frame of samples[0]
        uint64_t frames = 0;
        std::vector<int16_t> samples; // interleaved, as 16-bit
        uint64_t used = 0;
    };
    // The take's samples of frames [first, first + count), interleaved, from the cache or read
    // into it; null when they cannot be read.
    const int16_t* samplesOf(const std::shared_ptr<Take>& take, uint64_t first, uint64_t count,
                             uint64_t lowest, uint64_t end);

    std::vector<Stretch> stretches;
    uint64_t uses = 0;
    std::vector<uint8_t> raw;
    // The columns not yet drawn, by channel and view column, in [pendingFrom, pendingTo).
    std::vector<platform::Canvas::Column> pending[2];
    int64_t pendingFrom = 0;
    int64_t pendingTo = 0;
    platform::Colour pendingColour{};
    std::vector<uint64_t> bounds; // the first frame of each column, and the end
};
