/*
 * A segment is a window of frames onto a shared take; this code keeps that window inside the take,
 * turns it into song time and paints it. The constructor with an offset and setFile both end in
 * fitToTake, which cuts offset, count and fades to what the take holds. Times are differences of
 * the take's own durations, so without a take the length is zero. draw maps them to pixels and
 * picks one of three looks: missing, converting or filled.
 */
#include "model/Segment.h"

#include "core/TimeAxis.h"
#include "model/Take.h"
#include "platform/core/Canvas.h"
#include "platform/core/DialogUnits.h"

#include <algorithm>

Segment::Segment(TimeTicks position) : start(position) {}

Segment::Segment(TimeTicks position, std::shared_ptr<Take> take)
    : start(position), source(std::move(take)) {
    frames = source ? source->frames() : 0;
}

Segment::Segment(TimeTicks position, std::shared_ptr<Take> take, uint32_t offset,
                 uint32_t frameCount)
    : start(position), takeOffset(offset), frames(frameCount), source(std::move(take)) {
    fitToTake();
}

Segment::~Segment() = default;

void Segment::fitToTake() {
    if (source && source->hasAudio()) {
        const uint32_t all = source->frames();
        // The offset is cut first so that the subtraction below cannot wrap. In a take of 100
        // frames, offset 120 with count 50 becomes 100 and 0, and offset 80 with count 50 becomes
        // 80 and 20.
        takeOffset = std::min(takeOffset, all);
        frames = std::min(frames, all - takeOffset);
    }
    // Has to follow the cut of the count, and runs for a take without audio too.
    fadeInFrames = std::min(fadeInFrames, frames);
    fadeOutFrames = std::min(fadeOutFrames, frames);
}

void Segment::setFades(uint32_t in, uint32_t out) {
    fadeInFrames = std::min(in, frames);
    fadeOutFrames = std::min(out, frames);
}

// The sum is widened to 64 bits because a take without audio keeps whatever offset and count it
// was given.
TimeTicks Segment::length() const {
    // Measured on the take's own time line, so that the parts of a split add up to the whole.
    return source
               ? source->durationOf(uint64_t{takeOffset} + frames) - source->durationOf(takeOffset)
               : TimeTicks();
}

TimeTicks Segment::timeOf(uint32_t frame) const {
    return source ? start + source->durationOf(uint64_t{takeOffset} + frame) -
                        source->durationOf(takeOffset)
                  : start;
}

// A segment with no take and no frames counts as whole, since the count to match is then 0.
bool Segment::playsWholeTake() const {
    const uint32_t all = source ? source->frames() : 0;
    return takeOffset == 0 && frames == all;
}

const std::filesystem::path& Segment::path() const {
    // Static, so that the returned reference outlives the call.
    static const std::filesystem::path none;
    return source ? source->path() : none;
}

bool Segment::hasAudio() const {
    return source && source->hasAudio();
}

void Segment::setFile(const std::filesystem::path& path) {
    source = Take::open(path);
    if (frames == 0 && takeOffset == 0) {
        frames = source->frames();
    }
    fitToTake();
}

void Segment::draw(platform::Canvas& canvas, platform::Colour fill, const platform::Rect& lane,
                   TimeTicks viewStart, TimeTicks viewEnd) const {
    const TimeAxis axis(viewStart, viewEnd - viewStart, lane.right - lane.left);
    if (axis.span().count() <= 0) {
        return;
    }
    const int64_t x1 = axis.xOf(start);
    const int64_t x2 = axis.xOf(start + length());
    int32_t top = lane.top;
    int32_t bottom = lane.bottom;
    // The margin is taken only from a lane at least 6 units high, which leaves the box about 2
    // units or more.
    if (bottom - top >= unitsToPixelsY(6)) {
        top += unitsToPixelsY(2);
        bottom -= unitsToPixelsY(2);
    }
    if (source != nullptr && !source->hasAudio()) {
        // The take's file is missing or refused: an outline with a cross, wide enough to see
        // where the take was, and no fill.
        const int64_t right = std::max(x2, x1 + unitsToPixelsX(kMissingMarkWidth));
        const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(right),
                                 bottom};
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        canvas.line(box.left, box.top, box.right, box.bottom);
        canvas.line(box.left, box.bottom, box.right, box.top);
        return;
    }
    const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(x2), bottom};
    // A segment with no take at all passes both tests and is drawn filled.
    if (source != nullptr && source->isConverting()) {
        // Silent until its copy at the output's rate is made: the outline alone, and the word
        // where it fits.
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        if (box.right - box.left >= unitsToPixelsX(kConvertingTextWidth)) {
            canvas.textCentred(box, u"converting");
        }
        return;
    }
    canvas.roundRect(box, unitsToPixelsX(4), unitsToPixelsY(4), fill);
}
