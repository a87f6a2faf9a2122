// The document: tempo, time signature and an ordered list of tracks, stored as a project file
// with its takes in an audio folder beside it (demo.zelproj keeps them in demo.Audio/). Every
// change goes through its edit history, which also tells whether it has unsaved changes. Its
// takes are kept by its take store (TakeStore). No edit deletes a take file: a take that nothing
// names any more is deleted after a save or when the song is closed. Nothing here renders: a
// SongRenderer reads the song. UI thread only; needs no GUI, so a command-line tool can load a
// song and render it.
#pragma once

#include "core/TimeTicks.h"
#include "model/EditHistory.h"
#include "model/FileIo.h"
#include "model/Marker.h"
#include "model/ProjectLoad.h"
#include "model/Take.h"
#include "model/TakeStore.h"
#include "model/Track.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class Song {
public:
    static constexpr int32_t kDefaultTempo = 120;
    static constexpr int32_t kDefaultBeatsPerMeasure = 4;
    static constexpr int32_t kDefaultBeatNoteType = 4;

    // Whether a song makes its audio folder when it opens: the window does, so that takes can
    // be recorded; a song opened only to be read (a command-line render) leaves the disk alone.
    enum class AudioFolder { Create, LeaveAlone };

    // Derives the audio folder and creates it (a failure is ignored) unless told not to, then
    // loads the project file if there is one. A missing or unreadable file gives an empty
    // song. Not modified, with an empty history.
    explicit Song(std::filesystem::path projectPath, AudioFolder folder = AudioFolder::Create);
    // Saves nothing and deletes no file.
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // A copy of the song as it is now, for a worker that renders it while this one is edited
    // and played: the same path, tempo, signature, tracks and segments, with no history and
    // no audio folder made. Its takes are checked anew from the same files (a take is read on
    // one thread only), so the copy shares nothing with this song.
    std::unique_ptr<Song> snapshot() const;

    const std::filesystem::path& path() const { return projectPath; }
    // What loading the project file found: whether it was there and read to its end.
    const ProjectLoad& loadResult() const { return loaded; }
    // Ends with '/'.
    const std::filesystem::path& audioFolder() const { return takeFolder; }
    // The project path up to and including its last '.' (searched over the whole path, not
    // only the file name), then "Audio/": demo.zelproj gives demo.Audio/.
    static std::filesystem::path audioFolderFor(const std::filesystem::path& projectPath);

    int32_t tempo() const { return songTempo; }
    int32_t beatsPerMeasure() const { return measureBeats; }
    int32_t beatNoteType() const { return noteType; }
    // Apply an edit that stores the value as given. The caller keeps the tempo within
    // 1..5760000 and the beats per measure above 0: time arithmetic divides by them.
    void setTempo(int32_t tempo);
    void setBeatsPerMeasure(int32_t beats);
    void setBeatNoteType(int32_t noteType);

    // The loop range [loopStart, loopEnd) in ticks; none (both 0) unless the end lies after the
    // start. Whether the transport loops is not the song's: only the range is kept.
    TimeTicks loopStart() const { return loopFrom; }
    TimeTicks loopEnd() const { return loopTo; }
    bool hasLoopRange() const { return loopTo > loopFrom; }
    // Applies the edit "Loop range"; a range whose end is not after its start, or that starts
    // before 0, clears it. Nothing when it is the range already.
    void setLoopRange(TimeTicks start, TimeTicks end);

    const std::vector<std::unique_ptr<Track>>& tracks() const { return songTracks; }
    // Appends a track named "Track n" (freeTrackName).
    Track* addTrack();
    // "Track n" with the smallest n ≥ 1 that no track of the song is named: the same at every
    // opening of the song, never a name it already has.
    std::u16string freeTrackName() const;
    // Takes a track of this song out with its segments; the history keeps them and their
    // takes. Another track: nothing.
    void removeTrack(Track* track);
    // The track of the song that holds the segment; none.
    Track* trackOf(const Segment& segment) const;
    // True while any track is soloed: then only the soloed tracks that are not muted are heard
    // (Track::isHeard).
    bool hasSoloedTrack() const;

    // In position order; none by default. Changed through SongEdit's marker edits.
    const std::vector<Marker>& markers() const { return songMarkers; }

    // The takes the song knows: shared takes of its files, new take paths, the copies of a
    // save under another name and the deletion of takes nothing names.
    TakeStore& takes() { return store; }
    const TakeStore& takes() const { return store; }

    EditHistory& history() { return edits; }
    const EditHistory& history() const { return edits; }
    // The song differs from what its project file holds: the history is not at its clean mark.
    bool isModified() const { return !edits.isClean(); }
    // Something changed outside the history: no undo or redo comes back to the saved song.
    void markModified() { edits.forgetClean(); }

    // Writes the project file: a temporary file in the same folder, flushed to disk, then
    // renamed over the old one (fileio::replaceAtomically); the history's clean mark is set.
    // False, with the old file intact and the song still modified, when anything fails.
    // Deletes no take.
    bool save();
    // Saves the song under another project path, which it is from then on: first every take
    // that the song or its history holds is copied into the new song's audio folder (made when
    // missing), under its own file name where that is free, else under a new take name; then
    // the project file is written as save writes it, last. The song's takes, and so its
    // segments and the history's, then play the copies, and only the copies are ever deleted
    // through it: the old song's files stay exactly as they were. The same path as the song's
    // own: save. False, with the song unchanged, every copy removed again (and the audio folder
    // when it was made for this), when anything fails; lastSaveError says why.
    bool saveAs(const std::filesystem::path& newProjectPath);
    // Why the last save failed: the system's error number and what was being done; one that
    // has not failed after a successful save.
    const fileio::Error& lastSaveError() const { return saveError; }
    // Closing a song without unsaved changes: the history goes, and the takes only it named
    // are deleted as TakeStore::deleteUnnamed does. A song with unsaved changes keeps its history
    // and deletes nothing.
    void closeHistory(const std::vector<std::string>& keptNames);

    // Called by save between writing the temporary file and renaming it over the project file,
    // with the temporary file's path; none by default. For tests that stop the process there.
    using SaveHook = void (*)(const std::filesystem::path& temporaryFile);
    static void setSaveHook(SaveHook hook);

private:
    friend class ProjectFile;
    friend class SongEdit;

    struct Unloaded {};
    // The song's paths only: nothing is loaded and no folder made.
    Song(std::filesystem::path projectPath, Unloaded);
    // Gives the segment the song's take of its file, or makes its take the song's.
    void shareTake(Segment& segment);

    std::filesystem::path projectPath;
    std::filesystem::path takeFolder;
    int32_t songTempo = kDefaultTempo;
    int32_t measureBeats = kDefaultBeatsPerMeasure;
    int32_t noteType = kDefaultBeatNoteType;
    TimeTicks loopFrom;
    TimeTicks loopTo;
    TakeStore store{*this}; // before the tracks and the history: their takes leave it as they go
    std::vector<std::unique_ptr<Track>> songTracks;
    std::vector<Marker> songMarkers;
    EditHistory edits{*this};
    fileio::Error saveError;
    ProjectLoad loaded;
};
