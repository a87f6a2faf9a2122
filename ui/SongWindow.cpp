#include "ui/SongWindow.h"

#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/WaveWriter.h"
#include "ui/AboutDialog.h"
#include "ui/InfoBar.h"
#include "ui/MessageBox.h"
#include "ui/SettingsDialog.h"
#include "ui/SongPropertiesDialog.h"
#include "ui/TrackPanel.h"
#include "ui/TrackView.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

QString systemReason(int error) {
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString("unknown error");
}

} // namespace

// The window's own keys: space for Play/Stop, Ctrl+S, R, Delete. They arrive only when the
// focused child (an edit of the track panel, say) has not taken them.
class SongWindow::KeyFilter : public QObject {
public:
    explicit KeyFilter(SongWindow* w) : window(w) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        return window->handleKey(key->key(), key->modifiers());
    }

private:
    SongWindow* window;
};

SongWindow::SongWindow(const std::filesystem::path& projectPath, Settings settings,
                       SettingsDialogMaker makeSettingsDialog)
    : Dialog("Korvalt", DialogStyle::Close), devices(std::move(settings)), journal(projectPath),
      settingsDialogMaker(std::move(makeSettingsDialog)) {
    metronome.clear();
    setUpDevices();
    songModel = std::make_unique<Song>(projectPath);
    bar = std::make_unique<InfoBar>(this, songModel.get());
    panel = std::make_unique<TrackPanel>(this, clientHeightUnits() - bar->clientHeightUnits());
    view = std::make_unique<TrackView>(
        this, this, clientHeightUnits() - panel->clientHeightUnits() - bar->clientHeightUnits(),
        songModel.get());

    setActionLabel("Play");
    QMenu* items = setMenuTitle("Menu");
    auto add = [items](int id, const char* text) { items->addAction(text)->setData(id); };
    add(kSaveSong, "Save song");
    add(kSongProperties, "Song properties...");
    items->addSeparator();
    add(kSettings, "Settings...");
    add(kAbout, "About...");
    items->addSeparator();
    add(kStartRecording, "Start recording");
    enableMenuItem(kStartRecording, false);
    items->addSeparator();
    add(kZoomIn, "Zoom in");
    add(kZoomOut, "Zoom out");
    add(kZoomToSong, "Zoom to song");

    keyFilter = std::make_unique<KeyFilter>(this);
    window()->installEventFilter(keyFilter.get());
    // The title shows the song's file name, marked while it has unsaved changes. Edits come
    // from many places (panel, view, dialogs), so the flag is looked at a few times a second.
    titleTimer = std::make_unique<QTimer>();
    QObject::connect(titleTimer.get(), &QTimer::timeout, [this] { updateTitle(); });
    titleTimer->start(250);
    bufferWatch = std::make_unique<QElapsedTimer>();
    bufferWatch->start();
    sinceLastBuffer = [this] { return bufferWatch->nsecsElapsed() / 1000; };
    frameTimer = std::make_unique<QTimer>();
    frameTimer->setInterval(kFrameIntervalMs);
    QObject::connect(frameTimer.get(), &QTimer::timeout, [this] { showFrame(); });
    recoverTakes();
    updateTitle();
}

void SongWindow::layOut() {
    if (!view) {
        return; // still being made, or going
    }
    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    const int barHeight = bar->clientHeightUnits();
    const int panelHeight = panel->clientHeightUnits();
    bar->place(0, h - barHeight, w, barHeight);
    panel->place(0, h - barHeight - panelHeight, w, panelHeight);
    view->place(0, 0, w, h - barHeight - panelHeight);
}

void SongWindow::recoverTakes() {
    const std::vector<RecordingJournal::Entry> recovered = journal.recover(*songModel);
    if (recovered.empty()) {
        return;
    }
    view->invalidate();
    updateTitle();
    const QString text =
        recovered.size() == 1
            ? QString("A take recorded before Korvalt last stopped unexpectedly was not yet "
                      "saved with the song. It is back on its track.\n\nSave the song to "
                      "keep it.")
            : QString("%1 takes recorded before Korvalt last stopped unexpectedly were not yet "
                      "saved with the song. They are back on their tracks.\n\nSave the song "
                      "to keep them.")
                  .arg(recovered.size());
    showMessageBox(window(), text, "Korvalt", MessageBoxIcon::Information, MessageBoxButtons::Ok);
}

RecordingJournal::Entry SongWindow::journalEntryFor(const Track* track) const {
    RecordingJournal::Entry entry;
    entry.takeName = takePath.filename().native();
    entry.position = recordStart;
    const auto& tracks = songModel->tracks();
    entry.trackIndex = static_cast<int32_t>(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track) {
            entry.trackIndex = static_cast<int32_t>(i);
            entry.trackName = track->name();
        }
    }
    return entry;
}

SongWindow::~SongWindow() {
    titleTimer.reset();
    frameTimer.reset();
    if (writer) {
        // Destroyed while recording (the process ends): the take stays a complete file.
        devices.input->stop();
        writer->finish();
        writer->close();
    }
    songModel.reset();
    view.reset();
    panel.reset();
    bar.reset();
    outputBuffers[1].reset();
    outputBuffers[0].reset();
    devices.output.reset();
    inputBuffers[1].reset();
    inputBuffers[0].reset();
    devices.input.reset();
}

void SongWindow::setUpDevices() {
    devices.input->addListener(this);
    inputBuffers[0] = devices.input->createBuffer(kBufferFrames);
    inputBuffers[1] = devices.input->createBuffer(kBufferFrames);
    devices.output->addListener(this);
    outputBuffers[0] = devices.output->createBuffer(kBufferFrames);
    outputBuffers[1] = devices.output->createBuffer(kBufferFrames);
}

bool SongWindow::isPlaying() const {
    return devices.output->isRunning();
}

bool SongWindow::isRecording() const {
    return devices.input->isRunning();
}

QAction* SongWindow::menuItem(int id) const {
    for (QAction* action : menu()->actions()) {
        if (!action->isSeparator() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

void SongWindow::enableMenuItem(int id, bool enabled) {
    if (QAction* item = menuItem(id)) {
        item->setEnabled(enabled);
    }
}

bool SongWindow::clickWanted() const {
    return isRecording() ? devices.recordingMetronome : devices.playbackMetronome;
}

void SongWindow::fillOutput(AudioBuffer& buffer) {
    // Frames queued before this buffer in the run decide its song position; truncated buffer
    // durations are never added up, so the song cannot drift against the click.
    const TimeTicks position = clock.renderPosition(framesQueued - anchorFrames);
    if (clickWanted()) {
        metronome.render(buffer);
    } else {
        buffer.silence();
    }
    songModel->render(buffer, position);
    framesQueued += buffer.frames();
    devices.output->queue(&buffer);
}

void SongWindow::setFrameClock(int intervalMs, SinceLastBuffer since) {
    frameTimer->setInterval(intervalMs);
    sinceLastBuffer = std::move(since);
}

void SongWindow::showFrame() {
    if (!isPlaying()) {
        return;
    }
    // On from the last buffer's end by the time since, but never past the end of the buffer
    // playing now: a late buffer holds the line rather than letting it run ahead.
    const uint64_t playing = framesQueued - framesReturned;
    const TimeTicks most = TimeTicks::fromFrames(std::min<uint64_t>(playing, kBufferFrames),
                                                 clock.rate());
    const TimeTicks since((std::max<int64_t>(0, sinceLastBuffer()) * 96) / 1000);
    view->showPlayPosition(view->playPosition() + std::min(since, most));
}

void SongWindow::togglePlayback() {
    if (isPlaying()) {
        devices.output->stop();
        frameTimer->stop();
        view->resetPosition();
        bar->showPosition(view->playPosition());
        enableMenuItem(kSongProperties, true);
        enableMenuItem(kSettings, true);
        updateTitle();
        return;
    }
    tellOnceIfNotOpen(*devices.output, toldNoOutput,
                      "There is no audio output device, so the song cannot be heard. Choose a "
                      "device in Settings... once one is connected.");
    enableMenuItem(kSongProperties, false);
    enableMenuItem(kSettings, false);
    const TimeTicks start = view->playPosition();
    if (clickWanted()) {
        metronome.startAt(start, songModel->tempo(), songModel->beatsPerMeasure(),
                          songModel->beatNoteType());
    }
    clock = PlaybackClock(start, devices.latency,
                          static_cast<uint32_t>(outputBuffers[0]->sampleRate()));
    expectedPosition = start;
    anchorFrames = 0;
    framesQueued = 0;
    framesReturned = 0;
    fillOutput(*outputBuffers[0]);
    fillOutput(*outputBuffers[1]);
    devices.output->start();
    bufferWatch->restart();
    view->startFollowing();
    frameTimer->start();
    updateTitle();
}

bool SongWindow::toggleRecording() {
    if (isRecording()) {
        devices.input->stop();
        view->stopShowingRecording();
        view->resetPosition();
        bar->showPosition(view->playPosition());
        finishTake();
        return true;
    }
    tellOnceIfNotOpen(*devices.input, toldNoInput,
                      "There is no audio input device, so nothing can be recorded. Choose a "
                      "device in Settings... once one is connected.");
    takePath = songModel->makeTakePath();
    const AudioBuffer& format = *inputBuffers[0];
    if (!takePath.empty()) {
        writer = WaveWriter::create(takePath, static_cast<uint32_t>(format.sampleRate()),
                                    static_cast<uint32_t>(format.channels()),
                                    static_cast<uint32_t>(format.bytesPerSample()));
    }
    if (!writer) {
        // Nothing is started: no take file, no capture, no playback.
        if (!takePath.empty()) {
            std::filesystem::remove(takePath);
        }
        showMessageBox(window(),
                       "The recording cannot start: no take file can be created in the song's "
                       "audio folder " +
                           QString::fromStdString(songModel->audioFolder().string()) +
                           ". Check that the folder exists and can be written.",
                       "Korvalt", MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return false;
    }
    recordStart = view->playPosition();
    // On disk before the first buffer: from here on a crash loses no more than the buffer in
    // flight. A journal that cannot be written does not stop the recording.
    recording = journalEntryFor(view->selectedTrack());
    journal.add(recording);
    devices.input->queue(inputBuffers[0].get());
    devices.input->queue(inputBuffers[1].get());
    devices.input->start();
    view->showRecording(recordStart);
    togglePlayback();
    return true;
}

void SongWindow::finishTake() {
    if (!writer) {
        return;
    }
    writer->finish();
    writer->close();
    writer.reset();
    auto segment = std::make_unique<Segment>(recordStart);
    segment->setFile(takePath);
    if (view->selectedTrack() == nullptr) {
        // The selected track went away while recording: the take goes onto a new track.
        view->addTrack();
    }
    view->selectedTrack()->addSegment(std::move(segment));
    view->invalidate();
    // The take stays in the journal until a save puts it into the project file, now with the
    // track it went to.
    journal.add(journalEntryFor(view->selectedTrack()));
    recording = {};
}

void SongWindow::onBufferDone(AudioDevice* device, AudioBuffer* buffer) {
    if (device == devices.output.get()) {
        if (view->playPosition() != expectedPosition) {
            // The user moved the position with a tap: the run counts on from there.
            clock = PlaybackClock(view->playPosition(), clock.latency(), clock.rate());
            anchorFrames = framesReturned;
        }
        framesReturned += buffer->frames();
        bufferWatch->restart();
        const TimeTicks position = clock.playPosition(framesReturned - anchorFrames);
        expectedPosition = position;
        view->advancePosition(position - view->playPosition());
        if (buffer == outputBuffers[0].get() || buffer == outputBuffers[1].get()) {
            fillOutput(*buffer);
        }
        return;
    }
    if (buffer != inputBuffers[0].get() && buffer != inputBuffers[1].get()) {
        return;
    }
    if (!writer) {
        return;
    }
    if (!writer->append(*buffer)) {
        // The disk is full: stop at once, keep what was written, and say so.
        stopTransportAsTheActionSoftkeyWould();
        showMessageBox(window(),
                       "The disk is full, so the recording was stopped. The take keeps what was "
                       "recorded until now.",
                       "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
        return;
    }
    devices.input->queue(buffer);
}

void SongWindow::onDeviceStarted(AudioDevice*) {}

void SongWindow::onDeviceStopped(AudioDevice*) {}

void SongWindow::onSelectedTrackChanged(Track* track) {
    panel->showTrack(track);
    enableMenuItem(kStartRecording, track != nullptr && !isPlaying());
}

void SongWindow::onPositionChanged(const TimeTicks& position) {
    bar->showPosition(position);
}

void SongWindow::updateActionAndRecordItem() {
    if (isPlaying()) {
        setActionLabel("Stop");
        enableMenuItem(kStartRecording, false);
    } else {
        setActionLabel("Play");
        enableMenuItem(kStartRecording, view->selectedTrack() != nullptr);
    }
}

void SongWindow::stopTransportAsTheActionSoftkeyWould() {
    if (isRecording()) {
        toggleRecording();
    }
    togglePlayback();
    updateActionAndRecordItem();
    updateTitle();
}

void SongWindow::onCommand(int id) {
    switch (id) {
    case kActionSoftkey:
        stopTransportAsTheActionSoftkeyWould();
        break;
    case kSaveSong:
        saveSong();
        break;
    case kSongProperties: {
        SongPropertiesDialog dialog(songModel.get());
        dialog.runModal();
        bar->refresh();
        updateTitle();
        break;
    }
    case kSettings:
        replaceDevices();
        break;
    case kAbout: {
        AboutDialog dialog;
        dialog.runModal();
        break;
    }
    case kStartRecording:
        if (toggleRecording()) {
            setActionLabel("Stop");
            enableMenuItem(kStartRecording, false);
        }
        break;
    case kZoomIn:
        view->zoomIn();
        break;
    case kZoomOut:
        view->zoomOut();
        break;
    case kZoomToSong:
        view->zoomToSong();
        break;
    default:
        break;
    }
}

void SongWindow::saveSong() {
    if (songModel->save()) {
        // The project file names every take now but the one still being recorded.
        journal.clearExcept(writer ? recording.takeName : std::string());
    } else {
        showMessageBox(window(),
                       "The song could not be saved: " + systemReason(songModel->lastSaveError()) +
                           ".\n\nThe song still has its unsaved changes.",
                       "Korvalt", MessageBoxIcon::Error, MessageBoxButtons::Ok);
    }
    updateTitle();
}

void SongWindow::replaceDevices() {
    std::unique_ptr<SettingsDialog> dialog =
        settingsDialogMaker ? settingsDialogMaker() : std::make_unique<SettingsDialog>();
    if (dialog->runModal() != 0) {
        return;
    }
    devices.input.reset();
    inputBuffers[0].reset();
    inputBuffers[1].reset();
    devices.output.reset();
    outputBuffers[0].reset();
    outputBuffers[1].reset();
    devices = dialog->makeSettings();
    toldNoOutput = false;
    toldNoInput = false;
    setUpDevices();
}

bool SongWindow::canClose(int) {
    if (isRecording()) {
        // The take in progress becomes a segment first, so the question below covers it.
        stopTransportAsTheActionSoftkeyWould();
    }
    if (songModel->isModified()) {
        const MessageBoxAnswer answer = showMessageBox(
            window(), "The composition has unsaved changes. Are you sure you would like to quit?",
            "Korvalt", MessageBoxIcon::Question, MessageBoxButtons::YesNo);
        if (answer != MessageBoxAnswer::Yes) {
            return false;
        }
    }
    devices.output->stop();
    devices.input->stop();
    // Saved, or let go by the user: no take is left to recover.
    journal.clear();
    return true;
}

void SongWindow::onNotify(const QObject* from, int) {
    if (from == static_cast<const QObject*>(panel->muteBox())) {
        view->invalidate(); // the track was muted or unmuted on the panel
    }
}

bool SongWindow::textFieldHasFocus() const {
    const QWidget* focused = window()->focusWidget();
    return focused != nullptr && focused->isEnabled() && focused->isVisible() &&
           qobject_cast<const QLineEdit*>(focused) != nullptr;
}

bool SongWindow::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (textFieldHasFocus()) {
        return false; // typing a track name never plays, records, zooms or deletes
    }
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    // "+" needs Shift on many keyboards; "=" shares its key.
    if ((mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
            onCommand(kZoomIn);
            return true;
        }
        if (key == Qt::Key_Minus || key == Qt::Key_Underscore) {
            onCommand(kZoomOut);
            return true;
        }
    }
    if (key == Qt::Key_S && mods == Qt::ControlModifier) {
        onCommand(kSaveSong);
        return true;
    }
    if (mods != Qt::NoModifier) {
        return false;
    }
    switch (key) {
    case Qt::Key_Space:
        onCommand(kActionSoftkey);
        return true;
    case Qt::Key_R:
        if (QAction* item = menuItem(kStartRecording); item != nullptr && item->isEnabled()) {
            onCommand(kStartRecording);
        }
        return true;
    case Qt::Key_Delete:
        if (view->selectedTrack() != nullptr) {
            view->removeSelectedTrack();
        }
        return true;
    default:
        return false;
    }
}

void SongWindow::updateTitle() {
    const bool modified = songModel->isModified();
    const QString name = QString::fromStdString(songModel->path().filename().string());
    // The transport's state where it is always in sight.
    const QString state = isRecording() ? " (recording)" : isPlaying() ? " (playing)" : "";
    const QString text = (modified ? "*" : "") + name + " - Korvalt" + state;
    if (text != title()) {
        setTitle(text);
    }
}

void SongWindow::tellOnceIfNotOpen(const AudioDevice& device, bool& told, const QString& text) {
    if (device.isOpen() || told) {
        return;
    }
    told = true;
    showMessageBox(window(), text, "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}
