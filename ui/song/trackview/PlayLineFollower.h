// The play position the track view shows, fed by the transport: the position it reports (a
// buffer at a time, and the owner's locates) and, while it runs, the position heard from the
// output now, where the play line is drawn. While following, the view pages so that the line
// stays in view; scrolling by hand stops that. UI thread only.
#pragma once

#include "core/TimeTicks.h"

class PlayLineFollower {
public:
    // The position shown.
    TimeTicks position() const { return shown; }
    // Where the play line is drawn: the heard position while there is one, else the shown.
    TimeTicks line() const { return hearing ? heard : shown; }
    // A position reported; one before the one shown (a locate, a stop) also ends the heard
    // position's moving on.
    void showPosition(TimeTicks position);
    void showHeardPosition(TimeTicks position);
    // The position tapped on the measure strip: shown at once, and the view follows again.
    void moveTo(TimeTicks position);
    void advanceBy(TimeTicks duration) { shown += duration; }

    bool isFollowing() const { return following; }
    void startFollowing() { following = true; }
    void stopFollowing() { following = false; }
    // While following, where the view that shows `span` from `start` goes so that time t is
    // in view: a page on (the old right edge becomes the left one, or t itself after a jump),
    // or back to t. False when the view stays.
    bool pageFor(TimeTicks t, TimeTicks start, TimeTicks span, TimeTicks& to) const;

private:
    TimeTicks shown;
    TimeTicks heard; // valid while hearing
    bool hearing = false;
    bool following = true;
};
