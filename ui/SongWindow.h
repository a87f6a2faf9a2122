// The main window while one song is open: owns the song, both devices with two buffers each,
// the metronome and the three controls (track view, track panel, info bar). Runs the transport
// (stopped, playing, recording): keeps the output fed with the mix of the song and the click,
// writes what the input captures into a take file, and turns each finished take into a new
// segment of the selected track. The transport state is read from the devices' running flags.
#pragma once

#include "audio/Metronome.h"
#include "device/DeviceListener.h"
#include "device/Settings.h"
#include "core/PlaybackClock.h"
#include "model/RecordingJournal.h"
#include "core/TimeTicks.h"
#include "ui/Dialog.h"
#include "ui/TrackViewOwner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class AudioBuffer;
class InfoBar;
class QAction;
class QElapsedTimer;
class QTimer;
class SettingsDialog;
class Song;
class TrackPanel;
class TrackView;
class WaveWriter;

class SongWindow : public Dialog, public DeviceListener, public TrackViewOwner {
public:
    // The menu's command ids.
    enum MenuCommand {
        kSaveSong = 1,
        kSongProperties = 2,
        kSettings = 3,
        kAbout = 4,
        kStartRecording = 5,
        kZoomIn = 6,
        kZoomOut = 7,
        kZoomToSong = 8,
    };
    static constexpr uint32_t kBufferFrames = 8192;
    // While the transport runs the play line is drawn anew this often (milliseconds): about
    // the display's rate, not once a buffer.
    static constexpr int kFrameIntervalMs = 16;
    // Microseconds since the output last handed a buffer back: how far the line has moved on
    // from the position that buffer's end gave.
    using SinceLastBuffer = std::function<int64_t()>;

    // Makes the settings dialog that "Settings..." runs; the default one uses the audio system.
    using SettingsDialogMaker = std::function<std::unique_ptr<SettingsDialog>()>;

    // Opens (or prepares to create) the song at the path; the devices in `settings` become the
    // window's.
    SongWindow(const std::filesystem::path& projectPath, Settings settings,
               SettingsDialogMaker makeSettingsDialog = {});
    ~SongWindow() override;

    bool canClose(int result) override;
    void onNotify(const QObject* from, int code) override;
    void onCommand(int id) override;
    // The track view on top, the track panel below it, the info bar at the bottom.
    void layOut() override;

    void onDeviceStarted(AudioDevice* device) override;
    void onDeviceStopped(AudioDevice* device) override;
    void onBufferDone(AudioDevice* device, AudioBuffer* buffer) override;

    void onSelectedTrackChanged(Track* track) override;
    void onPositionChanged(const TimeTicks& position) override;

    // Replaces the frame interval and the clock that measures the time since the last buffer
    // (tests drive both).
    void setFrameClock(int intervalMs, SinceLastBuffer since);
    // Draws the play line where the output has reached now; the frame timer calls it.
    void showFrame();

    // Starts or stops playback.
    void togglePlayback();
    // Starts or stops recording; false when a recording could not be started.
    bool toggleRecording();

    bool isPlaying() const;
    bool isRecording() const;
    Song& song() const { return *songModel; }
    TrackView& trackView() const { return *view; }
    TrackPanel& trackPanel() const { return *panel; }
    InfoBar& infoBar() const { return *bar; }
    const Settings& settings() const { return devices; }
    AudioBuffer* outputBuffer(int i) const { return outputBuffers[i].get(); }
    AudioBuffer* inputBuffer(int i) const { return inputBuffers[i].get(); }
    QAction* menuItem(int id) const;
    const Metronome& metronomeState() const { return metronome; }

private:
    void setUpDevices();
    void fillOutput(AudioBuffer& buffer);
    bool clickWanted() const;
    void enableMenuItem(int id, bool enabled);
    void updateActionAndRecordItem();
    void stopTransportAsTheActionSoftkeyWould();
    void finishTake();
    RecordingJournal::Entry journalEntryFor(const Track* track) const;
    void recoverTakes();
    void saveSong();
    void replaceDevices();
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    bool textFieldHasFocus() const;
    void updateTitle();
    void tellOnceIfNotOpen(const AudioDevice& device, bool& told, const QString& text);

    class KeyFilter;

    Metronome metronome{};
    Settings devices;
    std::unique_ptr<AudioBuffer> inputBuffers[2];
    std::unique_ptr<AudioBuffer> outputBuffers[2];
    std::unique_ptr<InfoBar> bar;
    std::unique_ptr<TrackPanel> panel;
    std::unique_ptr<TrackView> view;
    std::unique_ptr<Song> songModel;
    TimeTicks recordStart;
    std::filesystem::path takePath;
    std::unique_ptr<WaveWriter> writer;
    // Names every take not yet in the project file, so that a crash loses none.
    RecordingJournal journal;
    RecordingJournal::Entry recording; // the journal's entry of the take being recorded
    SettingsDialogMaker settingsDialogMaker;

    // The run of the output: positions count from the clock's start, by the frames since
    // anchorFrames. A tap on the measure strip while playing starts the clock anew there.
    PlaybackClock clock{TimeTicks(), TimeTicks(), 44100};
    uint64_t anchorFrames = 0;   // frames returned when the clock was started
    uint64_t framesQueued = 0;   // frames queued to the output in this run
    uint64_t framesReturned = 0; // frames the output has handed back in this run
    TimeTicks expectedPosition;  // where the last advance left the play position

    bool toldNoOutput = false;
    bool toldNoInput = false;
    std::unique_ptr<KeyFilter> keyFilter;
    std::unique_ptr<QTimer> titleTimer;
    std::unique_ptr<QTimer> frameTimer;
    SinceLastBuffer sinceLastBuffer;
    std::unique_ptr<QElapsedTimer> bufferWatch; // the default clock's
};
