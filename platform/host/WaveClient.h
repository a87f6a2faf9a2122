// Receives the done events of one open wave stream.
#pragma once

#include "platform/host/WaveHeader.h"

#include <string>

namespace platform {

class WaveClient {
public:
    virtual ~WaveClient() = default;
    // On the thread that opened the stream, from its Qt event loop, one header at a time and in
    // the order the headers were handed over. The header is no longer touched by the driver.
    virtual void onWaveDone(WaveHeader* header) = 0;
    // The stream ended with an error; `message` is the host's text (UTF-8). Arrives after the
    // done events of the headers the failure returned (marked `failed`). Until the next reset
    // the stream holds whatever is handed over without playing or filling it. A reset drops a
    // failure not delivered yet: it ended a run that is over.
    virtual void onWaveFailed(const std::string& message) { (void)message; }
};

} // namespace platform
