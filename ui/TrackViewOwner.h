// What the track view tells the window that made it (the song window).
#pragma once

class Track;
class TimeTicks;

class TrackViewOwner {
public:
    virtual ~TrackViewOwner() = default;
    // The user selected another track, added one or removed one; none when none is selected.
    virtual void onSelectedTrackChanged(Track* track) = 0;
    // The play position changed: advanced during playback or set by a tap.
    virtual void onPositionChanged(const TimeTicks& position) = 0;
};
