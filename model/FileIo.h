// Little-endian fields and whole reads and writes at a file offset, over POSIX descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace fileio {

inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline uint16_t getLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void putChars(uint8_t* p, const char (&four)[5]) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(four[i]);
    }
}
inline bool hasChars(const uint8_t* p, const char (&four)[5]) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] != static_cast<uint8_t>(four[i])) {
            return false;
        }
    }
    return true;
}

// pwrite until done, retrying interrupted and partial writes. Returns the bytes written.
size_t writeAll(int fd, const void* data, size_t size, uint64_t offset);
// pread until done or the end of the file. Returns the bytes read.
size_t readAll(int fd, void* data, size_t size, uint64_t offset);
// Creates a new file, exclusively, under the first of the names nameFor(0), nameFor(1), ... that
// is free, trying at most `attempts` of them. Returns the descriptor, open for writing, with the
// name in `created`; -1 with errno set when a name fails for another reason than being taken,
// or EEXIST when all of them are.
int createNew(const std::function<std::filesystem::path(unsigned attempt)>& nameFor,
              unsigned attempts, unsigned mode, std::filesystem::path& created);
// Flushes the folder holding `file`, so that a rename into it survives a power loss. Failures
// are ignored: the rename itself has happened.
void syncFolderOf(const std::filesystem::path& file);

} // namespace fileio
