// Holds the process's limit of open files (its soft limit) low, and puts it back.
#pragma once

#include <sys/resource.h>

class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lower = saved;
        lower.rlim_cur = files < saved.rlim_max ? files : saved.rlim_max;
        lowered = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    bool holds() const { return lowered; }

private:
    rlimit saved{};
    bool lowered = false;
};
