// Drops the process's privileges to those of the user "nobody" when it runs as root, so that
// file modes stop it as they stop a user. For a child process only: there is no way back.
#pragma once

#include <grp.h>
#include <unistd.h>

namespace unprivileged {

constexpr uid_t kNobody = 65534;

// True when the process is (or now is) an ordinary user.
inline bool become() {
    if (::geteuid() != 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

} // namespace unprivileged
