#include "model/Song.h"

#include "model/FileIo.h"
#include "model/ProjectFile.h"
#include "model/SongEdit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

Song::SaveHook saveHook = nullptr;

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

Song::Song(std::filesystem::path path, AudioFolder folder)
    : projectPath(std::move(path)), takeFolder(audioFolderFor(projectPath)) {
    if (folder == AudioFolder::Create) {
        ::mkdir(takeFolder.c_str(), 0777);
    }
    loaded = ProjectFile::load(*this);
}

Song::Song(std::filesystem::path path, Unloaded)
    : projectPath(std::move(path)), takeFolder(audioFolderFor(projectPath)) {}

std::unique_ptr<Song> Song::snapshot() const {
    std::unique_ptr<Song> copy(new Song(projectPath, Unloaded{}));
    copy->songTempo = songTempo;
    copy->measureBeats = measureBeats;
    copy->noteType = noteType;
    copy->nextTrackNumber = nextTrackNumber;
    for (const auto& track : songTracks) {
        auto copiedTrack = std::unique_ptr<Track>(new Track(*copy, *track));
        for (const auto& segment : track->segments()) {
            std::unique_ptr<Segment> copiedSegment;
            if (segment->take()) {
                copiedSegment = std::make_unique<Segment>(
                    segment->position(), copy->takeFor(segment->path()), segment->offset(),
                    segment->frameCount());
            } else {
                copiedSegment = std::make_unique<Segment>(segment->position());
            }
            copiedTrack->trackSegments.push_back(std::move(copiedSegment));
        }
        copy->songTracks.push_back(std::move(copiedTrack));
    }
    copy->loaded = loaded;
    return copy;
}

fileio::Error Song::takeFailure() const {
    for (const auto& [path, known] : knownTakes) {
        if (const std::shared_ptr<Take> take = known.take.lock();
            take && take->openFailure().failed()) {
            return take->openFailure();
        }
    }
    return {};
}

Song::~Song() {
    edits.clear();
    songTracks.clear();
    // A take still held elsewhere leaves the song's set of open files before the set goes.
    for (auto& [path, known] : knownTakes) {
        if (const std::shared_ptr<Take> take = known.take.lock()) {
            take->leaveOpenTakes();
        }
    }
}

std::filesystem::path Song::audioFolderFor(const std::filesystem::path& projectPath) {
    const std::string& p = projectPath.native();
    const size_t n = p.size();
    // The characters kept: up to and including the last '.' at index 1 or later; the first
    // character alone when there is none; nothing for an empty path.
    size_t keep = n == 0 ? 0 : 1;
    while (keep < n && (static_cast<unsigned char>(p[keep]) & 0xC0) == 0x80) {
        ++keep; // the whole first character, when it takes more than one byte in UTF-8
    }
    for (size_t i = n; i-- > 1;) {
        if (p[i] == '.') {
            keep = i + 1;
            break;
        }
    }
    return p.substr(0, keep) + "Audio/";
}

void Song::setTempo(int32_t tempo) {
    edits.apply(SongEdit::setTempo(tempo));
}

void Song::setBeatsPerMeasure(int32_t beats) {
    edits.apply(SongEdit::setBeatsPerMeasure(beats));
}

void Song::setBeatNoteType(int32_t type) {
    edits.apply(SongEdit::setBeatNoteType(type));
}

Track* Song::addTrack() {
    edits.apply(SongEdit::addTrack());
    return songTracks.back().get();
}

void Song::removeTrack(Track* track) {
    if (track != nullptr) {
        edits.apply(SongEdit::removeTrack(*this, *track));
    }
}

Track* Song::trackOf(const Segment& segment) const {
    for (const auto& track : songTracks) {
        for (const auto& s : track->segments()) {
            if (s.get() == &segment) {
                return track.get();
            }
        }
    }
    return nullptr;
}

std::shared_ptr<Take> Song::takeFor(const std::filesystem::path& path,
                                    std::shared_ptr<Take> checked) {
    const auto known = knownTakes.find(path);
    if (known != knownTakes.end()) {
        if (std::shared_ptr<Take> take = known->second.take.lock()) {
            return take;
        }
    }
    std::shared_ptr<Take> take = checked ? std::move(checked) : Take::open(path);
    remember(take);
    return take;
}

void Song::remember(const std::shared_ptr<Take>& take) {
    KnownTake& known = knownTakes[take->path()];
    known.take = take;
    if (take->hasAudio()) {
        known.played = true;
        known.device = take->device();
        known.inode = take->inode();
    }
    if (take->openTakes() != &takeFiles) {
        take->joinOpenTakes(&takeFiles);
    }
}

void Song::shareTake(Segment& segment) {
    if (!segment.source) {
        return;
    }
    const auto known = knownTakes.find(segment.source->path());
    if (known != knownTakes.end()) {
        const std::shared_ptr<Take> take = known->second.take.lock();
        if (take == segment.source) {
            return;
        }
        // The same file, checked once more on its own: the song's take plays it instead.
        if (take && take->hasAudio() == segment.source->hasAudio() &&
            take->device() == segment.source->device() &&
            take->inode() == segment.source->inode()) {
            segment.source = take;
            return;
        }
    }
    remember(segment.source);
}

void Song::deleteUnnamedTakes(const std::vector<std::string>& keptNames) {
    if (isModified()) {
        return;
    }
    std::set<std::filesystem::path> named;
    for (const auto& track : songTracks) {
        for (const auto& segment : track->segments()) {
            named.insert(segment->path());
        }
    }
    for (auto it = knownTakes.begin(); it != knownTakes.end();) {
        const std::filesystem::path& path = it->first;
        const KnownTake& known = it->second;
        // A take that a segment holds, in the song or in an edit of the history, is named.
        const bool kept = !known.played || !known.take.expired() || named.count(path) != 0 ||
                          std::find(keptNames.begin(), keptNames.end(), path.filename().native()) !=
                              keptNames.end();
        if (kept) {
            ++it;
            continue;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_dev) == known.device &&
            static_cast<uint64_t>(info.st_ino) == known.inode) {
            ::unlink(path.c_str());
        }
        it = knownTakes.erase(it);
    }
}

void Song::closeHistory(const std::vector<std::string>& keptNames) {
    if (isModified()) {
        return;
    }
    edits.clear();
    deleteUnnamedTakes(keptNames);
}

bool Song::save() {
    const std::string text = ProjectFile::text(*this);
    fileio::ReplaceOptions options;
    options.tag = "saving";
    if (saveHook != nullptr) {
        options.beforeRename = saveHook;
    }
    saveError = fileio::replaceAtomically(
        projectPath,
        [&text](const fileio::NewFile& file) { return fileio::writeBytes(file, text); }, options);
    if (saveError.failed()) {
        return false;
    }
    edits.markClean();
    return true;
}

bool Song::saveAs(const fs::path& newPath) {
    std::error_code ignored;
    if (newPath == projectPath || fs::equivalent(newPath, projectPath, ignored)) {
        return save();
    }
    const fs::path newFolder = audioFolderFor(newPath);
    errno = 0;
    const bool madeFolder = ::mkdir(newFolder.c_str(), 0777) == 0;
    if (!madeFolder && errno != EEXIST) {
        saveError = fileio::Error::of(errno, "making " + newFolder.native());
        return false;
    }
    struct Moved {
        std::shared_ptr<Take> take;
        fs::path from;
        fs::path copy;
        bool made = false;
    };
    std::vector<Moved> moved;
    // Every take goes back to its file and every copy goes, newest first.
    const auto takeBack = [&] {
        for (auto m = moved.rbegin(); m != moved.rend(); ++m) {
            if (m->take->path() == m->copy) {
                m->take->moveTo(m->from);
            }
            if (m->made) {
                ::unlink(m->copy.c_str());
            }
        }
        if (madeFolder) {
            ::rmdir(newFolder.c_str());
        }
    };
    std::set<const Take*> seen;
    for (const auto& [path, known] : knownTakes) {
        const std::shared_ptr<Take> take = known.take.lock();
        if (!take || !seen.insert(take.get()).second) {
            continue; // no segment holds it, in the song or in the history
        }
        Moved m{take, take->path(), {}, false};
        saveError = copyTake(m.from, newFolder, m.copy, m.made);
        if (saveError.failed()) {
            if (m.made) {
                ::unlink(m.copy.c_str());
            }
            takeBack();
            return false;
        }
        moved.push_back(m);
        if (!take->moveTo(m.copy)) {
            saveError = fileio::Error::of(EIO, "checking the copy " + m.copy.native());
            takeBack();
            return false;
        }
    }
    if (!moved.empty()) {
        fileio::syncFolderOf(moved.front().copy);
    }

    const fs::path oldPath = projectPath;
    const fs::path oldFolder = takeFolder;
    projectPath = newPath;
    takeFolder = newFolder;
    if (!save()) {
        const fileio::Error why = saveError;
        projectPath = oldPath;
        takeFolder = oldFolder;
        takeBack();
        saveError = why;
        return false;
    }
    // From here on the song knows only the copies: nothing it does reaches the old song's takes.
    knownTakes.clear();
    for (const Moved& m : moved) {
        remember(m.take);
    }
    return true;
}

void Song::setSaveHook(SaveHook hook) {
    saveHook = hook;
}

std::filesystem::path Song::makeTakePath() {
    std::filesystem::path take;
    const int fd = createTakeIn(takeFolder, take);
    if (fd < 0) {
        return {};
    }
    // The empty file stays as the name's reservation; WaveWriter::create fills it.
    ::close(fd);
    return take;
}
