// A scratch folder for one fuzzer process, in $KORVALT_FUZZ_TMP, else in memory where the
// host has /dev/shm, removed at exit. Fuzzers write every input to a file there, since the loaders
// read files.
#pragma once

#include <cstdlib>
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

} // namespace fuzzfolder
