// A program a test runs beside itself (a sound server, a reader on its monitor): started with
// the test's environment, its output kept in files, and stopped and waited for when the test
// is done. It is told SIGTERM when the test process dies, so that a crashed or timed-out test
// leaves no server running. Header only: the fixtures that use it are built into benchmarks
// too.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    // Stops the program (SIGTERM) when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs args[0], found on PATH, with the arguments after it: standard input from
    // /dev/null, standard output appended to `out`, standard error to `log`. False when
    // it cannot be started (or one runs already).
    bool start(const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& log);
    // True while the program runs; reaps it once it has ended.
    bool running();
    // Sends `signal` and waits up to `timeout` for the end, then kills it (SIGKILL).
    void stop(int signal = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    pid_t pid = -1;
};

inline ChildProcess::~ChildProcess() {
    stop();
}

inline bool ChildProcess::start(const std::vector<std::string>& args,
                                const std::filesystem::path& out,
                                const std::filesystem::path& log) {
    if (pid > 0 || args.empty()) {
        return false;
    }
    // Everything the child needs is made here: between fork and exec it may not allocate.
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t parent = ::getpid();
    pid_t child = -1;
    if (in >= 0 && outFd >= 0 && logFd >= 0) {
        child = ::fork();
        if (child == 0) {
            // Tied to the thread that forks: tests start their servers from the main thread.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(in, 0);
            ::dup2(outFd, 1);
            ::dup2(logFd, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    for (int fd : {in, outFd, logFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (child <= 0) {
        return false;
    }
    pid = child;
    return true;
}

inline bool ChildProcess::running() {
    if (pid <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

inline void ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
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
