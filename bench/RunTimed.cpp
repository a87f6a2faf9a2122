// korvalt_run_timed: runs one or more commands at once and prints, when all have ended, the
// wall clock from the first start to the last end and the processor time (user + system) of
// all of them together, in seconds to the millisecond: "WALL CPU". The comparison scripts time
// every program with it, so that no shell's own forks and waits count against one of them.
//
// usage: korvalt_run_timed COMMAND [ARGS...] [--and COMMAND [ARGS...]]...
// Each command's standard output and error go to /dev/null. The exit status is 0 when every
// command ended with 0, else 1 (the failed command is named on standard error); 2 for bad use.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<char*>> commands(1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--and") == 0) {
            commands.emplace_back();
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    for (auto& command : commands) {
        if (command.empty()) {
            std::fprintf(stderr, "usage: korvalt_run_timed COMMAND [ARGS...] [--and COMMAND "
                                 "[ARGS...]]...\n");
            return 2;
        }
        command.push_back(nullptr);
    }
    // Everything the children need is made before the clock starts.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) {
        std::perror("korvalt_run_timed: /dev/null");
        return 1;
    }
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const double start = now();
    std::vector<pid_t> children;
    for (auto& command : commands) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            ::execvp(command[0], command.data());
            ::_exit(127);
        }
        if (pid < 0) {
            std::perror("korvalt_run_timed: fork");
            return 1;
        }
        children.push_back(pid);
    }
    int status = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        int waited = 0;
        while (::waitpid(children[i], &waited, 0) < 0) {
            if (errno != EINTR) {
                std::perror("korvalt_run_timed: waitpid");
                return 1;
            }
        }
        if (!WIFEXITED(waited) || WEXITSTATUS(waited) != 0) {
            std::fprintf(stderr, "korvalt_run_timed: failed: %s\n", commands[i][0]);
            status = 1;
        }
    }
    const double wall = now() - start;
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime);
    std::printf("%.3f %.3f\n", wall, cpu);
    return status;
}
