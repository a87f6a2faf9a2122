#include "engine/convert/CacheFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cachefolder {

std::filesystem::path under(std::string_view name) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base;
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
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace cachefolder
