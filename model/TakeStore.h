// The takes a song knows: each take file it has held, shared by every segment of that file; new
// take paths in the song's audio folder; the copies a save under another name makes; and the
// deletion of takes nothing names any more. Owned by the song, which it reads for the names its
// segments and history hold. UI thread only.
#pragma once

#include "model/FileIo.h"
#include "model/OpenTakes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Song;
class Take;

class TakeStore {
public:
    explicit TakeStore(const Song& song);
    // Every take still held elsewhere leaves the set of open files before the set goes.
    ~TakeStore();
    TakeStore(const TakeStore&) = delete;
    TakeStore& operator=(const TakeStore&) = delete;

    // The take files open for reading, a bounded set that every take of the song reads
    // through.
    OpenTakes& openTakes() { return files; }
    const OpenTakes& openTakes() const { return files; }

    // The song's take of the file: the one its segments of that file share, or the file newly
    // checked (and then shared from now on); `checked`, when given, is that check already made
    // (Take::open of the path).
    std::shared_ptr<Take> takeFor(const std::filesystem::path& path,
                                  std::shared_ptr<Take> checked = nullptr);
    // The take a segment of the song plays for `take`: the store's take of the same file (the
    // same path, audio and identity), or `take` itself, known from now on.
    std::shared_ptr<Take> share(const std::shared_ptr<Take>& take);

    // The first take whose file could not be opened for another reason than being missing
    // (Take::openFailure), at its check or at a read since; its failure says which file and
    // why. None while every take could be opened.
    fileio::Error takeFailure() const;

    // A new, empty file in the song's audio folder, "zel" + four hexadecimal digits + ".wav",
    // created exclusively so that it is never an existing take. Empty when none can be created
    // (the audio folder is missing or not writable).
    std::filesystem::path makeTakePath();

    // After a successful save: deletes each take file the song once played (opened and
    // accepted) that nothing names any more: neither the song (so the saved project file),
    // nor its history's undo and redo steps, nor `keptNames` (file names in the audio folder,
    // the recording journal's). A file that is no longer the one the song checked stays.
    // A song with unsaved changes deletes nothing.
    void deleteUnnamed(const std::vector<std::string>& keptNames);

    // For a save under another name: copies every take that the song or its history holds
    // into the folder, under its own file name where that is free, else under a new take name,
    // and makes the takes play their copies. False, with every take back on its own file and
    // every copy made removed, when anything fails; `error` says why. Then either keepCopies
    // (the store knows only the copies from then on) or takeBackCopies (the save failed).
    bool copyTo(const std::filesystem::path& folder, fileio::Error& error);
    void keepCopies();
    void takeBackCopies();

private:
    // What the store knows of a take file it has held: the take while something holds it, and
    // the file's identity as the check found it.
    struct KnownTake {
        std::weak_ptr<Take> take;
        bool played = false; // opened and accepted
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    void remember(const std::shared_ptr<Take>& take);

    // A take moved to its copy by copyTo, until kept or taken back.
    struct Copy {
        std::shared_ptr<Take> take;
        std::filesystem::path from;
        std::filesystem::path copy;
        bool made = false;
    };

    const Song& song;
    OpenTakes files; // before the known takes: their takes leave it as they go
    // By the path's text: a take's paths differ in the file name only, and the text compares
    // at a fraction of the cost of std::filesystem::path's element by element.
    struct ByText {
        bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
            return a.native() < b.native();
        }
    };
    std::map<std::filesystem::path, KnownTake, ByText> known;
    std::vector<Copy> copies;
};
