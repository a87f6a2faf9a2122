#include "tests/device/PulseServer.h"

#include "tests/support/ExternalTool.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Starts `args` with this process's environment; standard output goes to `out`, standard
// error to `logFile`.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out,
            const std::filesystem::path& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `timeout` for the child to end; kills it when it does not.
void reap(pid_t& pid, int signal, std::chrono::milliseconds timeout) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

PulseServer::~PulseServer() {
    stop();
    if (ownRunFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(runFolder, ignored);
    }
}

bool PulseServer::start(std::string& error) {
    // A socket path must fit in 108 bytes; a deep build folder may not leave room.
    runFolder = folder / "run";
    if ((runFolder / "native").string().size() > 100) {
        std::string pattern = "/tmp/korvalt-pulse-XXXXXX";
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
    const std::string socket = (runFolder / "native").string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runFolder.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", runFolder.c_str(), 1);
    ::setenv("PULSE_STATE_PATH", state.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("PULSE_COOKIE", (state / "cookie").c_str(), 1);

    const std::filesystem::path script = folder / "server.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                          << socket << "\n"
                          << "load-module module-null-sink sink_name=" << kSink
                          << " rate=44100 channels=2\n"
                          << "set-default-sink " << kSink << "\n"
                          << "set-default-source " << kSink << ".monitor\n";
    // Run as root this needs no --system: the private folders above stand in for it.
    daemon = spawn({"pulseaudio", "-n", "-F", script.string(), "--daemonize=no",
                    "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                    "--high-priority=no", "--no-cpu-limit=yes", "--log-target=stderr"},
                   folder / "pulseaudio.log", folder / "pulseaudio.log");
    if (daemon <= 0) {
        error = "cannot start pulseaudio";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (exited(daemon)) {
            daemon = -1;
            error = "pulseaudio ended at once:\n" + log();
            return false;
        }
        if (std::filesystem::exists(socket) && externaltool::run("pactl", {"info"}).exitCode == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "pulseaudio did not answer within 10 s:\n" + log();
    return false;
}

bool PulseServer::startMonitorReader(std::string& error) {
    reader = spawn({"parec", "-d", std::string(kSink) + ".monitor", "--latency-msec=20", "--raw"},
                   "/dev/null", folder / "parec.log");
    if (reader <= 0) {
        error = "cannot start parec";
        return false;
    }
    return true;
}

void PulseServer::kill() {
    reap(reader, SIGKILL, std::chrono::seconds(5));
    reap(daemon, SIGKILL, std::chrono::seconds(5));
}

void PulseServer::stop() {
    reap(reader, SIGTERM, std::chrono::seconds(5));
    reap(daemon, SIGTERM, std::chrono::seconds(5));
}

std::string PulseServer::log() const {
    std::ifstream in(folder / "pulseaudio.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
