/*
 * Keeps a song in step with its project file and changes it through an edit history. Tempo, meter,
 * loop and track changes are applied to the history as SongEdit steps. Takes come from the store,
 * and their folder's name is derived from the project's path. save() replaces the project file and
 * then marks the history clean; saveAs() copies the takes first, switches both paths, goes through
 * save() and switches back when that fails.
 */
#include "model/Song.h"

#include "model/FileIo.h"
#include "model/ProjectFile.h"
#include "model/SongEdit.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One hook for all songs; while it is null, save() leaves the beforeRename option as it is.
Song::SaveHook saveHook = nullptr;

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

// Fills the copy's fields directly, so its history gets no steps from this. Takes are looked up by
// path in the copy's own store, and a segment without a take keeps its position, flag and fades.
std::unique_ptr<Song> Song::snapshot() const {
    std::unique_ptr<Song> copy(new Song(projectPath, Unloaded{}));
    copy->songTempo = songTempo;
    copy->measureBeats = measureBeats;
    copy->noteType = noteType;
    copy->songMarkers = songMarkers;
    copy->loopFrom = loopFrom;
    copy->loopTo = loopTo;
    for (const auto& track : songTracks) {
        auto copiedTrack = std::unique_ptr<Track>(new Track(*copy, *track));
        for (const auto& segment : track->segments()) {
            std::unique_ptr<Segment> copiedSegment;
            if (segment->take()) {
                copiedSegment = std::make_unique<Segment>(segment->position(),
                                                          copy->store.takeFor(segment->path()),
                                                          segment->offset(), segment->frameCount());
            } else {
                copiedSegment = std::make_unique<Segment>(segment->position());
            }
            copiedSegment->setAlternative(segment->isAlternative());
            copiedSegment->setFades(segment->fadeIn(), segment->fadeOut());
            copiedTrack->trackSegments.push_back(std::move(copiedSegment));
        }
        copy->songTracks.push_back(std::move(copiedTrack));
    }
    copy->loaded = loaded;
    return copy;
}

Song::~Song() {
    // The history goes while the tracks its steps may refer to still exist, and both go before the
    // members are destroyed.
    edits.clear();
    songTracks.clear();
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
    // Searching from the end finds the last dot: "b.prj" gives "b.Audio/", while "song", having
    // none, gives "sAudio/".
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

void Song::setLoopRange(TimeTicks start, TimeTicks end) {
    // An empty, reversed or negative range becomes 0 to 0, before the comparison below, so
    // clearing a cleared loop adds no step.
    if (end <= start || start < TimeTicks()) {
        start = TimeTicks();
        end = TimeTicks();
    }
    if (start != loopFrom || end != loopTo) {
        edits.apply(SongEdit::setLoopRange(start, end));
    }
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

std::u16string Song::freeTrackName() const {
    // Of n tracks at most n names are taken, so one of 1 .. n + 1 is free.
    std::vector<bool> taken(songTracks.size() + 2, false);
    for (const auto& track : songTracks) {
        const std::u16string& name = track->name();
        constexpr std::u16string_view kPrefix = u"Track ";
        // At most nine digits keep n from overflowing, and a leading zero is passed over, so
        // "Track 01" does not take the number 1.
        if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 9 ||
            name.compare(0, kPrefix.size(), kPrefix) != 0 || name[kPrefix.size()] == u'0') {
            continue;
        }
        size_t n = 0;
        bool digits = true;
        for (size_t i = kPrefix.size(); i < name.size() && digits; ++i) {
            digits = name[i] >= u'0' && name[i] <= u'9';
            n = n * 10 + static_cast<size_t>(name[i] - u'0');
        }
        if (digits && n < taken.size()) {
            taken[n] = true;
        }
    }
    size_t n = 1;
    // Ends at the number of tracks plus one at the latest, the last index of taken. With "Track 1"
    // and "Track 3" in use it stops at 2.
    while (taken[n]) {
        ++n;
    }
    const std::string text = "Track " + std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

bool Song::hasSoloedTrack() const {
    for (const auto& track : songTracks) {
        if (track->isSoloed()) {
            return true;
        }
    }
    return false;
}

void Song::shareTake(Segment& segment) {
    if (segment.source) {
        segment.source = store.share(segment.source);
    }
}

void Song::closeHistory(const std::vector<std::string>& keptNames) {
    // With unsaved changes the project file may name other takes than the song does, so nothing is
    // deleted then. The history is emptied before the deletion because its steps can name takes
    // too.
    if (isModified()) {
        return;
    }
    edits.clear();
    store.deleteUnnamed(keptNames);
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
    // A failed write leaves the history unmarked, so the changes still count as unsaved.
    if (saveError.failed()) {
        return false;
    }
    edits.markClean();
    return true;
}

bool Song::saveAs(const fs::path& newPath) {
    std::error_code ignored;
    // A new path that does not exist yet makes equivalent() return false, which rightly counts as
    // a different file.
    if (newPath == projectPath || fs::equivalent(newPath, projectPath, ignored)) {
        return save();
    }
    const fs::path newFolder = audioFolderFor(newPath);
    errno = 0;
    // Remembered so that a failure further down removes the folder only if this call made it.
    const bool madeFolder = ::mkdir(newFolder.c_str(), 0777) == 0;
    if (!madeFolder && errno != EEXIST) {
        saveError = fileio::Error::of(errno, "making " + newFolder.native());
        return false;
    }
    // The takes are copied before the project file is written, so a failed copy leaves the song at
    // its old paths.
    if (!store.copyTo(newFolder, saveError)) {
        if (madeFolder) {
            ::rmdir(newFolder.c_str());
        }
        return false;
    }

    const fs::path oldPath = projectPath;
    const fs::path oldFolder = takeFolder;
    // save() writes to projectPath, so the paths have to change before it is called.
    projectPath = newPath;
    takeFolder = newFolder;
    if (!save()) {
        const fileio::Error why = saveError;
        projectPath = oldPath;
        takeFolder = oldFolder;
        // The copies are taken back before the folder is removed, since rmdir only removes an
        // empty one.
        store.takeBackCopies();
        if (madeFolder) {
            ::rmdir(newFolder.c_str());
        }
        saveError = why;
        return false;
    }
    store.keepCopies();
    return true;
}

void Song::setSaveHook(SaveHook hook) {
    saveHook = hook;
}
