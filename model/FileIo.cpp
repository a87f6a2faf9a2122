/*
 * Wraps POSIX calls so that callers get whole transfers, checked descriptors and errors that name
 * the action. replaceAtomically ties the parts together: it resolves links, creates a new file in
 * the target's own folder, lets the writer fill it, flushes and closes it, and only then renames
 * it over the target. The first failure is the one reported, and each step after it but the close
 * and the removal of the new file is skipped.
 */
#include "model/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fileio {

// A count below size means failure. errno then holds the cause, except after a write that returned
// 0, which sets none; stopping there keeps the loop from spinning forever. When 60 of 100 bytes
// are taken, the next round writes 40 at offset + 60.
size_t writeAll(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// A short count stands for the end of the file and for a read error alike; the count alone does
// not tell them apart.
size_t readAll(int fd, void* data, size_t size, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int createNew(const std::function<std::filesystem::path(unsigned attempt)>& nameFor,
              unsigned attempts, unsigned mode, std::filesystem::path& created) {
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        std::filesystem::path candidate = nameFor(attempt);
        // O_EXCL makes the test for a free name and the creation one step, so two processes cannot
        // both get the same name. A symbolic link at the name counts as taken, even one to
        // nothing.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            created = std::move(candidate);
            return fd;
        }
        // Another cause, such as a missing folder or no permission, would meet the next names too,
        // so it ends the search at once.
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void syncFolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent path, which open would refuse; the file lies in the
    // current folder.
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string Error::reason() const {
    if (!what.empty()) {
        return what;
    }
    return code != 0 ? std::strerror(code) : "no error";
}

std::string Error::message() const {
    std::string text = reason();
    if (!action.empty()) {
        text += " (" + action + ")";
    }
    return text;
}

Error Error::of(int code, std::string action) {
    return Error{code != 0 ? code : EIO, std::move(action), {}};
}

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "an unknown kind of file";
}

} // namespace

int openForReading(const std::filesystem::path& path, Error& error, FileStatus* status,
                   Links links) {
    error = {};
    // Made only for a failure: an open that succeeds allocates nothing, so that a render that
    // opens takes stays free of allocations.
    const auto action = [&path] { return "opening " + path.native(); };
    const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    // O_NOCTTY keeps a terminal at the path from becoming the process's controlling terminal in
    // the moment before the check below turns it down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
    if (fd < 0) {
        error = Error::of(errno, action());
        // With links followed, ELOOP means a chain that does not end, and the system's text fits.
        // Only with O_NOFOLLOW does it mean that the path itself is a link.
        if (errno == ELOOP && noFollow != 0) {
            error.what = "a symbolic link";
        }
        return -1;
    }
    struct stat info {};
    // The descriptor is checked, not the path: the file found regular here is the one that gets
    // read, even if the path is given to another file meanwhile.
    if (::fstat(fd, &info) != 0) {
        error = Error::of(errno, action());
    } else if (S_ISDIR(info.st_mode)) {
        error = Error::of(EISDIR, action());
    } else if (!S_ISREG(info.st_mode)) {
        error = Error::of(EINVAL, action());
        error.what = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
    } else if (::fcntl(fd, F_SETFL, 0) == -1) {
        // Of the status flags that F_SETFL sets, the open asked for O_NONBLOCK alone: clearing
        // them all makes the descriptor blocking, with no F_GETFL first.
        error = Error::of(errno, action());
    } else if (status != nullptr) {
        *status = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size)};
    }
    if (error.failed()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Error writeBytes(const NewFile& file, std::string_view bytes) {
    // Cleared so that a number left by an earlier call is not taken for the cause when a write
    // returns 0.
    errno = 0;
    if (writeAll(file.fd, bytes.data(), bytes.size(), 0) != bytes.size()) {
        // A write that stops short without an error number: the disk is full.
        return Error::of(errno != 0 ? errno : ENOSPC, "writing " + file.path.native());
    }
    return {};
}

std::filesystem::path newFileName(const std::filesystem::path& folder, std::string_view tag,
                                  unsigned attempt) {
    // The text takes 14 characters and the terminator. The mask keeps the attempt at 4 digits, so
    // names repeat from attempt 65536 on. Process 4242 with the tag "saving" gives
    // ".saving-00001092-0000" first.
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "-%08x-%04x",
                  static_cast<unsigned>(::getpid()) & 0xFFFFFFFFu, attempt & 0xFFFFu);
    return folder / ("." + std::string(tag) + numbers);
}

std::filesystem::path resolveLinks(const std::filesystem::path& path, Error& error) {
    error = {};
    std::filesystem::path current = path;
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        // A failed lstat ends the walk without an error: a path to nothing yet is a valid place
        // for a new file, and other causes show when the file is created.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        // readlink cuts a long text without saying so; the spare byte shows it. A link of 11
        // characters gets 12 bytes, and a result of 12 means that it grew since the lstat. Some
        // file systems report size 0, hence the 255.
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            error = Error::of(n < 0 ? errno : ENAMETOOLONG, "reading the link " + current.native());
            return path;
        }
        link.resize(static_cast<size_t>(n));
        const std::filesystem::path next(link);
        // A relative link counts from the folder that holds it: "../b" read at /songs/a leads to
        // /songs/../b.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = Error::of(ELOOP, "following the links from " + path.native());
    return path;
}

Error replaceAtomically(const std::filesystem::path& linkOrTarget,
                        const std::function<Error(const NewFile& file)>& writer,
                        const ReplaceOptions& options) {
    Error linkError;
    // Resolved before the folder is taken from it: rename works only within one file system, so
    // the new file must lie beside the real file, not beside the link.
    const std::filesystem::path target =
        options.followLinks ? resolveLinks(linkOrTarget, linkError) : linkOrTarget;
    if (linkError.failed()) {
        return linkError;
    }
    // Not followed, a link has no permissions of a file to keep.
    struct stat old {};
    const bool hadOld = options.followLinks
                            ? ::stat(target.c_str(), &old) == 0
                            : ::lstat(target.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    NewFile file;
    file.fd = createNew(
        [&](unsigned attempt) {
            const std::filesystem::path name = newFileName(folder, options.tag, attempt);
            // Beside a target named without a folder, the new file is too.
            return target.has_parent_path() ? name : name.filename();
        },
        1000, 0666, file.path);
    if (file.fd < 0) {
        return Error::of(errno, "creating a new file beside " + target.native());
    }
    // The descriptor stays owned here and is closed below, so the writer must not close it.
    Error error = writer(file);
    if (!error.failed() && hadOld) {
        // The new file keeps the permissions the user gave the old one. Some file systems
        // have none to give: that is no reason to fail.
        ::fchmod(file.fd, old.st_mode & 07777);
    }
    // Flushed before the rename: otherwise a power loss could leave the target's name on a file
    // whose contents never reached the disk.
    if (!error.failed() && ::fsync(file.fd) != 0) {
        error = Error::of(errno, "flushing " + file.path.native() + " to disk");
    }
    // Closed after a failure too, but its own error counts only when none came before. Some file
    // systems report a failed write no earlier than here.
    if (::close(file.fd) != 0 && !error.failed()) {
        error = Error::of(errno, "closing " + file.path.native());
    }
    if (!error.failed()) {
        if (options.beforeRename) {
            options.beforeRename(file.path);
        }
        if (::rename(file.path.c_str(), target.c_str()) != 0) {
            error = Error::of(errno, "renaming " + file.path.native() + " to " + target.native());
        }
    }
    if (error.failed()) {
        ::unlink(file.path.c_str());
        return error;
    }
    syncFolderOf(target);
    return {};
}

} // namespace fileio
