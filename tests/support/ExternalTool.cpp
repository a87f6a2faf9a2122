/*
 * Looks programs up on PATH and runs them as child processes, collecting their output through
 * pipes. Both ways of running fork, point the child's standard descriptors at the pipes and
 * /dev/null, and then execute the program there. The parent closes its write ends, reads to end of
 * file and only then waits for the exit code. One pipe carries both outputs in run, while
 * runSeparately polls two.
 */
#include "tests/support/ExternalTool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace externaltool {

bool available(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/usr/bin::/bin", gives a bare relative name, so the current
        // folder is searched, as execvp does.
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// The pointers borrow the strings' own storage, so program and arguments must outlive the vector.
// execvp needs the closing null to find the end.
std::vector<char*> argumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Gives -1 when the fork failed, the wait failed or a signal ended the child. A program that could
// not be executed shows as 127, from the child's _exit.
int waitForExit(pid_t pid) {
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

} // namespace

Result run(const std::string& program, const std::vector<std::string>& arguments) {
    return run(program, arguments, {});
}

Result run(const std::string& program, const std::vector<std::string>& arguments,
           const std::function<void()>& inChild) {
    Result result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return result;
    }
    std::vector<char*> argv = argumentVector(program, arguments);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // A program that reads its input gets end of file at once instead of waiting on the
        // terminal.
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
        }
        if (inChild) {
            // Descriptors the test process left open would count against a lowered limit.
            ::close_range(3, ~0U, 0);
            inChild();
        }
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char chunk[4096];
    ssize_t n;
    // Reading comes before waiting: a child that fills the pipe blocks until someone empties it,
    // so waiting first could hang both processes.
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) {
        result.output.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    result.exitCode = waitForExit(pid);
    return result;
}

SeparateResult runSeparately(const std::string& program,
                             const std::vector<std::string>& arguments) {
    SeparateResult result;
    int outFds[2];
    int errFds[2];
    if (::pipe(outFds) != 0) {
        return result;
    }
    if (::pipe(errFds) != 0) {
        ::close(outFds[0]);
        ::close(outFds[1]);
        return result;
    }
    std::vector<char*> argv = argumentVector(program, arguments);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFds[1], 1);
        ::dup2(errFds[1], 2);
        for (const int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) {
            ::close(fd);
        }
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
        }
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outFds[1]);
    ::close(errFds[1]);
    // Both pipes are read as they fill, so a program that writes much to one cannot block.
    pollfd fds[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe is marked with descriptor -1, which poll skips. Any event leads to a
            // read, since a hang-up may still have data before it.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Descriptors are still open here only if poll itself failed.
    for (const pollfd& p : fds) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
    }
    result.exitCode = waitForExit(pid);
    return result;
}

} // namespace externaltool
