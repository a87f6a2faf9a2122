// A private JACK server for one test: jackd with its dummy driver (no sound card, the clock is
// a timer) under a server name of its own, so that no other JACK client on the machine sees
// it. PortAudio reaches it through ALSA's "jack" device, whose every stream is a JACK client
// of two ports. While the server runs, a client of the fixture connects the output ports of
// Korvalt's playback to the input ports of its capture, in order (out_000 to in_000, ...), as
// soon as they exist: what is played comes straight back.
#pragma once

#include "tests/device/ChildProcess.h"
#include "tests/device/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;

class JackServer : public LoopbackServer {
public:
    static constexpr int kPeriodFrames = 1024;

    JackServer() = default;
    ~JackServer() override;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    std::string name() const override { return "JACK"; }
    std::vector<std::string> programs() const override { return {"jackd"}; }
    // Sets JACK_DEFAULT_SERVER (the server's own name) and JACK_NO_START_SERVER for this
    // process. 44100 Hz, two capture and two playback ports, no realtime scheduling. First
    // clears what gone servers of ours left behind.
    bool startLoopback(std::string& error) override;
    std::u16string deviceName() const override { return u"jack"; }
    // Once the streams this process closed have closed (their JACK clients), so that jackd
    // ends by itself and unregisters.
    void stop() override;
    std::string log() const override;

    // Output-to-input connections the fixture has made so far.
    int connectionsMade() const;
    // The server's name, "korvalt-PID-N" (PID: the test process's).
    const std::string& registeredName() const { return serverName; }

    // The names of the servers that JACK's registry in /dev/shm lists.
    static std::vector<std::string> registeredServers();
    // The files in /dev/shm that JACK made for the server of `name` or its clients.
    static std::vector<std::filesystem::path> filesOf(const std::string& name);

private:
    // JACK's registry holds a few servers, and jackd forgets one only when it stops cleanly
    // or when a server of the same name starts after its process has gone. What servers of
    // ours left behind (named korvalt-PID-N, their PID gone) is cleared: each registered one
    // is started under its name and stopped, and their files are removed.
    static void clearGoneServers(const std::filesystem::path& folder);
    // Starts jackd named `name`, its output into `logFile`, and waits until the fixture's
    // client connects to it; false, with the reason, when it does not come up.
    static bool startDaemon(ChildProcess& daemon, const std::string& name,
                            const std::filesystem::path& logFile, jack_client_t*& client,
                            std::string& error);
    // Runs on the fixture's own thread: JACK forbids connecting from its callbacks.
    void connectPorts();
    void connectOnce();

    TempDir folder;
    std::string serverName;
    ChildProcess daemon;
    jack_client_t* client = nullptr;
    std::thread connector;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool portsChanged = false;
    bool quitting = false;
    int connections = 0;
};
