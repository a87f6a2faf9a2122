#include "model/TakeStore.h"

#include "model/Song.h"
#include "model/Take.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A new, empty file folder + "zel" + four hexadecimal digits + ".wav", created exclusively;
// -1 with errno set when none can be.
int createTakeIn(const fs::path& folder, fs::path& take) {
    // Numbers 0x0001..0xFFFF, starting from the clock as a temporary-name service does; on a
    // clash the next one is tried.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint32_t first = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 0xFFFF);
    return fileio::createNew(
        [&folder, first](unsigned i) {
            const uint32_t number = (first + i) % 0xFFFF + 1;
            char name[16];
            std::snprintf(name, sizeof name, "zel%04X.wav", static_cast<unsigned>(number));
            return fs::path(folder.native() + name);
        },
        0xFFFF, 0644, take);
}

// Copies the take file at `from` into the folder: under its own name when that is free, else a
// new take name; `made` tells whether a file was made, `copy` where the take is now. A take
// whose file is missing makes none and goes to its own name in the folder.
fileio::Error copyTake(const fs::path& from, const fs::path& folder, fs::path& copy, bool& made) {
    made = false;
    fileio::Error error;
    const int in = fileio::openForReading(from, error);
    if (in < 0) {
        copy = folder / from.filename();
        return error.code == ENOENT ? fileio::Error() : error;
    }
    fs::path target = folder / from.filename();
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0 && errno == EEXIST) {
        out = createTakeIn(folder, target);
    }
    if (out < 0) {
        error = fileio::Error::of(errno, "creating " + target.native());
        ::close(in);
        return error;
    }
    made = true;
    copy = target;
    std::vector<char> chunk(size_t{1} << 20);
    uint64_t at = 0;
    for (;;) {
        errno = 0;
        const size_t got = fileio::readAll(in, chunk.data(), chunk.size(), at);
        if (got == 0) {
            if (errno != 0) {
                error = fileio::Error::of(errno, "reading " + from.native());
            }
            break;
        }
        errno = 0;
        if (fileio::writeAll(out, chunk.data(), got, at) != got) {
            error = fileio::Error::of(errno != 0 ? errno : ENOSPC, "writing " + target.native());
            break;
        }
        at += got;
    }
    if (!error.failed() && ::fsync(out) != 0) {
        error = fileio::Error::of(errno, "writing " + target.native());
    }
    ::close(in);
    if (::close(out) != 0 && !error.failed()) {
        error = fileio::Error::of(errno, "writing " + target.native());
    }
    return error;
}

} // namespace

TakeStore::TakeStore(const Song& owner) : song(owner) {}

TakeStore::~TakeStore() {
    for (auto& [path, take] : known) {
        if (const std::shared_ptr<Take> held = take.take.lock()) {
            held->leaveOpenTakes();
        }
    }
}

std::shared_ptr<Take> TakeStore::takeFor(const fs::path& path, std::shared_ptr<Take> checked) {
    const auto found = known.find(path);
    if (found != known.end()) {
        if (std::shared_ptr<Take> take = found->second.take.lock()) {
            return take;
        }
    }
    std::shared_ptr<Take> take = checked ? std::move(checked) : Take::open(path);
    remember(take);
    return take;
}

std::shared_ptr<Take> TakeStore::share(const std::shared_ptr<Take>& take) {
    const auto found = known.find(take->path());
    if (found != known.end()) {
        const std::shared_ptr<Take> own = found->second.take.lock();
        if (own == take) {
            return take;
        }
        // The same file, checked once more on its own: the store's take plays it instead.
        if (own && own->hasAudio() == take->hasAudio() && own->device() == take->device() &&
            own->inode() == take->inode()) {
            return own;
        }
    }
    remember(take);
    return take;
}

void TakeStore::remember(const std::shared_ptr<Take>& take) {
    KnownTake& entry = known[take->path()];
    entry.take = take;
    if (take->hasAudio()) {
        entry.played = true;
        entry.device = take->device();
        entry.inode = take->inode();
    }
    if (take->openTakes() != &files) {
        take->joinOpenTakes(&files);
    }
}

fileio::Error TakeStore::takeFailure() const {
    for (const auto& [path, entry] : known) {
        if (const std::shared_ptr<Take> take = entry.take.lock();
            take && take->openFailure().failed()) {
            return take->openFailure();
        }
    }
    return {};
}

fs::path TakeStore::makeTakePath() {
    fs::path take;
    const int fd = createTakeIn(song.audioFolder(), take);
    if (fd < 0) {
        return {};
    }
    // The empty file stays as the name's reservation; WaveWriter::create fills it.
    ::close(fd);
    return take;
}

void TakeStore::deleteUnnamed(const std::vector<std::string>& keptNames) {
    if (song.isModified()) {
        return;
    }
    std::set<fs::path> named;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            named.insert(segment->path());
        }
    }
    for (auto it = known.begin(); it != known.end();) {
        const fs::path& path = it->first;
        const KnownTake& entry = it->second;
        // A take that a segment holds, in the song or in an edit of the history, is named.
        const bool kept = !entry.played || !entry.take.expired() || named.count(path) != 0 ||
                          std::find(keptNames.begin(), keptNames.end(), path.filename().native()) !=
                              keptNames.end();
        if (kept) {
            ++it;
            continue;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_dev) == entry.device &&
            static_cast<uint64_t>(info.st_ino) == entry.inode) {
            ::unlink(path.c_str());
        }
        it = known.erase(it);
    }
}

bool TakeStore::copyTo(const fs::path& folder, fileio::Error& error) {
    copies.clear();
    std::set<const Take*> seen;
    for (const auto& [path, entry] : known) {
        const std::shared_ptr<Take> take = entry.take.lock();
        if (!take || !seen.insert(take.get()).second) {
            continue; // no segment holds it, in the song or in the history
        }
        Copy c{take, take->path(), {}, false};
        error = copyTake(c.from, folder, c.copy, c.made);
        if (error.failed()) {
            if (c.made) {
                ::unlink(c.copy.c_str());
            }
            takeBackCopies();
            return false;
        }
        copies.push_back(c);
        if (!take->moveTo(c.copy)) {
            error = fileio::Error::of(EIO, "checking the copy " + c.copy.native());
            takeBackCopies();
            return false;
        }
    }
    if (!copies.empty()) {
        fileio::syncFolderOf(copies.front().copy);
    }
    return true;
}

void TakeStore::keepCopies() {
    // From here on the store knows only the copies: nothing it does reaches the old takes.
    known.clear();
    for (const Copy& c : copies) {
        remember(c.take);
    }
    copies.clear();
}

void TakeStore::takeBackCopies() {
    // Every take goes back to its file and every copy goes, newest first.
    for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
        if (c->take->path() == c->copy) {
            c->take->moveTo(c->from);
        }
        if (c->made) {
            ::unlink(c->copy.c_str());
        }
    }
    copies.clear();
}
