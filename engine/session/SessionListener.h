// Hears what a SongSession does: everything its transport tells (state, position, a take
// started, a full disk, a failed device, conversions), and where a finished take went. Every
// call comes on the UI thread, from inside a session or transport operation or a device's
// done event; a listener may call the session's operations from inside, but must not destroy
// it.
#pragma once

#include "core/TimeTicks.h"
#include "engine/transport/TransportListener.h"

#include <cstdint>
#include <filesystem>

class Track;

class SessionListener : public TransportListener {
public:
    // The finished take is a segment on `track` now (a new track at the end when the selected
    // one went away while recording) and journaled there until a save. The state change to
    // stopped follows.
    virtual void onTakePlaced(Track* track, bool newTrack) = 0;
    // Looping was turned on or off (Transport::setLooping).
    virtual void onLoopingChanged(bool looping) { (void)looping; }

    // The session places every finished take itself and tells onTakePlaced instead.
    void onTakeFinished(const std::filesystem::path&, const TimeTicks&, uint32_t) final {}
};
