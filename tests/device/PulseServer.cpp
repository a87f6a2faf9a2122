/*
 * Runs a throwaway PulseAudio daemon and a parec reader as child processes and points this
 * process's environment at them. start() comes first: it settles the folders, sets the variables,
 * writes the daemon's script and polls until the server answers. startMonitorReader() passes no
 * server address, so it depends on the PULSE_SERVER value that start() has set. startLoopback()
 * chains the two, and both ways of ending stop the reader before the daemon it is connected to.
 */
#include "tests/device/PulseServer.h"

#include "tests/support/ExternalTool.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

PulseServer::~PulseServer() {
    stop();
    // Set only when start() moved the sockets to /tmp. Otherwise the run folder lies inside the
    // test's own folder. The error_code overload matters here, because an exception leaving a
    // destructor would end the test process.
    if (ownRunFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(runFolder, ignored);
    }
}

bool PulseServer::start(std::string& error) {
    // A socket path must fit in 108 bytes; a deep build folder may not leave room.
    runFolder = folder / "run";
    // A path of 100 characters still stays in the build folder, one of 101 moves to /tmp, where
    // the whole socket path is 32 characters long.
    if ((runFolder / "native").string().size() > 100) {
        std::string pattern = "/tmp/korvalt-pulse-XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so it needs a writable string, and
        // pattern holds the real folder afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a runtime folder";
            return false;
        }
        runFolder = pattern;
        ownRunFolder = true;
    }
    const std::filesystem::path home = folder / "home";
    const std::filesystem::path state = folder / "state";
    for (const auto& dir : {home, state, runFolder}) {
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
    }
    // The script, PULSE_SERVER and the wait loop below all use this one string. If they differed,
    // clients would look for a socket the daemon does not open.
    const std::string socket = (runFolder / "native").string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runFolder.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", runFolder.c_str(), 1);
    ::setenv("PULSE_STATE_PATH", state.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("PULSE_COOKIE", (state / "cookie").c_str(), 1);

    const std::filesystem::path script = folder / "server.pa";
    // The stream is a temporary, closed at the end of the statement, so the script is completely
    // on disk before the daemon reads it.
    std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                          << socket << "\n"
                          << "load-module module-null-sink sink_name=" << kSink
                          << " rate=44100 channels=2\n"
                          << "set-default-sink " << kSink << "\n"
                          << "set-default-source " << kSink << ".monitor\n";
    // Run as root this needs no --system: the private folders above stand in for it.
    const bool started =
        daemon.start({"pulseaudio", "-n", "-F", script.string(), "--daemonize=no",
                      "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                      "--high-priority=no", "--no-cpu-limit=yes", "--log-target=stderr"},
                     folder / "pulseaudio.log", folder / "pulseaudio.log");
    if (!started) {
        error = "cannot start pulseaudio";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Looking at the child first reports a bad script or a missing module with its log right
        // away, not after the full 10 s.
        if (!daemon.running()) {
            error = "pulseaudio ended at once:\n" + log();
            return false;
        }
        // The socket file can appear before the server handles requests, so pactl must also
        // succeed. Testing for the file first avoids starting a pactl every 50 ms for nothing.
        if (std::filesystem::exists(socket) && externaltool::run("pactl", {"info"}).exitCode == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "pulseaudio did not answer within 10 s:\n" + log();
    return false;
}

bool PulseServer::startMonitorReader(std::string& error) {
    if (!reader.start(
            {"parec", "-d", std::string(kSink) + ".monitor", "--latency-msec=20", "--raw"},
            "/dev/null", folder / "parec.log")) {
        error = "cannot start parec";
        return false;
    }
    return true;
}

void PulseServer::kill() {
    reader.stop(SIGKILL);
    daemon.stop(SIGKILL);
}

void PulseServer::stop() {
    reader.stop();
    daemon.stop();
}

std::vector<std::string> PulseServer::programs() const {
    return {"pulseaudio", "pactl", "parec"};
}

bool PulseServer::startLoopback(std::string& error) {
    // The reader is tried only once the server answers, and error holds the reason of whichever
    // step failed. A daemon that is already running is left to stop() or the destructor.
    if (!start(error) || !startMonitorReader(error)) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the null sink gets going
    return true;
}

std::string PulseServer::log() const {
    // If the log cannot be opened, nothing is copied and the result is an empty string, so the
    // error texts in start() can call this at any stage.
    std::ifstream in(folder / "pulseaudio.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
