// One open song and what runs it without a window: owns the Song, the journal of its unsaved
// takes (RecordingJournal), the peak and conversion workers and the Transport over them, and
// keeps the protocols that touch the song's files: where a finished take or an imported file
// goes, and save, save as, close and recovery. Every file operation keeps one order: the
// project file first, then the journal, then the deletion of takes that nothing names, so
// that a crash between any two leaves every take named somewhere. What happens is told to one
// SessionListener; questions to the user are the caller's. Owned by the song window (one per
// open song) or by the latency calibration (its scratch song). UI thread only: the devices'
// done events and the workers' results come back there through Qt Core's event loop.
#pragma once

#include "core/TimeTicks.h"
#include "device/Settings.h"
#include "engine/convert/ConvertedTakes.h"
#include "engine/import/AudioImport.h"
#include "engine/transport/TransportListener.h"
#include "model/RecordingJournal.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class SessionListener;
class Song;
class TakeConverter;
class TakePeaks;
class Track;
class Transport;

class SongSession : private TransportListener {
public:
    // Opens (or prepares to create) the song at the path; the devices in `settings` become the
    // transport's, and takes at another rate are converted into `converted` (the user's cache
    // unless given). The listener (may be null) is not owned and must outlive the session.
    SongSession(const std::filesystem::path& projectPath, Settings settings,
                SessionListener* listener, ConvertedTakes converted = ConvertedTakes());
    // The transport goes first: its devices stop before anything they call back into goes. A
    // take being recorded stays a complete file that the journal names. Saves nothing.
    ~SongSession() override;
    SongSession(const SongSession&) = delete;
    SongSession& operator=(const SongSession&) = delete;

    Song& song() const { return *document; }
    Transport& transport() const { return *player; }
    TakePeaks& peaks() const { return *takePeaks; }

    // From now on `listener` hears what happens; none: nothing is told (a window that goes).
    void setListener(SessionListener* l) { listener = l; }

    // The track a finished take goes onto (the window's selected one); none: a new track.
    void selectTrack(Track* track) { selected = track; }

    // Puts the takes journaled before a crash back into the song; the ones put back. Once,
    // after opening, when the caller is ready to tell of them.
    std::vector<RecordingJournal::Entry> recoverTakes();

    // Writes the project file; then the journal keeps only the take still being recorded, and
    // the takes that the saved song, its undo steps and the journal no longer name are
    // deleted. False, with nothing else done, when the project file could not be written
    // (Song::lastSaveError says why).
    bool save();
    // Stops the transport (a take being recorded becomes a segment, so that the copy holds
    // it), then saves the song under the other project path (Song::saveAs); from then on the
    // session is that song's and its journal beside it names what is unsaved there. The song
    // saved before stays exactly as it was on disk: its project file untouched, no journal
    // beside it. False, with the song and the journal as they were, when it failed. The
    // song's own path: save.
    bool saveAs(const std::filesystem::path& target);
    // The song is closed: the transport stops, and without unsaved changes the history goes
    // with the takes only it named. With unsaved changes (the user let them go) no take is
    // deleted. Either way the journal goes: nothing is left to recover.
    void close();

    // The format an imported file's take is made in: the input device's while one is open,
    // else mono 44100 Hz 16-bit.
    AudioImport::Format importFormat() const;
    // A new take file for an import; empty when none can be made in the audio folder.
    std::filesystem::path newImportTake();
    // An import made `take`: a segment of it goes onto `track` at `position` as one undoable
    // step "Import" (with no track, onto a new track called `name`), journaled as a recorded
    // take is until a save. On success `track` is the track it went to and `position` where
    // it ends, for the next file. False, with the take file removed and the song unchanged,
    // when the take cannot be read back.
    bool placeImport(const std::filesystem::path& take, const std::u16string& name, Track*& track,
                     TimeTicks& position);

    // The file names of the takes the journal names: since the last save, never deleted while
    // it does.
    std::vector<std::string> journaledTakes() const;

private:
    void onStateChanged(TransportState state) override;
    void onPositionMoved(const TimeTicks& position) override;
    void onTakeStarted(const std::filesystem::path& take, const TimeTicks& position) override;
    void onTakeFinished(const std::filesystem::path& take, const TimeTicks& position,
                        uint32_t firstFrame) override;
    void onDiskFull() override;
    void onDeviceFailed(TransportDevice device, const std::string& message) override;
    void onConversionFailed(const std::string& reason) override;
    void onConversionsChanged() override;
    void onCacheUnusable(const std::string& reason) override;
    void onLoopingChanged(bool looping) override;

    bool holds(const Track* track) const;

    SessionListener* listener; // not owned; null in the destructor
    std::unique_ptr<Song> document;
    // Names every take not yet in the project file, so that a crash loses none.
    RecordingJournal journal;
    std::unique_ptr<TakePeaks> takePeaks;
    std::unique_ptr<TakeConverter> converter;
    std::unique_ptr<Transport> player; // over all of the above
    Track* selected = nullptr;         // not owned; checked against the song before use
};
