// Song time across a view of a given width: the time at the view's left edge, the x of that
// edge (`left`, 0 unless the time starts right of something else) and a scale of `span` ticks
// per `width` pixels (or dialog units). The one place where time becomes x and x
// becomes time. Integer arithmetic on ticks (with a 128-bit product), truncated toward zero,
// so nothing is cut to milliseconds first and nothing overflows at any position.
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>

class TimeAxis {
public:
    // An empty axis: every x is 0 and every time is the start.
    constexpr TimeAxis() = default;
    // span: the ticks shown across `width` from x `left` on; an axis with either not above 0
    // is empty.
    constexpr TimeAxis(TimeTicks start, TimeTicks span, int64_t width, int64_t left = 0)
        : viewStart(start), viewSpan(span), viewWidth(width), viewLeft(left) {}

    TimeTicks start() const { return viewStart; }
    TimeTicks span() const { return viewSpan; }
    // The time at the right edge: start + span.
    TimeTicks end() const { return viewStart + viewSpan; }
    int64_t width() const { return viewWidth; }
    // The x of the start and of the end: left() + width().
    int64_t left() const { return viewLeft; }
    int64_t right() const { return viewLeft + viewWidth; }
    bool isEmpty() const { return viewSpan.count() <= 0 || viewWidth <= 0; }

    // The x at which the time lies: left + (t − start) × width / span. Times left of the view
    // give x left of left(). left() on an empty axis.
    int64_t xOf(TimeTicks t) const;
    // The time at pixel x nearest the start: start + (x − left) × span / width rounded away
    // from the start, so that xOf(timeAt(x)) is x again. The start on an empty axis.
    TimeTicks timeAt(int64_t x) const;
    // The ticks that `dx` pixels cover; for moving by a distance.
    TimeTicks durationOf(int64_t dx) const { return timeAt(viewLeft + dx) - viewStart; }

private:
    TimeTicks viewStart;
    TimeTicks viewSpan;
    int64_t viewWidth = 0;
    int64_t viewLeft = 0;
};
