// One buffer handed to a wave device: the fields of the system's WAVEHDR that are used, and
// whether a failure of the stream returned it. The memory it points to belongs to whoever
// queued it; the driver only fills or plays it between the hand-over and the done event.
#pragma once

#include <cstdint>

namespace platform {

struct WaveHeader {
    static constexpr uint32_t kPrepared = 0x2; // WHDR_PREPARED

    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;  // bytes
    uint32_t bytesRecorded = 0; // input: bytes captured into it, from its start
    void* user = nullptr;       // dwUser: whatever the owner wants back with the done event
    uint32_t flags = 0;
    // Came back because the stream failed (see WaveClient::onWaveFailed), not because it was
    // played or filled to its end; an input's bytesRecorded says how much it holds.
    bool failed = false;
};

} // namespace platform
