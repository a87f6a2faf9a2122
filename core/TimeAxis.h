// Song time across a view of a given width: the time at the view's left edge and a scale of
// `span` ticks per `width` pixels (or dialog units). The one place where time becomes x and x
// becomes time. Integer arithmetic on ticks (with a 128-bit product), truncated toward zero,
// so nothing is cut to milliseconds first and nothing overflows at any position.
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>

class TimeAxis {
public:
    // An empty axis: every x is 0 and every time is the start.
    constexpr TimeAxis() = default;
    // span: the ticks shown across `width`; an axis with either not above 0 is empty.
    constexpr TimeAxis(TimeTicks start, TimeTicks span, int64_t width)
        : viewStart(start), viewSpan(span), viewWidth(width) {}

    TimeTicks start() const { return viewStart; }
    TimeTicks span() const { return viewSpan; }
    // The time at the right edge: start + span.
    TimeTicks end() const { return viewStart + viewSpan; }
    int64_t width() const { return viewWidth; }
    bool isEmpty() const { return viewSpan.count() <= 0 || viewWidth <= 0; }

    // The x at which the time lies, counted from the left edge: (t − start) × width / span.
    // Times left of the view give negative x. 0 on an empty axis.
    int64_t xOf(TimeTicks t) const;
    // The time at pixel x nearest the start: start + x × span / width rounded away from the
    // start, so that xOf(timeAt(x)) is x again. The start on an empty axis.
    TimeTicks timeAt(int64_t x) const;
    // The ticks that `dx` pixels cover; for moving by a distance.
    TimeTicks durationOf(int64_t dx) const { return timeAt(dx) - viewStart; }

private:
    TimeTicks viewStart;
    TimeTicks viewSpan;
    int64_t viewWidth = 0;
};
