// Hears what the transport does. Every call comes on the UI thread, from inside a transport
// operation or a device's done event; a listener may call the transport's operations from
// inside, but must not destroy it.
#pragma once

#include "core/TimeTicks.h"
#include "engine/transport/TransportState.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Which of the transport's two devices something happened to.
enum class TransportDevice { Input, Output };

class TransportListener {
public:
    virtual ~TransportListener() = default;
    // Stopped, playing or recording now.
    virtual void onStateChanged(TransportState state) = 0;
    // The play position: once per output buffer while playing, after a locate, and after a
    // stop (where playing or recording started).
    virtual void onPositionMoved(const TimeTicks& position) = 0;
    // A take file was made and journaled; it records from the position on.
    virtual void onTakeStarted(const std::filesystem::path& take, const TimeTicks& position) = 0;
    // The take is finished and complete on disk; it belongs at the position, from its frame
    // `firstFrame` on (frames that would play before position 0 are left out), where it lines
    // up with the song that was heard while it was recorded. The listener places it on a
    // track (and tells Transport::takePlaced which). The state change to stopped follows.
    virtual void onTakeFinished(const std::filesystem::path& take, const TimeTicks& position,
                                uint32_t firstFrame) = 0;
    // The take could not be written on (the disk is full): the transport has stopped as
    // `stop` does, and the take keeps what was written.
    virtual void onDiskFull() = 0;
    // A device's stream ended with an error (`message`: the host's text, UTF-8). The
    // transport has stopped as `stop` does, keeping every frame captured before the failure.
    virtual void onDeviceFailed(TransportDevice device, const std::string& message) = 0;
    // A take at another rate than the output's could not be converted for playback (`reason`:
    // what failed, such as a full disk); its segments stay silent. Told once for each time the
    // song's takes are sent to be converted.
    virtual void onConversionFailed(const std::string& reason) { (void)reason; }
    // The cache folder could not hold a converted copy (`reason`: what failed); the copies are
    // made in memory instead and heard all the same. Told once for the transport's life.
    virtual void onCacheUnusable(const std::string& reason) { (void)reason; }
    // A take's converted copy is ready (it is heard from now on) or failed: a view that marks
    // converting takes can drop the mark.
    virtual void onConversionsChanged() {}
    // Looping was turned on or off (Transport::setLooping).
    virtual void onLoopingChanged(bool looping) { (void)looping; }
};
