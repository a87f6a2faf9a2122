// Receives the done events of one open wave stream.
#pragma once

#include "platform/WaveHeader.h"

namespace platform {

class WaveClient {
public:
    virtual ~WaveClient() = default;
    // On the thread that opened the stream, from its Qt event loop, one header at a time and in
    // the order the headers were handed over. The header is no longer touched by the driver.
    virtual void onWaveDone(WaveHeader* header) = 0;
};

} // namespace platform
