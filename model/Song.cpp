#include "model/Song.h"

#include "audio/AudioBuffer.h"
#include "model/FileIo.h"
#include "model/ProjectFile.h"
#include "model/SongEdit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Song::SaveHook saveHook = nullptr;

} // namespace

Song::Song(std::filesystem::path path, AudioFolder folder)
    : projectPath(std::move(path)), takeFolder(audioFolderFor(projectPath)) {
    if (folder == AudioFolder::Create) {
        ::mkdir(takeFolder.c_str(), 0777);
    }
    loaded = ProjectFile::load(*this);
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

std::shared_ptr<Take> Song::takeFor(const std::filesystem::path& path) {
    const auto known = knownTakes.find(path);
    if (known != knownTakes.end()) {
        if (std::shared_ptr<Take> take = known->second.take.lock()) {
            return take;
        }
    }
    std::shared_ptr<Take> take = Take::open(path);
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
            segment.scratch.reset();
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

void Song::render(AudioBuffer& out, TimeTicks position) {
    renderBlocks(out, out.frames(), std::span<const TimeTicks>(&position, 1));
}

void Song::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                        std::span<const TimeTicks> positions) {
    for (const auto& track : songTracks) {
        track->renderBlocks(out, blockFrames, positions, scratch);
    }
}

void Song::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                        std::span<const TimeTicks> positions, TakeFiles& files,
                        std::unique_ptr<AudioBuffer>& ownScratch) const {
    for (const auto& track : songTracks) {
        track->renderBlocks(out, blockFrames, positions, ownScratch, &files);
    }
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

void Song::setSaveHook(SaveHook hook) {
    saveHook = hook;
}

std::filesystem::path Song::makeTakePath() {
    // Numbers 0x0001..0xFFFF, starting from the clock as a temporary-name service does; on a
    // clash the next one is tried.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint32_t first = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 0xFFFF);
    std::filesystem::path take;
    const int fd = fileio::createNew(
        [this, first](unsigned i) {
            const uint32_t number = (first + i) % 0xFFFF + 1;
            char name[16];
            std::snprintf(name, sizeof name, "zel%04X.wav", static_cast<unsigned>(number));
            return std::filesystem::path(takeFolder.native() + name);
        },
        0xFFFF, 0644, take);
    if (fd < 0) {
        return {};
    }
    // The empty file stays as the name's reservation; WaveWriter::create fills it.
    ::close(fd);
    return take;
}
