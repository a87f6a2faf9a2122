// A private PulseAudio server for one test: a null sink whose monitor is the default source,
// reached through a unix socket in the test's own folder. It runs as a child of the test
// process, which points its own environment at it, and is waited for when it stops.
#pragma once

#include "tests/device/ChildProcess.h"
#include "tests/device/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

class PulseServer : public LoopbackServer {
public:
    static constexpr const char* kSink = "korvalt_sink";

    PulseServer() = default;
    ~PulseServer() override;
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the daemon and sets HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, PULSE_RUNTIME_PATH,
    // PULSE_STATE_PATH, PULSE_SERVER and PULSE_COOKIE for this process. Call it before
    // PortAudio is first used. False, with the reason, when the server does not come up.
    bool start(std::string& error);
    // Keeps a reader on the sink's monitor: an idle null sink stalls the first capture.
    bool startMonitorReader(std::string& error);
    // Kills the daemon outright (SIGKILL), as when a server dies.
    void kill();
    // Stops the reader and the daemon and waits for both.
    void stop() override;

    std::string log() const override;

    // The server with the reader on the monitor, once the sink runs; through the "pulse"
    // device.
    std::string name() const override { return "PulseAudio"; }
    std::vector<std::string> programs() const override;
    bool startLoopback(std::string& error) override;
    std::u16string deviceName() const override { return u"pulse"; }

private:
    TempDir folder;
    std::filesystem::path runFolder;
    bool ownRunFolder = false;
    ChildProcess daemon;
    ChildProcess reader;
};
