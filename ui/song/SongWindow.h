// The main window while one song is open: owns the song's session (the song, the transport
// that plays and records it with both devices, their buffers and the metronome, the journal
// and the workers) and the three controls (track view, track panel, info bar). Drives the
// transport from the action softkey, the menu and the keys, shows what it does (position,
// softkey, menu), asks the user's questions around the session's save, save as, close and
// import, and shows where each finished take went.
#pragma once

#include "core/TimeTicks.h"
#include "device/Settings.h"
#include "engine/session/SessionListener.h"
#include "engine/session/SongSession.h"
#include "engine/transport/Transport.h"
#include "ui/framework/Dialog.h"
#include "ui/song/SongCommands.h"
#include "ui/song/TrackViewOwner.h"

#include <QPoint>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class AudioBuffer;
class ExportWorker;
class InfoBar;
class Metronome;
class QAction;
class QTimer;
class QString;
class SettingsDialog;
class SleepInhibitor;
class SongEdit;
class SongNotices;
class Song;
class TrackPanel;
class TrackView;
class TransportBar;

class SongWindow : public Dialog, public SessionListener, public TrackViewOwner {
public:
    // The menu's command ids.
    enum MenuCommand {
        kSaveSong = SongCommands::kSaveSong,
        kSongProperties = SongCommands::kSongProperties,
        kSettings = SongCommands::kSettings,
        kAbout = SongCommands::kAbout,
        kStartRecording = SongCommands::kStartRecording,
        kZoomIn = SongCommands::kZoomIn,
        kZoomOut = SongCommands::kZoomOut,
        kZoomToSong = SongCommands::kZoomToSong,
        kUndo = SongCommands::kUndo,
        kRedo = SongCommands::kRedo,
        kOpenSong = SongCommands::kOpenSong,
        kSaveSongAs = SongCommands::kSaveSongAs,
        kImportAudio = SongCommands::kImportAudio,
        kExportMixdown = SongCommands::kExportMixdown,
    };
    static constexpr uint32_t kBufferFrames = Transport::kBufferFrames;
    // While the transport runs the play line is drawn anew this often (milliseconds): about
    // the display's rate, not once a buffer.
    static constexpr int kFrameIntervalMs = 16;

    // Makes the settings dialog that "Settings..." runs; the default one uses the audio system.
    using SettingsDialogMaker = std::function<std::unique_ptr<SettingsDialog>()>;

    // Opens (or prepares to create) the song at the path; the devices in `settings` become the
    // window's.
    SongWindow(const std::filesystem::path& projectPath, Settings settings,
               SettingsDialogMaker makeSettingsDialog = {});
    // The devices come later: `settings` (given to the constructor) holds silent ones until
    // openPendingDevices() takes the real ones from `make`, which may wait for the device scan.
    // Play, record, import and "Settings..." open them first.
    void openDevicesLater(std::function<Settings()> make);
    bool devicesPending() const { return static_cast<bool>(pendingDevices); }
    // Opens the devices that openDevicesLater() left for later; nothing when none are.
    void openPendingDevices();

    // The session hears the window no more, the controls go, then the session with its
    // transport, whose devices stop first.
    ~SongWindow() override;

    // With unsaved changes asks first: Save (saves, and stays when that fails), Yes (closes,
    // letting the changes go) or No (stays; the default).
    bool canClose(int result) override;
    // "Open song..." ended the window to choose another song: start-up shows the chooser again.
    bool wantsAnotherSong() const { return anotherSong; }
    void onNotify(const QObject* from, int code) override;
    void onCommand(int id) override;
    // The track view on top, the track panel below it, the info bar at the bottom.
    void layOut() override;

    void onStateChanged(TransportState state) override;
    void onPositionMoved(const TimeTicks& position) override;
    void onTakeStarted(const std::filesystem::path& take, const TimeTicks& position) override;
    void onTakePlaced(Track* track, bool newTrack) override;
    void onDiskFull() override;
    // Says which device stopped and why; the next Play or Record opens the devices anew.
    void onDeviceFailed(TransportDevice device, const std::string& message) override;
    void onConversionFailed(const std::string& reason) override;
    void onCacheUnusable(const std::string& reason) override;
    void onConversionsChanged() override;

    void onSelectedTrackChanged(Track* track) override;
    void onPositionChanged(const TimeTicks& position) override;

    // Replaces the frame interval (tests use 0: a frame at every round of events).
    void setFrameInterval(int intervalMs);
    // Draws the play line where the output is heard now (the transport's stream time); the
    // frame timer calls it.
    void showFrame();
    // The info bar's stand-in for a silent click while recording, as the transport has it.
    void showBeatCue();

    // Takes back the newest step of the song's history, or applies the newest taken back
    // again, when the menu item allows it; the panel and the info bar show the result.
    void undo();
    void redo();
    // "Undo <what>": what the step is called in the menu ("Move", "Song properties", ...).
    static QString stepName(const SongEdit& step);

    // Starts or stops playback. After a device failure the devices are opened anew first.
    void togglePlayback();
    // Starts or stops recording; false when a recording could not be started (no take file,
    // or no usable input device, which it says every time). After a device failure the
    // devices are opened anew first.
    bool toggleRecording();
    // Playing (not looping, past a count-in): R records at once. Recording after a punch-in:
    // R stops the recording and the song plays on.
    bool canPunchIn() const;
    bool canPunchOut() const;
    // "Loop": looping on or off. "Loop selection": the span of the selected segments becomes
    // the loop range, and looping goes on.
    void toggleLooping();
    void loopSelection();
    // The span between the markers around the play position (Marker::spanAround).
    bool canLoopBetweenMarkers() const;
    void loopBetweenMarkers();
    void onLoopingChanged(bool looping) override;

    bool isPlaying() const { return player->isPlaying(); }
    bool isRecording() const { return player->isRecording(); }
    Song& song() const { return *songModel; }
    // The path the window was opened with; the song's own differs after "Save song as...".
    const std::filesystem::path& openedPath() const { return firstPath; }
    Transport& transport() const { return *player; }
    SongSession& session() const { return *songSession; }
    TrackView& trackView() const { return *view; }
    // The snap of the track view, shown in the info bar (the menu's "Snap").
    void setSnap(Snap snap);
    TrackPanel& trackPanel() const { return *panel; }
    InfoBar& infoBar() const { return *bar; }
    const Settings& settings() const { return player->settings(); }
    AudioBuffer* outputBuffer(int i) const { return player->outputBuffer(i); }
    AudioBuffer* inputBuffer(int i) const { return player->inputBuffer(i); }
    // The menu's item for the command, also in a sub-menu; null when there is none.
    QAction* menuItem(int id) const;
    const SongCommands& commands() const { return *commandTable; }
    const Metronome& metronomeState() const { return player->metronome(); }

private:
    // The commands' table runs what the menu, the keys and the pop-up choose.
    friend class SongCommands;

    void showTransportState();
    // The Undo and Redo items: their texts and whether they can be used now.
    void showHistory();
    // Every item of the menu as its command says now.
    void refreshMenu();
    // "Undo <what>" (or "Undo"); whether the newest step can be taken back now. Redo alike.
    QString undoText() const;
    bool canUndo() const;
    QString redoText() const;
    bool canRedo() const;
    // Ends the window to choose another song, asking first as the title-bar button does.
    void openAnotherSong();
    void editSongProperties();
    void showAbout();
    // The page of every command with its keys and gesture, from the command table.
    void showKeysAndGestures();
    // An export the dialog left running goes on behind the song.
    bool exportRunning() const;
    void recoverTakes();
    // False, with the reason shown, when the song could not be saved.
    bool saveSong();
    // Asks for a new name (and before replacing a song there), then saves the song under it
    // and edits it there; false when cancelled or failed (the reason shown).
    bool saveSongAs();
    // Asks for audio files and imports them at the play position onto the selected track.
    void importAudio();
    // Files dropped at the pixel of the track view: where TrackView::dropPlace says.
    void importDroppedFiles(const QStringList& paths, QPoint at);
    // Files imported as "Import audio..." does: at the play position onto the selected track.
    void importFiles(const QStringList& paths);
    void replaceDevices();
    // Opens the devices anew from the stored settings if one failed since they were opened.
    void reopenFailedDevices();
    // A key pressed in the window, through the commands' table; never while a text field has
    // the focus. True when taken.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    bool textFieldHasFocus() const;
    void updateTitle();
    // Where the last segment ends; 0 for a song without segments.
    TimeTicks songEnd() const;
    std::unique_ptr<SettingsDialog> makeSettingsDialog() const;
    // Runs "Export mixdown..."; an export the dialog left running goes on behind the song and
    // tells how it ended.
    void exportMixdown();

    class KeyFilter;
    class DropFilter;
    class SongWatcher;

    std::unique_ptr<SongSession> songSession;
    Song* songModel;   // the session's
    Transport* player; // the session's
    std::unique_ptr<InfoBar> bar;
    std::unique_ptr<TrackPanel> panel;
    std::unique_ptr<TrackView> view;
    std::unique_ptr<SongCommands> commandTable; // over the window and the view
    std::unique_ptr<TransportBar> transportBar; // its buttons in the menu bar
    std::unique_ptr<SongNotices> notices;       // its message boxes
    SettingsDialogMaker settingsDialogMaker;
    std::function<Settings()> pendingDevices;
    std::filesystem::path firstPath;

    // The project file is there but could not be read whole: a save would replace it with
    // what the song holds, so it asks first, until a save has written the song.
    bool askBeforeSaving = false;
    bool deviceFailed = false; // since the devices were opened
    bool anotherSong = false;
    std::unique_ptr<KeyFilter> keyFilter;
    std::unique_ptr<DropFilter> dropFilter;
    std::unique_ptr<SongWatcher> songWatcher; // keeps the title and the lanes with the song
    std::unique_ptr<QTimer> frameTimer;
    std::unique_ptr<SleepInhibitor> sleepBlock; // held while the transport runs
    // The export hidden from its dialog, over a snapshot of the song; kept once it has ended,
    // until the next one. Goes first: a running one is cancelled and leaves no file.
    std::unique_ptr<ExportWorker> backgroundExport;
};
