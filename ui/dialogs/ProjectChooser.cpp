#include "ui/dialogs/ProjectChooser.h"

#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "ui/dialogs/NewSongDialog.h"
#include "ui/framework/DocumentList.h"

#include <QApplication>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The documents folder, unless it is no folder to list (a file, say) while the fallback is one.
fs::path folderToList(fs::path documents, fs::path fallback) {
    std::error_code error;
    const bool listable =
        fs::is_directory(documents, error) && (fs::directory_iterator(documents, error), !error);
    if (!listable && fs::exists(documents, error) && fs::is_directory(fallback, error)) {
        return fallback;
    }
    return documents;
}

} // namespace

ProjectChooser::ProjectChooser(Settings chosenSettings, SongWindowFactory factory,
                               fs::path documentsFolder, fs::path fallback)
    : ProjectChooser([held = std::make_shared<Settings>(
                          std::move(chosenSettings))] { return std::move(*held); },
                     std::move(factory), std::move(documentsFolder), std::move(fallback)) {}

ProjectChooser::ProjectChooser(SettingsMaker maker, SongWindowFactory factory,
                               fs::path documentsFolder, fs::path fallback,
                               std::vector<fs::path> recent)
    : Dialog("Korvalt", DialogStyle::Close),
      documents(std::make_unique<DocumentList>(
          this, folderToList(std::move(documentsFolder), std::move(fallback)), std::move(recent))),
      settingsMaker(std::move(maker)), makeSongWindow(std::move(factory)) {
    setActionLabel("New");
}

ProjectChooser::~ProjectChooser() = default;

bool ProjectChooser::canClose(int) {
    return true;
}

void ProjectChooser::onNotify(const QObject* from, int code) {
    if (from != documents->window()) {
        return;
    }
    switch (code) {
    case kDocumentActivated:
        if (const fs::path path = documents->selectedPath(); !path.empty()) {
            openSong(path);
        }
        break;
    case kDocumentDeleting:
        if (const fs::path path = documents->selectedPath(); !path.empty()) {
            removeAudio(path);
            // The takes it names are gone: a later song of that name must not look for them.
            RecordingJournal(path).clear();
        }
        break;
    default:
        break;
    }
}

void ProjectChooser::onCommand(int id) {
    if (id != kActionSoftkey || hasEnded()) {
        return;
    }
    NewSongDialog dialog("New song", documents->folder());
    if (dialog.runModal() != 0) {
        return; // cancelled: the list stays
    }
    std::error_code ignored; // the folder usually exists already
    fs::create_directory(dialog.chosenFolder(), ignored);
    // The project file does not exist yet: the song starts empty and is written on its first save.
    openSong(dialog.projectPath());
}

void ProjectChooser::openSong(const fs::path& projectPath) {
    if (createdSongWindow != nullptr) {
        return; // the settings went to the window already made
    }
    // The song loads its project file; the devices open, after their scan if it still runs.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    createdSongWindow = makeSongWindow(projectPath, settingsMaker());
    end(0);
    QApplication::restoreOverrideCursor();
}

std::unique_ptr<Dialog> ProjectChooser::takeSongWindow() {
    return std::move(createdSongWindow);
}

void ProjectChooser::removeAudio(const fs::path& projectPath) {
    const fs::path folder = Song::audioFolderFor(projectPath).parent_path();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        return; // no audio folder, or a link: what it points to is not this song's to delete
    }
    std::vector<fs::path> takes;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code status;
        const fs::file_status kind = it->symlink_status(status);
        // Files and links named *.wav go (a link, not what it points to); folders stay.
        if (it->path().filename().native().ends_with(".wav") &&
            (fs::is_regular_file(kind) || fs::is_symlink(kind))) {
            takes.push_back(it->path());
        }
    }
    for (const fs::path& take : takes) {
        fs::remove(take, ec);
    }
    // Fails, and the folder stays, when anything else is left in it.
    fs::remove(folder, ec);
}
