// Little-endian fields, whole reads and writes at a file offset over POSIX descriptors, and the
// one way a whole file is replaced: a new file beside it, renamed over it once complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// Why a file operation failed: the system's error number and what was being done.
struct Error {
    int code = 0;       // errno; 0 when nothing failed
    std::string action; // such as "writing /songs/demo.zelproj.saving-4242-0"
    // The cause in words where the system has no text that says it ("not a regular file (a
    // FIFO)"); empty: the system's text for the code.
    std::string what;

    bool failed() const { return code != 0; }
    // The cause alone: `what`, else the system's text for the code ("Permission denied").
    std::string reason() const;
    // The cause, then the action in parentheses:
    // "No space left on device (writing /songs/demo.zelproj.saving-4242-0)".
    std::string message() const;
    // A failure; a code of 0 (a call that failed without setting errno) becomes EIO.
    static Error of(int code, std::string action);
};

// What the check of a file opened for reading found: its identity and size in bytes.
struct FileStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
};

// Opens a file to read it. The open never waits: without O_NONBLOCK a FIFO at the path holds
// it until a writer comes, a device may never answer. Only a regular file is taken; its
// descriptor is made blocking again and is closed on exec. -1 when the file cannot be read,
// with the cause in `error`: the system's (ENOENT for a missing file), EISDIR for a folder,
// EINVAL "not a regular file" for anything else. `status`, when given, receives what the
// check found, so that the caller needs no stat of its own. With Links::Refuse a symbolic link
// at the path is not followed: ELOOP "a symbolic link" (for files only this system makes, such
// as a cache's, where a link is never ours).
enum class Links { Follow, Refuse };
int openForReading(const std::filesystem::path& path, Error& error, FileStatus* status = nullptr,
                   Links links = Links::Follow);

// The new file that a writer fills: open for writing, empty, beside the file it replaces.
struct NewFile {
    int fd = -1;
    std::filesystem::path path;
};

struct ReplaceOptions {
    // Names the new file (see newFileName): "saving" for a project file, say.
    std::string_view tag = "new";
    // Called when the new file is complete and on disk, just before it is renamed over the
    // target; none by default. For tests that stop the process there.
    std::function<void(const std::filesystem::path& newFile)> beforeRename;
    // False: a symbolic link at the target is itself replaced by the new file, never what it
    // links to (a cache's files, which only this system makes).
    bool followLinks = true;
};

// The name of the new file that replaces a file in `folder`: "." + tag + "-" + the process id
// in 8 hexadecimal digits + "-" + the attempt in 4, such as ".saving-00001f2a-0000". Short and
// of fixed length, so that any target name the file system takes can be replaced; the first
// free one is taken, and a name left by a killed process is never reused or removed.
std::filesystem::path newFileName(const std::filesystem::path& folder, std::string_view tag,
                                  unsigned attempt);
// The file that a path names through any chain of symbolic links (the path itself when it is
// no link, or a link to nothing yet): replacing a linked file writes what it links to and leaves
// the link. ELOOP in `error` when the chain does not end.
std::filesystem::path resolveLinks(const std::filesystem::path& path, Error& error);

// Replaces the file at `target` by what `writer` writes: a new file beside it, flushed to disk,
// given the old file's permissions, renamed over the target, and the folder flushed. On any
// failure (the writer's own included) the new file is removed and the target stays as it was.
// A target that is a symbolic link stays one: the file it links to is replaced, in its own
// folder (unless the options say not to follow links). A writer may write through the
// descriptor or open the path again; it returns its failure, or an Error that has not failed.
Error replaceAtomically(const std::filesystem::path& target,
                        const std::function<Error(const NewFile& file)>& writer,
                        const ReplaceOptions& options = {});
// Writes all the bytes at the start of the new file.
Error writeBytes(const NewFile& file, std::string_view bytes);

} // namespace fileio
