#include "tests/device/PipeWireServer.h"

#include "tests/support/ExternalTool.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Waits up to `timeout` for `ready`, while `alive` holds.
bool waitFor(const std::function<bool()>& ready, const std::function<bool()>& alive,
             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            return true;
        }
        if (!alive()) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

std::string pactl(const std::vector<std::string>& args) {
    const externaltool::Result r = externaltool::run("pactl", args);
    return r.exitCode == 0 ? r.output : std::string();
}

} // namespace

PipeWireServer::~PipeWireServer() {
    stop();
    if (ownRunFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(runFolder, ignored);
    }
}

std::vector<std::string> PipeWireServer::programs() const {
    return {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "parec"};
}

bool PipeWireServer::fail(std::string& error, const std::string& what) {
    error = what + ":\n" + log();
    stop();
    return false;
}

bool PipeWireServer::startLoopback(std::string& error) {
    // Sockets live in the runtime folder: their paths must fit in 108 bytes.
    runFolder = folder / "run";
    if ((runFolder / "pulse" / "native").string().size() > 100) {
        std::string pattern = "/tmp/korvalt-pipewire-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a runtime folder";
            return false;
        }
        runFolder = pattern;
        ownRunFolder = true;
    }
    const std::filesystem::path home = folder / "home";
    const std::filesystem::path config = home / ".config";
    for (const auto& dir : {home, runFolder}) {
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
    }
    std::filesystem::create_directories(config / "pipewire" / "pipewire.conf.d");
    std::filesystem::create_directories(config / "wireplumber" / "main.lua.d");
    std::filesystem::create_directories(config / "wireplumber" / "bluetooth.lua.d");
    // The graph runs at 44100 Hz and wakes at most every 1024 frames (23 ms), for the server
    // and for its PulseAudio clients: these servers run without realtime priority, and shorter
    // cycles skip when other work loads the machine. A mono stream into the stereo sink and
    // out of its monitor into a mono stream keeps its level, as with PulseAudio: PipeWire's
    // mix otherwise adds 3 dB on the way.
    std::ofstream(config / "pipewire" / "pipewire.conf.d" / "korvalt.conf")
        << "context.properties = {\n"
           "    default.clock.rate = 44100\n"
           "    default.clock.allowed-rates = [ 44100 ]\n"
           "    default.clock.min-quantum = 1024\n"
           "}\n";
    std::filesystem::create_directories(config / "pipewire" / "pipewire-pulse.conf.d");
    std::ofstream(config / "pipewire" / "pipewire-pulse.conf.d" / "korvalt.conf")
        << "stream.properties = {\n"
           "    channelmix.normalize = true\n"
           "}\n"
           "pulse.properties = {\n"
           "    pulse.min.quantum = 1024/44100\n"
           "}\n";
    // No hardware: the null sink is the only device, and no card or camera is touched.
    std::ofstream(config / "wireplumber" / "main.lua.d" / "51-korvalt.lua")
        << "alsa_monitor.enabled = false\n"
           "v4l2_monitor.enabled = false\n"
           "libcamera_monitor.enabled = false\n";
    std::ofstream(config / "wireplumber" / "bluetooth.lua.d" / "51-korvalt.lua")
        << "bluez_monitor.enabled = false\n";

    const std::filesystem::path busSocket = runFolder / "bus";
    const std::filesystem::path pulseSocket = runFolder / "pulse" / "native";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local" / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runFolder.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + busSocket.string()).c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + pulseSocket.string()).c_str(), 1);
    ::setenv("PULSE_COOKIE", (home / "cookie").c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("PULSE_RUNTIME_PATH");

    const std::filesystem::path logFile = folder / "pipewire.log";
    // WirePlumber and pipewire-pulse end without a session bus; a private one stands in for
    // the desktop's.
    if (!bus.start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--address=unix:path=" + busSocket.string()},
                   logFile, logFile)) {
        return fail(error, "cannot start dbus-daemon");
    }
    if (!waitFor([&] { return std::filesystem::exists(busSocket); }, [&] { return bus.running(); },
                 10s)) {
        return fail(error, "dbus-daemon did not come up");
    }
    // Run as root none of these needs more: the private folders stand in for a user's session.
    if (!pipewire.start({"pipewire"}, logFile, logFile)) {
        return fail(error, "cannot start pipewire");
    }
    if (!waitFor([&] { return std::filesystem::exists(runFolder / "pipewire-0"); },
                 [&] { return pipewire.running(); }, 10s)) {
        return fail(error, "pipewire did not come up");
    }
    if (!sessionManager.start({"wireplumber"}, logFile, logFile) ||
        !pulse.start({"pipewire-pulse"}, logFile, logFile)) {
        return fail(error, "cannot start wireplumber and pipewire-pulse");
    }
    const auto allAlive = [&] {
        return bus.running() && pipewire.running() && sessionManager.running() && pulse.running();
    };
    if (!waitFor([&] { return !pactl({"info"}).empty(); }, allAlive, 10s)) {
        return fail(error, "pipewire-pulse did not answer within 10 s");
    }
    if (pactl({"load-module", "module-null-sink", std::string("sink_name=") + kSink, "rate=44100",
               "channels=2"})
            .empty()) {
        return fail(error, "cannot load the null sink");
    }
    pactl({"set-default-sink", kSink});
    pactl({"set-default-source", std::string(kSink) + ".monitor"});
    // WirePlumber takes the defaults over a moment later.
    if (!waitFor(
            [&] {
                return pactl({"get-default-sink"}).starts_with(kSink) &&
                       pactl({"get-default-source"}).starts_with(std::string(kSink) + ".monitor");
            },
            allAlive, 10s)) {
        return fail(error, "the null sink did not become the default");
    }
    if (!reader.start(
            {"parec", "-d", std::string(kSink) + ".monitor", "--latency-msec=20", "--raw"},
            "/dev/null", folder / "parec.log")) {
        return fail(error, "cannot start parec");
    }
    std::this_thread::sleep_for(1s); // the sink gets going
    if (!allAlive()) {
        return fail(error, "a PipeWire process ended");
    }
    return true;
}

void PipeWireServer::stop() {
    reader.stop();
    pulse.stop();
    sessionManager.stop();
    pipewire.stop();
    bus.stop();
}

std::string PipeWireServer::log() const {
    std::ifstream in(folder / "pipewire.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
