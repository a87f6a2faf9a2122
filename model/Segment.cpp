#include "model/Segment.h"

#include "audio/AudioBuffer.h"
#include "model/DialogUnits.h"
#include "model/WaveReader.h"
#include "platform/Canvas.h"

namespace {

// The frame nearest to a non-negative span of song time. Song positions come from frame counts
// through TimeTicks::fromFrames, which truncates to whole ticks, so truncating again on the way
// back lands one frame early: 8192 frames at 44100 Hz are 17832 ticks, and 17832 ticks are
// 8191.6 frames. Every output buffer after the first would then repeat the last frame of the one
// before and play the take a frame late against the click. A tick is less than half a frame at
// every supported rate, so the nearest frame is the one the position was made from.
int64_t nearestFrame(TimeTicks span, uint32_t rate) {
    return (span.count() * static_cast<int64_t>(rate) + TimeTicks::kTicksPerSecond / 2) /
           TimeTicks::kTicksPerSecond;
}

} // namespace

Segment::Segment(TimeTicks position) : start(position) {}

Segment::~Segment() = default;

void Segment::setFile(const std::filesystem::path& path) {
    scratch.reset();
    reader.reset();
    filePath = path;
    reader = WaveReader::open(path);
    if (reader && duration.count() == 0) {
        duration = reader->length();
    }
}

void Segment::discardFile() {
    if (reader) {
        reader->discard();
        reader.reset();
    }
}

void Segment::render(AudioBuffer& out, TimeTicks position, uint8_t gain) {
    if (!reader) {
        return;
    }
    const TimeTicks p = position;
    const TimeTicks q =
        p + TimeTicks::fromFrames(out.frames(), static_cast<uint32_t>(out.sampleRate()));
    const TimeTicks s = start;
    const TimeTicks e = start + duration;
    const bool takesPart =
        (p <= s && s < q) || (p <= e && e < q) || (s <= p && p < e) || (s <= q && q < e);
    if (!takesPart) {
        return;
    }
    if (!scratch || scratch->frames() < out.frames()) {
        scratch =
            std::make_unique<AudioBuffer>(out.frames(), static_cast<int32_t>(reader->channels()),
                                          static_cast<int32_t>(reader->sampleRate()),
                                          static_cast<int32_t>(reader->bytesPerSample()));
    }
    scratch->silence();
    const uint32_t size = scratch->sizeInBytes();
    if (p < s) {
        // The segment begins inside the window: its first frame lands at the offset of s.
        const int64_t k = nearestFrame(s - p, static_cast<uint32_t>(scratch->sampleRate()));
        const int64_t offset = k * scratch->channels() * scratch->bytesPerSample();
        if (offset < size) {
            reader->read(scratch->data() + offset, size - static_cast<uint32_t>(offset), 0);
        }
    } else {
        const int64_t k = nearestFrame(p - s, reader->sampleRate());
        reader->read(scratch->data(), size, static_cast<uint32_t>(k));
    }
    scratch->applyGain(gain);
    out.mixIn(*scratch);
}

void Segment::draw(platform::Canvas& canvas, platform::Colour fill, const platform::Rect& lane,
                   TimeTicks viewStart, TimeTicks viewEnd) const {
    const int64_t w = lane.right - lane.left;
    const int64_t span = (viewEnd - viewStart).toMilliseconds();
    if (span == 0) {
        return;
    }
    const int64_t x1 = (start - viewStart).toMilliseconds() * w / span;
    const int64_t x2 = (start + duration - viewStart).toMilliseconds() * w / span;
    int32_t top = lane.top;
    int32_t bottom = lane.bottom;
    if (bottom - top >= unitsToPixelsY(6)) {
        top += unitsToPixelsY(2);
        bottom -= unitsToPixelsY(2);
    }
    const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(x2), bottom};
    canvas.roundRect(box, unitsToPixelsX(4), unitsToPixelsY(4), fill);
}
