/*
 * Draws a segment's waveform as one vertical stroke per pixel column and channel, from a table of
 * peaks or, when zoomed in, from the take's own samples. Drawing only collects strokes of one
 * colour in a buffer indexed by the view's x; flushing hands them to the canvas, so the caller
 * must flush after the last segment. The buffer holds a single stroke per column and channel, so a
 * waveform over columns already pending would replace the earlier one unless it is flushed first.
 * Samples read from takes are kept in a small cache, from which the least recently used stretches
 * are dropped.
 */
#include "ui/song/WaveformPainter.h"

#include "engine/peaks/PeakTable.h"
#include "model/Take.h"

#include <algorithm>
#include <limits>
#include <span>

namespace {

// Columns asked of the canvas at a time: a strip it does not need is skipped whole.
constexpr int64_t kStripColumns = 16;

using Peak = PeakTable::Peak;

// The rows a value spans in an area [top, bottom): 32767 at the top, −32768 at the bottom.
int32_t rowOf(int32_t value, int32_t top, int32_t bottom) {
    // The result stays within top to bottom − 1. In an area of 101 rows from 0, 32767 gives row 0,
    // −32768 row 100, and 0 gives 32767 × 100 / 65535, cut to row 49.
    const int64_t height = bottom - top;
    return top + static_cast<int32_t>((int64_t{32767} - value) * (height - 1) / 65535);
}

// A peak value as faded at the segment's frame i (0 its first): as the render fades it.
int32_t fadedValue(int32_t v, uint64_t i, const WaveformPainter::Source& source) {
    // In 64 bits, as a value times a frame number can exceed 32. With a fade-in of 100 frames,
    // 1000 at frame 25 becomes 250. With 1000 frames and a fade-out of 100, frame 949 has 50
    // frames after it and is halved, and the last frame is 0. Where both fades overlap, both
    // apply.
    int64_t x = v;
    if (i < source.fadeIn) {
        x = x * static_cast<int64_t>(i) / static_cast<int64_t>(source.fadeIn);
    }
    if (source.fadeOut != 0 && i < source.frames && source.frames - 1 - i < source.fadeOut) {
        x = x * static_cast<int64_t>(source.frames - 1 - i) / static_cast<int64_t>(source.fadeOut);
    }
    return static_cast<int32_t>(x);
}

} // namespace

// Counts samples of all channels, not frames: the measure samplesOf() holds against kCacheSamples.
size_t WaveformPainter::cachedSamples() const {
    size_t n = 0;
    for (const Stretch& s : stretches) {
        n += s.samples.size();
    }
    return n;
}

// Both ranges exclude their right end, so one that only touches the pending columns does not
// count: with 10 to 20 pending, 20 to 30 gives false.
bool WaveformPainter::holdsAny(int64_t left, int64_t right) const {
    return pendingFrom < pendingTo && left < pendingTo && right > pendingFrom;
}

void WaveformPainter::flush(platform::Canvas& canvas) {
    if (pendingFrom >= pendingTo) {
        return;
    }
    const auto from = static_cast<size_t>(pendingFrom);
    const auto count = static_cast<size_t>(pendingTo - pendingFrom);
    for (std::vector<platform::Canvas::Column>& columns : pending) {
        if (columns.size() < from + count) {
            continue;
        }
        const std::span<const platform::Canvas::Column> strokes(columns.data() + from, count);
        // A channel without a visible stroke, such as the second one after mono waveforms, costs
        // no canvas call.
        if (std::any_of(strokes.begin(), strokes.end(),
                        [](const auto& c) { return c.bottom > c.top; })) {
            canvas.columns(static_cast<int32_t>(pendingFrom), strokes, pendingColour);
        }
        // Emptied for the next round: draw() does not write every column of the range it adds, and
        // a stroke left here would be painted again.
        std::fill(columns.begin() + static_cast<ptrdiff_t>(from),
                  columns.begin() + static_cast<ptrdiff_t>(from + count),
                  platform::Canvas::Column{});
    }
    pendingFrom = 0;
    pendingTo = 0;
}

void WaveformPainter::draw(platform::Canvas& canvas, const TimeAxis& view,
                           const platform::Rect& area, const Source& source,
                           platform::Colour colour) {
    const PeakTable* peaks = source.peaks;
    if (peaks == nullptr || view.isEmpty() || area.bottom - area.top < 1 || source.frames == 0 ||
        peaks->sampleRate() == 0) {
        return;
    }
    // One colour serves everything pending, so strokes of another colour go out before new ones
    // are added.
    if (pendingFrom < pendingTo && colour != pendingColour) {
        flush(canvas);
    }
    const uint32_t rate = peaks->sampleRate();
    const uint32_t channels = peaks->channels();
    const uint64_t end = source.offset + source.frames;
    const int64_t left = std::max<int64_t>(area.left, view.left());
    const int64_t right = std::min<int64_t>(area.right, view.right());
    if (left >= right) {
        return; // out of view
    }
    // Only the strips of columns the canvas needs, from the first to the last of them.
    int64_t from = right;
    int64_t to = left;
    for (int64_t x = left; x < right; x += kStripColumns) {
        const int64_t stripEnd = std::min(right, x + kStripColumns);
        if (canvas.needsPainting(
                {static_cast<int32_t>(x), area.top, static_cast<int32_t>(stripEnd), area.bottom})) {
            from = std::min(from, x);
            to = stripEnd;
        }
    }
    if (from >= to) {
        return;
    }
    // The take frame at the start of each column and at the end of the last, within the frames
    // the segment plays. The time at column x is the axis's: the start plus x × span / width
    // rounded up (TimeAxis::timeAt); it is counted on column by column, as a quotient and a
    // remainder, rather than divided anew for each.
    bounds.resize(static_cast<size_t>(to - from + 1));
    const int64_t span = view.span().count();
    const int64_t width = view.width();
    // 128 bits hold any product of two 64-bit numbers. From here quotient + remainder / width is
    // the exact time, and the loop rounds it up. With a span of 1000 over 300 pixels the step is 3
    // remainder 100, so columns 0 to 3 start at 0, 4, 7 and 10, with no error building up.
    const auto product = static_cast<__int128>(from - view.left()) * span;
    auto quotient = static_cast<int64_t>(product / width);
    auto remainder = static_cast<int64_t>(product % width);
    const int64_t step = span / width;
    const int64_t stepRemainder = span % width;
    const int64_t startTicks = view.start().count() - source.position.count();
    for (size_t i = 0; i < bounds.size(); ++i) {
        const int64_t t = startTicks + quotient + (remainder > 0 ? 1 : 0);
        // Times before the segment's start count as its first frame, and the line below holds
        // later ones to its end.
        const int64_t f = t <= 0 ? 0 : TimeTicks(t).toFrames(rate);
        bounds[i] = std::min<uint64_t>(end, source.offset + static_cast<uint64_t>(f));
        quotient += step;
        remainder += stepRemainder;
        if (remainder >= width) {
            remainder -= width;
            ++quotient;
        }
    }
    const uint64_t first = bounds.front();
    const uint64_t last = bounds.back();
    if (first >= end || last <= source.offset) {
        return;
    }
    const double framesPerColumn =
        static_cast<double>(last - first) / static_cast<double>(to - from);
    const int16_t* samples = nullptr;
    // Samples are read only when a column covers less than one block of the table. If they are not
    // to be had, the null pointer sends the loop below to the peaks.
    if (framesPerColumn < PeakTable::kBlockFrames && source.take && !peaksOnly) {
        // One frame more than the range, because a column that begins at `last` still shows the
        // frame there: from 100 to 110, frame 110 may be read, which makes 11 frames.
        samples = samplesOf(source.take, first, std::max<uint64_t>(last - first, 1) + 1,
                            source.offset, end);
    }
    const int32_t height = area.bottom - area.top;
    const auto columnCount = static_cast<size_t>(view.right()); // indexed by the view's x
    for (std::vector<platform::Canvas::Column>& columns : pending) {
        if (columns.size() < columnCount) {
            columns.resize(columnCount);
        }
    }
    for (uint32_t c = 0; c < channels; ++c) {
        // Each channel's top is computed as the bottom of the one above, so rounding leaves no
        // gap: 101 rows for two channels split into 50 and 51. With fewer rows than channels some
        // get none and are skipped.
        const int32_t top =
            area.top + static_cast<int32_t>(c) * height / static_cast<int32_t>(channels);
        const int32_t bottom =
            area.top + static_cast<int32_t>(c + 1) * height / static_cast<int32_t>(channels);
        if (bottom <= top) {
            continue;
        }
        std::vector<platform::Canvas::Column>& columns = pending[c];
        for (int64_t x = from; x < to; ++x) {
            const uint64_t a = bounds[static_cast<size_t>(x - from)];
            uint64_t b = bounds[static_cast<size_t>(x - from + 1)];
            if (a >= end) {
                break;
            }
            if (b <= a) {
                b = a + 1; // zoomed in past a frame a column: the frame under it
            }
            if (a < source.offset) {
                continue;
            }
            Peak p;
            if (samples != nullptr) {
                // Starts inside out, so that the first sample sets both ends; a is below both b
                // and end here, so there is at least one.
                p = {std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::min()};
                for (uint64_t f = a; f < b && f < end; ++f) {
                    const int16_t v = samples[(f - first) * channels + c];
                    p.min = std::min(p.min, v);
                    p.max = std::max(p.max, v);
                }
            } else {
                p = peaks->range(c, a, b - a);
            }
            int32_t high = p.max;
            int32_t low = p.min;
            if (source.fadeIn != 0 || source.fadeOut != 0) {
                // At the column's middle frame.
                const uint64_t i = (a + std::min(b, end)) / 2 - source.offset;
                high = fadedValue(high, i, source);
                low = fadedValue(low, i, source);
            }
            const int32_t y1 = rowOf(high, top, bottom);
            const int32_t y2 = rowOf(low, top, bottom);
            // The bottom is exclusive, and the added row keeps silence visible as a line one pixel
            // high.
            columns[static_cast<size_t>(x)] = {y1, std::max(y2, y1) + 1};
        }
    }
    if (pendingFrom >= pendingTo) {
        pendingFrom = from;
        pendingTo = to;
    } else {
        // The range grows to span both, gap included: 10 to 20 and 40 to 50 become 10 to 50, where
        // the columns between stay empty strokes.
        pendingFrom = std::min(pendingFrom, from);
        pendingTo = std::max(pendingTo, to);
    }
    pendingColour = colour;
}

// Gives interleaved samples from frame `first` on, or null when they cannot be cached. `first`
// must be below `end`, or the subtraction wraps; draw() has returned by then. The pointer leads
// into the cache and holds only until a later call drops that stretch.
const int16_t* WaveformPainter::samplesOf(const std::shared_ptr<Take>& take, uint64_t first,
                                          uint64_t count, uint64_t lowest, uint64_t end) {
    ++uses;
    const uint32_t channels = take->channels();
    const uint32_t width = take->bytesPerSample();
    if (channels == 0 || width == 0) {
        return nullptr;
    }
    count = std::min(count, end - first);
    for (Stretch& s : stretches) {
        // The cache holds takes weakly, so it does not keep a deleted take alive; an expired one
        // never matches.
        if (s.take.lock() == take && s.first <= first && first + count <= s.first + s.frames) {
            s.used = uses;
            return s.samples.data() + (first - s.first) * channels;
        }
    }
    // A stretch around what is asked, so that scrolling a little reads nothing new.
    const uint64_t from = std::max(lowest, first >= count ? first - count : 0);
    const uint64_t until = std::min(end, first + 2 * count);
    const uint64_t frames = until - from;
    const size_t sampleCount = static_cast<size_t>(frames * channels);
    if (sampleCount > kCacheSamples || from > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    // Room for it: the least recently used stretches go, and those of takes gone.
    std::erase_if(stretches, [](const Stretch& s) { return s.take.expired(); });
    // This ends even when one stretch is large, since sampleCount alone was found to fit above.
    while (!stretches.empty() &&
           (stretches.size() >= kCacheStretches || cachedSamples() + sampleCount > kCacheSamples)) {
        const auto oldest =
            std::min_element(stretches.begin(), stretches.end(),
                             [](const Stretch& a, const Stretch& b) { return a.used < b.used; });
        stretches.erase(oldest);
    }
    // Filled with silence first, which is 0x80 for unsigned 8-bit samples, so bytes the read does
    // not fill draw as a flat line.
    raw.assign(sampleCount * width, width == 1 ? 0x80 : 0);
    take->read(raw.data(), static_cast<uint32_t>(raw.size()), static_cast<uint32_t>(from));
    Stretch s;
    s.take = take;
    s.first = from;
    s.frames = frames;
    s.used = uses;
    s.samples.resize(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        // One-byte samples are centred and scaled to 16 bits: 0 becomes −32768, 128 becomes 0 and
        // 255 becomes 32512. Two-byte samples come low byte first, so 0x34, 0x12 is 0x1234.
        s.samples[i] = width == 1 ? static_cast<int16_t>((raw[i] - 128) * 256)
                                  : static_cast<int16_t>(static_cast<uint16_t>(
                                        raw[2 * i] | (static_cast<uint16_t>(raw[2 * i + 1]) << 8)));
    }
    stretches.push_back(std::move(s));
    return stretches.back().samples.data() + (first - from) * channels;
}
