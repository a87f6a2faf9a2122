// Makes a folder unwritable for as long as this lives, for root too: a user's process gets a
// folder of mode 0555; root, whom modes do not stop, gets a read-only bind mount of the folder
// on itself, inside a mount namespace of the process's own, so the mount goes with the process
// however it ends. `error` says why neither could be done (the test then reports itself
// skipped with it).
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : where(std::move(folder)) {
        if (::geteuid() != 0) {
            if (::chmod(where.c_str(), 0555) == 0) {
                byMode = true;
            } else {
                error = std::string("chmod: ") + std::strerror(errno);
            }
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            error = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        // Nothing mounted from here on reaches the namespace the test was started in.
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error = std::string("bind mount: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
            0) {
            error = std::string("read-only remount: ") + std::strerror(errno);
            ::umount(where.c_str());
            return;
        }
        mounted = true;
    }
    ~ReadOnlyFolder() { restore(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Writable again, before the end of the test.
    void restore() {
        if (byMode) {
            ::chmod(where.c_str(), 0755);
            byMode = false;
        }
        if (mounted) {
            ::umount(where.c_str());
            mounted = false;
        }
    }

    bool ok() const { return byMode || mounted; }
    std::string error;

private:
    std::filesystem::path where;
    bool byMode = false;
    bool mounted = false;
};
