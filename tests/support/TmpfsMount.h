// A real file system that fills up, for tests. Mounting needs root (CI runs as root); where it
// fails, isMounted is false and why says why, so that the test reports itself skipped with it.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

// A tmpfs of the given size on a folder, unmounted when this goes. Where it can, the test first
// moves into a mount namespace of its own, so that the mount also goes when the test process
// dies before its destructors run: a mount left behind would make the next rm -rf of the build
// folder fail.
class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& folder, const std::string& size) : where(folder) {
        if (::unshare(CLONE_NEWNS) == 0) {
            // Nothing mounted from here on reaches the namespace the test was started in.
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        }
        std::filesystem::create_directories(where);
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted = true;
        } else {
            error = std::strerror(errno);
        }
    }
    ~TmpfsMount() {
        if (mounted && ::umount(where.c_str()) != 0) {
            ::umount2(where.c_str(), MNT_DETACH); // still in use: gone once released
        }
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return mounted; }
    const std::string& why() const { return error; }

private:
    std::filesystem::path where;
    bool mounted = false;
    std::string error;
};
