#include "ui/song/SongWindow.h"

#include "audio/AudioBuffer.h"
#include "engine/export/ExportWorker.h"
#include "engine/peaks/TakePeaks.h"
#include "model/Marker.h"
#include "model/ProjectLoad.h"
#include "model/Segment.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/SongListener.h"
#include "model/Take.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "platform/host/SettingsKey.h"
#include "platform/host/SleepInhibitor.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/KeysDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SongPropertiesDialog.h"
#include "ui/framework/FileChooser.h"
#include "ui/framework/MessageBox.h"
#include "ui/song/AudioImporter.h"
#include "ui/song/InfoBar.h"
#include "ui/song/SnapSetting.h"
#include "ui/song/SongNotices.h"
#include "ui/song/TrackPanel.h"
#include "ui/song/TrackView.h"
#include "ui/song/TransportBar.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The window's own keys, those of its commands' table. They arrive only when the focused
// child (an edit of the track panel, say) has not taken them.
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

// Files dragged onto the window: local files are taken, and dropped they are imported. Not
// while the transport runs.
class SongWindow::DropFilter : public QObject {
public:
    explicit DropFilter(SongWindow* w) : window(w) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
            event->type() != QEvent::Drop) {
            return false;
        }
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = filesOf(drop->mimeData());
        if (paths.isEmpty() || window->isPlaying()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            // After the drop has been answered: the import runs loops of its own.
            // Where it was dropped, in the track view's pixels.
            const QPoint at = window->trackView().window()->mapFromGlobal(
                window->window()->mapToGlobal(drop->position().toPoint()));
            QTimer::singleShot(0, window->window(),
                               [w = window, paths, at] { w->importDroppedFiles(paths, at); });
        }
        return true;
    }

private:
    static QStringList filesOf(const QMimeData* data) {
        QStringList paths;
        if (data == nullptr) {
            return paths;
        }
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                paths << url.toLocalFile();
            }
        }
        return paths;
    }

    SongWindow* window;
};

// Every change of the song, from wherever it comes (panel, view, dialogs, recording), shows in
// the title's unsaved-changes mark and in the lanes; a take it brings in at another rate is
// sent to be converted.
class SongWindow::SongWatcher : public SongListener {
public:
    explicit SongWatcher(SongWindow* w) : window(w) {}
    void onEditApplied(const SongEdit&) override { changed(); }
    void onEditReverted(const SongEdit&) override { changed(); }
    void onModifiedChanged(bool) override { window->updateTitle(); }

private:
    void changed() {
        window->view->invalidate();
        window->showHistory();
        window->player->convertTakes();
    }

    SongWindow* window;
};

SongWindow::SongWindow(const std::filesystem::path& projectPath, Settings settings,
                       SettingsDialogMaker makeSettingsDialog)
    : Dialog("Korvalt", DialogStyle::Close), settingsDialogMaker(std::move(makeSettingsDialog)),
      firstPath(projectPath) {
    songSession = std::make_unique<SongSession>(projectPath, std::move(settings), this);
    songModel = &songSession->song();
    player = &songSession->transport();
    bar = std::make_unique<InfoBar>(this, songModel);
    panel = std::make_unique<TrackPanel>(this, clientHeightUnits() - bar->clientHeightUnits());
    view = std::make_unique<TrackView>(
        this, this, clientHeightUnits() - panel->clientHeightUnits() - bar->clientHeightUnits(),
        songModel);
    view->setPeaks(&songSession->peaks());
    // The snap chosen last, in any song window.
    const Snap snap = SnapSetting::stored(platform::SettingsKey::userConfigFolder());
    view->setSnap(snap);
    bar->showSnap(snap);
    // With few tracks the lanes fill the view, up to about 120 pixels each.
    view->setTallestLane(pixelsToUnitsY(TrackLayout::kTallestLanePixels));
    // Return or Escape in a panel box hands the keys back to the track view.
    panel->setKeysBack([this] { view->window()->setFocus(); });
    // The keys start at the track view, not in the panel's first field when the window shows.
    view->window()->setFocus();
    songSession->peaks().setListener([this] {
        if (view) {
            view->invalidate();
        }
    });

    setActionLabel("Play");
    commandTable = std::make_unique<SongCommands>(*this);
    view->setCommands(commandTable.get());
    QMenu* items = setMenuTitle("Menu");
    commandTable->buildMenu(*items);
    transportBar = std::make_unique<TransportBar>(*this, *commandTable);
    // Opened, the menu shows what can be used now.
    QObject::connect(items, &QMenu::aboutToShow, items, [this] { refreshMenu(); });

    keyFilter = std::make_unique<KeyFilter>(this);
    window()->installEventFilter(keyFilter.get());
    dropFilter = std::make_unique<DropFilter>(this);
    window()->setAcceptDrops(true);
    window()->installEventFilter(dropFilter.get());
    // The title shows the song's file name, marked while it has unsaved changes.
    songWatcher = std::make_unique<SongWatcher>(this);
    songModel->history().addListener(songWatcher.get());
    frameTimer = std::make_unique<QTimer>();
    sleepBlock = std::make_unique<SleepInhibitor>();
    frameTimer->setInterval(kFrameIntervalMs);
    QObject::connect(frameTimer.get(), &QTimer::timeout, [this] { showFrame(); });
    notices = std::make_unique<SongNotices>(window(), *songModel);
    askBeforeSaving = notices->tellLoadProblems();
    recoverTakes();
    notices->tellMissingTakes();
    updateTitle();
    showHistory();
}

void SongWindow::layOut() {
    if (!view) {
        return; // still being made, or going
    }
    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    const int barHeight = bar->clientHeightUnits();
    const int panelHeight = panel->heightUnits();
    bar->place(0, h - barHeight, w, barHeight);
    panel->place(0, h - barHeight - panelHeight, w, panelHeight);
    view->place(0, 0, w, h - barHeight - panelHeight);
}

void SongWindow::setFrameInterval(int intervalMs) {
    frameTimer->setInterval(intervalMs);
}

void SongWindow::showFrame() {
    if (!isPlaying()) {
        return;
    }
    view->showPlayPosition(player->heardPosition());
    bar->refreshLevel();
    showBeatCue();
}

void SongWindow::showBeatCue() {
    const Transport::BeatCue cue = player->beatCue();
    bar->showBeatCue(cue.shown, cue.countIn, cue.onBeat);
}

void SongWindow::recoverTakes() {
    const std::vector<RecordingJournal::Entry> recovered = songSession->recoverTakes();
    if (recovered.empty()) {
        return;
    }
    view->invalidate();
    updateTitle();
    notices->tellRecovered(recovered.size());
}

SongWindow::~SongWindow() {
    songModel->history().removeListener(songWatcher.get());
    window()->removeEventFilter(dropFilter.get());
    frameTimer.reset();
    // First: the devices' done events come through the session into the window.
    songSession->setListener(nullptr);
    // The view hears the song's history, so it goes before the song.
    view.reset();
    panel.reset();
    bar.reset();
    // It stops the devices first. A take being recorded stays a complete file that the
    // journal names.
    songSession.reset();
}

void SongWindow::openDevicesLater(std::function<Settings()> make) {
    pendingDevices = std::move(make);
}

void SongWindow::openPendingDevices() {
    if (!pendingDevices || player->isPlaying()) {
        return;
    }
    // Taken out first: making the settings may run the event loop, which may ask again.
    const std::function<Settings()> make = std::move(pendingDevices);
    pendingDevices = nullptr;
    player->replaceSettings(make);
}

QAction* SongWindow::menuItem(int id) const {
    return SongCommands::itemOf(*menu(), id);
}

void SongWindow::refreshMenu() {
    commandTable->refresh(*menu());
    if (transportBar) {
        transportBar->refresh();
    }
}

void SongWindow::togglePlayback() {
    if (isPlaying()) {
        player->stop();
        return;
    }
    openPendingDevices();
    reopenFailedDevices();
    notices->tellIfNoOutput(*settings().output);
    player->play();
}

bool SongWindow::canPunchIn() const {
    return player->state() == TransportState::Playing && !player->loopsNow() &&
           !player->isCountingIn();
}

bool SongWindow::canPunchOut() const {
    return isRecording() && player->lastTakePunchedIn();
}

void SongWindow::toggleLooping() {
    player->setLooping(!player->isLooping());
}

void SongWindow::loopSelection() {
    TimeTicks from;
    TimeTicks to;
    if (!SegmentEdits::spanOf(view->selectedSegments(), from, to)) {
        return;
    }
    songModel->setLoopRange(from, to);
    player->setLooping(true);
    view->invalidate();
}

bool SongWindow::canLoopBetweenMarkers() const {
    TimeTicks from;
    TimeTicks to;
    return Marker::spanAround(songModel->markers(), view->playPosition(), from, to);
}

void SongWindow::loopBetweenMarkers() {
    TimeTicks from;
    TimeTicks to;
    if (!Marker::spanAround(songModel->markers(), view->playPosition(), from, to)) {
        return;
    }
    songModel->setLoopRange(from, to);
    player->setLooping(true);
    view->invalidate();
}

void SongWindow::onLoopingChanged(bool looping) {
    refreshMenu();
    view->showLooping(looping);
}

bool SongWindow::toggleRecording() {
    if (canPunchOut()) {
        player->stopRecording();
        return true;
    }
    if (isRecording()) {
        player->stop();
        return true;
    }
    if (isPlaying() && !canPunchIn()) {
        return false;
    }
    openPendingDevices();
    reopenFailedDevices();
    if (!settings().input->isOpen()) {
        notices->tellNoInput();
        return false;
    }
    if (!player->record(view->selectedTrack())) {
        // Nothing is started: no take file, no capture, no playback.
        notices->tellNoTakeFile();
        return false;
    }
    notices->tellIfNoOutput(*settings().output);
    return true;
}

void SongWindow::onStateChanged(TransportState state) {
    // A phone must not suspend in the middle of a take or a playback.
    if (sleepBlock) {
        sleepBlock->hold(state != TransportState::Stopped);
    }
    if (state == TransportState::Stopped) {
        frameTimer->stop();
    } else if (!frameTimer->isActive()) {
        view->startFollowing();
        frameTimer->start();
    }
    if (state != TransportState::Recording) {
        view->stopShowingRecording();
    }
    // What comes in while recording, what goes out while playing.
    bar->showLevel(state == TransportState::Recording ? &player->inputLevel()
                   : state == TransportState::Playing ? &player->outputLevel()
                                                      : nullptr);
    showTransportState();
    showBeatCue();
    updateTitle();
    if (state == TransportState::Stopped) {
        // A take that could not be read while it should have played was silent: say why.
        notices->tellTakeFailure();
    }
}

void SongWindow::showTransportState() {
    const bool running = isPlaying();
    setActionLabel(running ? "Stop" : "Play");
    showHistory();
}

QString SongWindow::stepName(const SongEdit& step) {
    return QString::fromStdString(step.name());
}

void SongWindow::showHistory() {
    refreshMenu();
}

// While recording the song must stay as the take's journal knows it; while playing, the
// metronome keeps the tempo and signature it started with.
bool SongWindow::canUndo() const {
    const SongEdit* step = songModel->history().nextUndo();
    return step != nullptr && !isRecording() && !(isPlaying() && step->changesTempoOrSignature());
}

bool SongWindow::canRedo() const {
    const SongEdit* step = songModel->history().nextRedo();
    return step != nullptr && !isRecording() && !(isPlaying() && step->changesTempoOrSignature());
}

QString SongWindow::undoText() const {
    const SongEdit* step = songModel->history().nextUndo();
    return step != nullptr ? "Undo " + stepName(*step) : QString("Undo");
}

QString SongWindow::redoText() const {
    const SongEdit* step = songModel->history().nextRedo();
    return step != nullptr ? "Redo " + stepName(*step) : QString("Redo");
}

void SongWindow::undo() {
    if (QAction* item = menuItem(kUndo); item == nullptr || !item->isEnabled()) {
        return;
    }
    view->cancelDrag();
    songModel->history().undo();
    // The panel shows the values as they are now (and starts a new typing step).
    panel->showTrack(view->selectedTrack());
    bar->refresh();
    view->invalidate();
}

void SongWindow::redo() {
    if (QAction* item = menuItem(kRedo); item == nullptr || !item->isEnabled()) {
        return;
    }
    view->cancelDrag();
    songModel->history().redo();
    panel->showTrack(view->selectedTrack());
    bar->refresh();
    view->invalidate();
}

void SongWindow::onPositionMoved(const TimeTicks& position) {
    view->showPosition(position);
    bar->showPosition(position);
}

void SongWindow::onTakeStarted(const std::filesystem::path&, const TimeTicks& position) {
    // A red box grows on the selected track from here; the take replaces it when finished.
    view->showRecording(position);
}

void SongWindow::onTakePlaced(Track* track, bool newTrack) {
    view->stopShowingRecording();
    if (newTrack) {
        // None was selected, or it went away while recording: the new one is selected.
        view->selectTrack(track);
        window()->setFocus();
    }
    view->invalidate();
}

void SongWindow::onDiskFull() {
    notices->tellDiskFull();
}

void SongWindow::onConversionFailed(const std::string& reason) {
    notices->tellConversionFailed(reason);
}

void SongWindow::onCacheUnusable(const std::string& reason) {
    notices->tellCacheUnusable(reason);
}

void SongWindow::onConversionsChanged() {
    if (view) {
        view->invalidate();
    }
}

void SongWindow::onDeviceFailed(TransportDevice device, const std::string& message) {
    // The transport has stopped and the softkey and menu show it; the take keeps what was
    // captured.
    deviceFailed = true;
    notices->tellDeviceFailed(device, message);
}

void SongWindow::onSelectedTrackChanged(Track* track) {
    songSession->selectTrack(track);
    panel->showTrack(track);
    refreshMenu();
}

void SongWindow::onPositionChanged(const TimeTicks& position) {
    player->locate(position);
}

void SongWindow::onCommand(int id) {
    commandTable->run(id); // the softkey is Play's; other ids change nothing
}

void SongWindow::openAnotherSong() {
    // Closes as the title-bar button would, asking first; start-up then shows the chooser.
    anotherSong = true;
    end(0);
    if (!hasEnded()) {
        anotherSong = false; // the user kept the song open
    }
}

void SongWindow::editSongProperties() {
    SongPropertiesDialog dialog(songModel);
    dialog.runModal();
    bar->refresh();
    updateTitle();
}

void SongWindow::showAbout() {
    AboutDialog dialog;
    dialog.runModal();
}

void SongWindow::showKeysAndGestures() {
    KeysDialog dialog(commandTable->keysAndGestures());
    dialog.runModal();
}

bool SongWindow::exportRunning() const {
    return backgroundExport && backgroundExport->isRunning();
}

void SongWindow::setSnap(Snap snap) {
    view->setSnap(snap);
    bar->showSnap(snap);
    SnapSetting::store(platform::SettingsKey::userConfigFolder(), snap);
    refreshMenu();
}

void SongWindow::exportMixdown() {
    if (backgroundExport && backgroundExport->isRunning()) {
        return;
    }
    // Over a snapshot: playback goes on under the dialog, and the song may change behind it.
    ExportDialog dialog(*songModel, player->position());
    dialog.runModal();
    std::unique_ptr<ExportWorker> running = dialog.takeRunningExport();
    if (!running) {
        return;
    }
    backgroundExport = std::move(running);
    refreshMenu();
    const std::filesystem::path output = dialog.runningOutput();
    backgroundExport->setListeners({}, [this, output](const ExportResult& result) {
        refreshMenu();
        if (result.ok()) {
            showMessageBox(window(),
                           "The mixdown is written: " + QString::fromStdString(output.string()) +
                               ".",
                           "Export mixdown", MessageBoxIcon::Information, MessageBoxButtons::Ok);
        } else if (result.outcome != ExportResult::Outcome::Cancelled) {
            showMessageBox(window(), ExportDialog::failureText(result, output), "Export mixdown",
                           MessageBoxIcon::Error, MessageBoxButtons::Ok);
        }
    });
}

bool SongWindow::saveSong() {
    if (askBeforeSaving) {
        const MessageBoxAnswer answer = notices->askSaveOverPartialFile();
        if (answer == MessageBoxAnswer::SaveAs) {
            return saveSongAs();
        }
        if (answer != MessageBoxAnswer::Yes) {
            return false;
        }
    }
    const bool saved = songSession->save();
    if (saved) {
        askBeforeSaving = false;
    } else {
        notices->tellSaveFailed();
    }
    updateTitle();
    return saved;
}

bool SongWindow::saveSongAs() {
    // Only the question Save asks reaches here while the transport runs (the menu item is
    // off): a take being recorded becomes a segment first, so that the copy holds it.
    player->stop();
    const std::filesystem::path current = songModel->path();
    FileChooserRequest request;
    request.kind = FileChooserRequest::Kind::SaveFile;
    request.caption = "Save song as";
    request.folder = QFile::decodeName(QByteArray::fromStdString(current.parent_path().native()));
    request.suggestedName =
        QFile::decodeName(QByteArray::fromStdString(current.filename().native()));
    request.filter = "Korvalt songs (*.zelproj)";
    request.defaultSuffix = "zelproj";
    const QStringList chosen = chooseFiles(window(), request);
    if (chosen.isEmpty()) {
        return false;
    }
    std::filesystem::path target(QFile::encodeName(chosen.front()).toStdString());
    if (target.extension() != ".zelproj") {
        target += ".zelproj";
    }
    const QString name = QFile::decodeName(QByteArray::fromStdString(target.filename().native()));
    std::error_code ignored;
    if (target == current || std::filesystem::equivalent(target, current, ignored)) {
        return saveSong(); // the song's own file, with its question after a partial load
    }
    if (std::filesystem::exists(std::filesystem::symlink_status(target))) {
        const MessageBoxAnswer answer =
            showMessageBox(window(),
                           "A song named " + name +
                               " is there already. Replacing it loses that song.\n\nReplace it?",
                           "Save song as", MessageBoxIcon::Question, MessageBoxButtons::YesNo);
        if (answer != MessageBoxAnswer::Yes) {
            return false;
        }
    }
    if (!songSession->saveAs(target)) {
        notices->tellSaveAsFailed(
            name, QFile::decodeName(QByteArray::fromStdString(current.filename().native())));
        updateTitle();
        return false;
    }
    askBeforeSaving = false;
    updateTitle();
    return true;
}

void SongWindow::importAudio() {
    if (isPlaying()) {
        return;
    }
    FileChooserRequest request;
    request.kind = FileChooserRequest::Kind::OpenFiles;
    request.caption = "Import audio";
    request.folder =
        QFile::decodeName(QByteArray::fromStdString(songModel->path().parent_path().native()));
    request.filter = "Audio files (*.wav *.wave *.flac *.ogg *.oga *.opus *.aif *.aiff *.aifc "
                     "*.mp3 *.au *.caf *.w64);;Every file (*)";
    const QStringList chosen = chooseFiles(window(), request);
    if (!chosen.isEmpty()) {
        importFiles(chosen);
    }
}

void SongWindow::importDroppedFiles(const QStringList& paths, QPoint at) {
    const TrackView::DropPlace place = view->dropPlace(at);
    if (place.kind == TrackView::DropPlace::Kind::AsImport || isPlaying() || paths.isEmpty()) {
        importFiles(paths);
        return;
    }
    view->cancelDrag();
    AudioImporter importer(window(), *songSession);
    if (Track* track = importer.importFiles(paths, place.track, place.at,
                                            place.kind == TrackView::DropPlace::Kind::NewTracks
                                                ? AudioImporter::Placement::EachOnANewTrack
                                                : AudioImporter::Placement::OneAfterAnother)) {
        view->selectTrack(track);
    }
    panel->showTrack(view->selectedTrack());
    view->invalidate();
}

void SongWindow::importFiles(const QStringList& paths) {
    if (isPlaying() || paths.isEmpty()) {
        return;
    }
    openPendingDevices(); // an import takes the input's format
    view->cancelDrag();
    AudioImporter importer(window(), *songSession);
    if (Track* track = importer.importFiles(paths, view->selectedTrack(), player->position())) {
        view->selectTrack(track);
    }
    panel->showTrack(view->selectedTrack());
    view->invalidate();
    updateTitle();
}

std::unique_ptr<SettingsDialog> SongWindow::makeSettingsDialog() const {
    std::unique_ptr<SettingsDialog> dialog =
        settingsDialogMaker ? settingsDialogMaker() : std::make_unique<SettingsDialog>();
    // An input that a recording uses is not opened again: the dialog shows its level.
    dialog->setRecordingLevel(
        [this]() -> LevelMeter* { return isRecording() ? &player->inputLevel() : nullptr; });
    return dialog;
}

void SongWindow::replaceDevices() {
    openPendingDevices();
    std::unique_ptr<SettingsDialog> dialog = makeSettingsDialog();
    if (dialog->runModal() != 0) {
        return;
    }
    player->replaceSettings([&dialog] { return dialog->makeSettings(); });
    notices->forgetNoOutput();
    deviceFailed = false;
}

void SongWindow::reopenFailedDevices() {
    if (!deviceFailed || isPlaying()) {
        return;
    }
    // The stored choice, as start-up opens it; the dialog is not shown.
    std::unique_ptr<SettingsDialog> dialog = makeSettingsDialog();
    player->replaceSettings([&dialog] { return dialog->makeSettings(); });
    notices->forgetNoOutput();
    deviceFailed = false;
}

bool SongWindow::canClose(int) {
    if (isRecording()) {
        // The take in progress becomes a segment first, so the question below covers it.
        player->stop();
    }
    if (songModel->isModified()) {
        const MessageBoxAnswer answer = showMessageBox(
            window(), "The composition has unsaved changes. Are you sure you would like to quit?",
            "Korvalt", MessageBoxIcon::Question, MessageBoxButtons::SaveYesNo);
        if (answer == MessageBoxAnswer::Save) {
            if (!saveSong()) {
                return false; // the reason is shown; the window stays with its changes
            }
        } else if (answer != MessageBoxAnswer::Yes) {
            return false;
        }
    }
    // Saved, or let go by the user: the session closes the song, and the takes only the
    // clipboard named go with the others.
    view->clearClipboard();
    songSession->close();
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
    return commandTable->handleKey(key, modifiers);
}

TimeTicks SongWindow::songEnd() const {
    TimeTicks end;
    for (const auto& track : songModel->tracks()) {
        for (const auto& segment : track->segments()) {
            end = std::max(end, segment->position() + segment->length());
        }
    }
    return end;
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
