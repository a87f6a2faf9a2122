// The loop servers by name, for the test executables that run one of them each: the
// executable's compile definition KORVALT_LOOPBACK_SERVER names it. JACK's needs JACK's
// headers (KORVALT_HAVE_JACK).
#pragma once

#if KORVALT_HAVE_JACK
#include "tests/device/JackServer.h"
#endif
#include "tests/device/LoopbackServer.h"
#include "tests/device/PipeWireServer.h"
#include "tests/device/PulseServer.h"

#include <memory>
#include <string>

// "PulseAudio", "PipeWire" or "JACK"; null for another name.
inline std::unique_ptr<LoopbackServer> makeLoopbackServer(const std::string& name) {
    if (name == "PulseAudio") {
        return std::make_unique<PulseServer>();
    }
    if (name == "PipeWire") {
        return std::make_unique<PipeWireServer>();
    }
#if KORVALT_HAVE_JACK
    if (name == "JACK") {
        return std::make_unique<JackServer>();
    }
#endif
    return nullptr;
}
