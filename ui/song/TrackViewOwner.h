// What the track view tells the window that made it (the song window).
#pragma once

class Track;
class TimeTicks;

class TrackViewOwner {
public:
    virtual ~TrackViewOwner() = default;
    // The user selected another track, added one or removed one; none when none is selected.
    virtual void onSelectedTrackChanged(Track* track) = 0;
    // The user moved the play position (a tap on the measure strip); the view shows it.
    virtual void onPositionChanged(const TimeTicks& position) = 0;
};
