#include "ui/SongWindow.h"

#include "audio/AudioBuffer.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongListener.h"
#include "model/Track.h"
#include "ui/AboutDialog.h"
#include "ui/InfoBar.h"
#include "ui/MessageBox.h"
#include "ui/SettingsDialog.h"
#include "ui/SongPropertiesDialog.h"
#include "ui/TrackPanel.h"
#include "ui/TrackView.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

namespace {

QString systemReason(const fileio::Error& error) {
    return QString::fromLocal8Bit(error.message().c_str());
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
        window->player->convertTakes();
    }

    SongWindow* window;
};

SongWindow::SongWindow(const std::filesystem::path& projectPath, Settings settings,
                       SettingsDialogMaker makeSettingsDialog)
    : Dialog("Korvalt", DialogStyle::Close), settingsDialogMaker(std::move(makeSettingsDialog)) {
    songModel = std::make_unique<Song>(projectPath);
    player = std::make_unique<Transport>(*songModel, std::move(settings), this);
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

    keyFilter = std::make_unique<KeyFilter>(this);
    window()->installEventFilter(keyFilter.get());
    // The title shows the song's file name, marked while it has unsaved changes.
    songWatcher = std::make_unique<SongWatcher>(this);
    songModel->history().addListener(songWatcher.get());
    recoverTakes();
    updateTitle();
}

void SongWindow::recoverTakes() {
    const std::vector<RecordingJournal::Entry> recovered = player->recoverTakes();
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

SongWindow::~SongWindow() {
    songModel->history().removeListener(songWatcher.get());
    // First: it stops the devices, whose done events call into it and through it into the
    // window. A take being recorded stays a complete file that the journal names.
    player.reset();
    songModel.reset();
    view.reset();
    panel.reset();
    bar.reset();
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

void SongWindow::togglePlayback() {
    if (isPlaying()) {
        player->stop();
        return;
    }
    tellOnceIfNotOpen(*settings().output, toldNoOutput,
                      "There is no audio output device, so the song cannot be heard. Choose a "
                      "device in Settings... once one is connected.");
    player->play();
}

bool SongWindow::toggleRecording() {
    if (isRecording()) {
        player->stop();
        return true;
    }
    if (isPlaying()) {
        return false;
    }
    tellOnceIfNotOpen(*settings().input, toldNoInput,
                      "There is no audio input device, so nothing can be recorded. Choose a "
                      "device in Settings... once one is connected.");
    if (!player->record(view->selectedTrack())) {
        // Nothing is started: no take file, no capture, no playback.
        showMessageBox(window(),
                       "The recording cannot start: no take file can be created in the song's "
                       "audio folder " +
                           QString::fromStdString(songModel->audioFolder().string()) +
                           ". Check that the folder exists and can be written.",
                       "Korvalt", MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return false;
    }
    tellOnceIfNotOpen(*settings().output, toldNoOutput,
                      "There is no audio output device, so the song cannot be heard. Choose a "
                      "device in Settings... once one is connected.");
    return true;
}

void SongWindow::onStateChanged(TransportState) {
    showTransportState();
    updateTitle();
}

void SongWindow::showTransportState() {
    const bool running = isPlaying();
    setActionLabel(running ? "Stop" : "Play");
    enableMenuItem(kSongProperties, !running);
    enableMenuItem(kSettings, !running);
    enableMenuItem(kStartRecording, !running && view->selectedTrack() != nullptr);
}

void SongWindow::onPositionMoved(const TimeTicks& position) {
    view->showPosition(position);
    bar->showPosition(position);
}

void SongWindow::onTakeStarted(const std::filesystem::path&, const TimeTicks&) {
    // Nothing to show yet: the take appears on its track when it is finished.
}

void SongWindow::onTakeFinished(const std::filesystem::path& take, const TimeTicks& position) {
    if (view->selectedTrack() == nullptr) {
        // The selected track went away while recording: the take goes onto a new track.
        view->addTrack();
    }
    Track* track = view->selectedTrack();
    track->addSegment(std::make_unique<Segment>(position, songModel->takeFor(take)));
    // The take stays in the journal until a save puts it into the project file, now with the
    // track it went to.
    player->takePlaced(track);
    view->invalidate();
}

void SongWindow::onDiskFull() {
    showMessageBox(window(),
                   "The disk is full, so the recording was stopped. The take keeps what was "
                   "recorded until now.",
                   "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}

void SongWindow::onConversionFailed(const std::string& reason) {
    showMessageBox(
        window(),
        QString::fromStdString("A take could not be converted for playback: " + reason + "."),
        "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}

void SongWindow::onConversionsChanged() {
    if (view) {
        view->invalidate();
    }
}

void SongWindow::onDeviceFailed(const std::string&) {
    // The transport has stopped and the softkey and menu show it; the take keeps what was
    // captured. Nothing is said to the user yet.
}

void SongWindow::onSelectedTrackChanged(Track* track) {
    panel->showTrack(track);
    enableMenuItem(kStartRecording, track != nullptr && !isPlaying());
}

void SongWindow::onPositionChanged(const TimeTicks& position) {
    player->locate(position);
}

void SongWindow::onCommand(int id) {
    switch (id) {
    case kActionSoftkey:
        togglePlayback();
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
        toggleRecording();
        break;
    default:
        break;
    }
}

void SongWindow::saveSong() {
    if (songModel->save()) {
        player->songSaved();
        // Takes that the saved song, its undo steps and the journal no longer name go now.
        songModel->deleteUnnamedTakes(player->journaledTakes());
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
    player->replaceSettings([&dialog] { return dialog->makeSettings(); });
    toldNoOutput = false;
    toldNoInput = false;
}

bool SongWindow::canClose(int) {
    if (isRecording()) {
        // The take in progress becomes a segment first, so the question below covers it.
        player->stop();
    }
    const bool unsaved = songModel->isModified();
    if (unsaved) {
        const MessageBoxAnswer answer = showMessageBox(
            window(), "The composition has unsaved changes. Are you sure you would like to quit?",
            "Korvalt", MessageBoxIcon::Question, MessageBoxButtons::YesNo);
        if (answer != MessageBoxAnswer::Yes) {
            return false;
        }
    }
    player->stop();
    if (!unsaved) {
        // Nothing unsaved: the history goes, and with it the takes only it named. Closing
        // with unsaved changes deletes nothing.
        songModel->closeHistory(player->journaledTakes());
    }
    // Saved, or let go by the user: no take is left to recover.
    player->forgetTakes();
    return true;
}
void SongWindow::onNotify(const QObject*, int) {}

bool SongWindow::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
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
    const QString text = (modified ? "*" : "") + name + " - Korvalt";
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
