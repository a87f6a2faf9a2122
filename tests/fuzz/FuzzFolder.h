// A scratch folder for one fuzzer process, in $KORVALT_FUZZ_TMP, else in memory where the
// host has /dev/shm, removed at exit. Fuzzers write every input to a file there, since the loaders
// read files.
#pragma once

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzfolder {

inline const std::filesystem::path& root() {
    static const std::filesystem::path folder = [] {
        // run-fuzzers.sh names a folder of its own and removes it afterwards: libFuzzer ends
        // the processes of its -fork jobs without running their exit handlers.
        const char* chosen = std::getenv("KORVALT_FUZZ_TMP");
        std::string base = chosen != nullptr ? chosen : "/dev/shm";
        if (::access(base.c_str(), W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp != nullptr ? tmp : "/tmp";
        }
        std::string pattern = base + "/korvalt-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline bool exists(const std::filesystem::path& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The input's bytes as the whole file at the path.
inline void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fuzzcheck::check(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size) &&
                         ::close(fd) == 0,
                     "cannot write the input");
}

} // namespace fuzzfolder
