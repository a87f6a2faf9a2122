// A private PipeWire server for one test, as a desktop runs it: pipewire, WirePlumber to link
// the streams and pipewire-pulse for PulseAudio clients, on a session bus of their own, all
// in the test's own folder. A null sink whose monitor is the default source loops what is
// played back to the input; PortAudio reaches it through ALSA's "pulse" device, as it reaches
// PulseAudio. The processes are children of the test and are waited for when it stops.
#pragma once

#include "tests/device/ChildProcess.h"
#include "tests/device/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

class PipeWireServer : public LoopbackServer {
public:
    static constexpr const char* kSink = "korvalt_sink";

    PipeWireServer() = default;
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    std::string name() const override { return "PipeWire"; }
    std::vector<std::string> programs() const override;
    // Sets HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_STATE_HOME, DBUS_SESSION_BUS_ADDRESS,
    // PULSE_SERVER and PULSE_COOKIE for this process. The graph runs at 44100 Hz, so that
    // nothing is resampled on the way; a reader on the monitor keeps the sink from being
    // suspended when idle.
    bool startLoopback(std::string& error) override;
    std::u16string deviceName() const override { return u"pulse"; }
    void stop() override;
    std::string log() const override;

private:
    bool fail(std::string& error, const std::string& what);

    TempDir folder;
    std::filesystem::path runFolder;
    bool ownRunFolder = false;
    ChildProcess bus;
    ChildProcess pipewire;
    ChildProcess sessionManager;
    ChildProcess pulse;
    ChildProcess reader;
};
