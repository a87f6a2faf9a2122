/*
 * Keeps the shown and the heard play position apart and, while the view follows, works out which
 * start brings a given time into view.
 */
#include "ui/song/trackview/PlayLineFollower.h"

#include <algorithm>

void PlayLineFollower::showPosition(TimeTicks position) {
    if (position < shown) {
        hearing = false; // moved back: the line starts again from here
    }
    shown = position;
}

void PlayLineFollower::showHeardPosition(TimeTicks position) {
    heard = position;
    hearing = true;
}

void PlayLineFollower::moveTo(TimeTicks position) {
    shown = position;
    hearing = false;
    following = true;
}

bool PlayLineFollower::pageFor(TimeTicks t, TimeTicks start, TimeTicks span, TimeTicks& to) const {
    if (!following) {
        return false;
    }
    const TimeTicks end = start + span;
    if (t >= end) {
        // With start 0 and span 100, t 120 pages to 100, while t 250 lies past that page too and
        // becomes the start itself.
        to = t >= end + span ? t : end;
        return true;
    }
    if (t < start) {
        to = std::max(TimeTicks(0), t);
        return true;
    }
    return false;
}
