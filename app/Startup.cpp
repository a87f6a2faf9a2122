#include "app/Startup.h"

#include "device/DeviceFormatList.h"
#include "device/StoredWindowGeometry.h"
#include "platform/DocumentsFolder.h"
#include "platform/SettingsKey.h"
#include "ui/MessageBox.h"
#include "ui/ProjectChooser.h"
#include "ui/Screen.h"
#include "ui/SettingsDialog.h"
#include "ui/SongWindow.h"

#include <QRect>
#include <memory>

Startup::Startup(StartupOptions startupOptions) : options(std::move(startupOptions)) {}

int Startup::run() {
    const StartupOptions opts = options;
    const std::filesystem::path configFolder =
        opts.configFolder.value_or(platform::SettingsKey::userConfigFolder());
    // The window comes back where it was, before anything is shown in it.
    if (const StoredWindowGeometry g = loadWindowGeometry(configFolder); g.present) {
        Screen::instance().placeAsRemembered(QRect(g.x, g.y, g.width, g.height), g.maximized);
    }

    auto makeSettingsDialog = [opts]() {
        return opts.driver != nullptr
                   ? std::make_unique<SettingsDialog>(DeviceFormatList(*opts.driver),
                                                      opts.configFolder)
                   : std::make_unique<SettingsDialog>(DeviceFormatList(), opts.configFolder);
    };

    std::unique_ptr<SettingsDialog> settingsDialog = makeSettingsDialog();
    if (!settingsDialog->present()) {
        showMessageBox(nullptr,
                       "This appears to be the first time you have run Korvalt on this device. "
                       "You must now set up the application before you can use it.",
                       "Korvalt", MessageBoxIcon::Information, MessageBoxButtons::Ok);
        settingsDialog->runModal();
    }
    if (!settingsDialog->present()) {
        showMessageBox(nullptr, "You cannot run Korvalt unless you set it up!",
                       "Settings required!", MessageBoxIcon::Error, MessageBoxButtons::Ok);
        return 0;
    }
    Settings settings = settingsDialog->makeSettings();
    settingsDialog.reset();

    SongWindowFactory makeSongWindow = [makeSettingsDialog](const std::filesystem::path& path,
                                                            Settings songSettings) {
        return std::make_unique<SongWindow>(path, std::move(songSettings), makeSettingsDialog);
    };
    ProjectChooser chooser(std::move(settings), makeSongWindow,
                           options.documentsFolder.value_or(platform::documentsFolder()));
    chooser.runModal();
    if (std::unique_ptr<Dialog> songWindow = chooser.takeSongWindow()) {
        songWindow->runModal();
    }
    const QRect at = Screen::instance().rememberedGeometry();
    saveWindowGeometry(configFolder, {at.x(), at.y(), at.width(), at.height(),
                                      Screen::instance().rememberedMaximized(), true});
    return 0;
}
