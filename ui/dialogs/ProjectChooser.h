// The first screen after the settings check, titled "Korvalt": the songs in the documents
// folder, and the softkey "New". Tapping a song opens it, "New" creates one, and deleting a
// song from the list also deletes its recordings. Opening or creating makes the song window
// and ends the chooser; start-up then takes the window and runs it.
#pragma once

#include "device/Settings.h"
#include "platform/host/DocumentsFolder.h"
#include "ui/framework/Dialog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class DocumentList;

// Makes the song window for a project path; it takes over the settings and their devices.
using SongWindowFactory =
    std::function<std::unique_ptr<Dialog>(const std::filesystem::path& projectPath, Settings)>;
// Makes the settings, with their devices opened, when a song is first opened or created.
using SettingsMaker = std::function<Settings()>;

class ProjectChooser : public Dialog {
public:
    // Lists the documents folder; where that cannot hold songs and the fallback folder has
    // been made (by the new song dialog), the fallback folder.
    ProjectChooser(Settings settings, SongWindowFactory makeSongWindow,
                   std::filesystem::path documents = platform::documentsFolder(),
                   std::filesystem::path fallback = platform::fallbackSongsFolder());
    // The settings are made only when the song window needs them, so that the devices are
    // neither scanned nor opened before the list is on the screen. `recent`: the songs opened
    // most recently, newest first, which the list shows first.
    ProjectChooser(SettingsMaker settingsMaker, SongWindowFactory makeSongWindow,
                   std::filesystem::path documents = platform::documentsFolder(),
                   std::filesystem::path fallback = platform::fallbackSongsFolder(),
                   std::vector<std::filesystem::path> recent = {});
    ~ProjectChooser() override;

    // Always true: the close button ends the chooser at once (result 1, no song window).
    bool canClose(int result) override;
    // The document list's notifications: a project activated, a project being deleted.
    void onNotify(const QObject* from, int code) override;
    // The action softkey, "New".
    void onCommand(int id) override;

    // The window made for the chosen song; none when the chooser was closed without one.
    std::unique_ptr<Dialog> takeSongWindow();
    DocumentList& documentList() const { return *documents; }

    // Removes the song's recordings: the "*.wav" files in its audio folder, then the folder if
    // nothing else is left in it. Nothing outside the folder, nothing below it, and nothing
    // when the audio folder is a link.
    static void removeAudio(const std::filesystem::path& projectPath);

private:
    void openSong(const std::filesystem::path& projectPath);

    std::unique_ptr<DocumentList> documents;
    SettingsMaker settingsMaker; // called once, for the one song window
    SongWindowFactory makeSongWindow;
    std::unique_ptr<Dialog> createdSongWindow;
};
