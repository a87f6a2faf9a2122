// What the user's caches of files made from takes share (the converted copies, the peaks):
// where they live, and the key that names the take file, as it is now, that a cached file was
// made from. Plain; any thread.
#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace cachefolder {

// $XDG_CACHE_HOME/korvalt/<name>/, or ~/.cache/korvalt/<name>/ when XDG_CACHE_HOME is unset or
// not an absolute path.
std::filesystem::path under(std::string_view name);

// The take's absolute path, size and modification time (to the nanosecond), one per line:
// "path …\nsize …\nmodified s.ns\n". A cached file whose key differs is stale.
std::string takeKey(const std::filesystem::path& absoluteTake, const struct stat& info);

// FNV-1a over the bytes (64 bits): file names in the caches.
uint64_t nameHash(std::string_view text);

// True when the path is a regular file itself, no link: one the cache may have made.
bool isOwnFile(const std::filesystem::path& path);

// Removes what is at the path unless it is such a file (a link, a FIFO, a device, ...): the
// link itself, never what it links to.
void removeUnlessOwnFile(const std::filesystem::path& path);

// The options with which a cache writes its files: each made anew and renamed into place, over
// a link there rather than through it.
fileio::ReplaceOptions replaceOptions();

// The whole of a file the cache made, at most `mostBytes` of it: empty when it cannot be read,
// is larger, or is not a regular file of its own (a link, a FIFO, a device). Never waits on the
// open.
std::string readText(const std::filesystem::path& path, uint64_t mostBytes);

} // namespace cachefolder
