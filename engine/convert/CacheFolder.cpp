/*
 * Works out where cached files live, identifies a take by path, size and modification time, and
 * reads or clears cache entries without following links. A take that changes in size or time gets
 * another key, so an old copy no longer matches.
 */
#include "engine/convert/CacheFolder.h"

#include "model/FileIo.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cachefolder {

std::filesystem::path under(std::string_view name) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base;
    // A relative path in the variable is ignored, as if it were unset.
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache";
    }
    return base / "korvalt" / std::filesystem::path(name);
}

std::string takeKey(const std::filesystem::path& absoluteTake, const struct stat& info) {
    std::ostringstream key;
    key << "path " << absoluteTake.native() << "\nsize " << info.st_size << "\nmodified "
        << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec << "\n";
    return key.str();
}

uint64_t nameHash(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        // Without the cast a byte from 0x80 up would be sign-extended where char is signed and
        // give another hash there.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

bool isOwnFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void removeUnlessOwnFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        std::error_code ignored;
        // Removes a link itself, not its target; a folder goes only when empty.
        std::filesystem::remove(path, ignored);
    }
}

fileio::ReplaceOptions replaceOptions() {
    fileio::ReplaceOptions options;
    options.tag = "partial";
    options.followLinks = false;
    return options;
}

std::string readText(const std::filesystem::path& path, uint64_t mostBytes) {
    fileio::Error error;
    fileio::FileStatus status;
    const int fd = fileio::openForReading(path, error, &status, fileio::Links::Refuse);
    if (fd < 0) {
        return {};
    }
    std::string text;
    if (status.size <= mostBytes) {
        // One byte more than the file had when opened tells of a file that grew since.
        text.resize(static_cast<size_t>(status.size) + 1);
        // Trimmed to what was read. For a file of 100 bytes the buffer has 101: reading 101 means
        // it grew and gives an empty text.
        text.resize(fileio::readAll(fd, text.data(), text.size(), 0));
        if (text.size() > status.size) {
            text.clear();
        }
    }
    ::close(fd);
    return text;
}

} // namespace cachefolder
