#include "app/Startup.h"

#include "device/DeviceFormatScan.h"
#include "device/Settings.h"
#include "device/StoredSettings.h"
#include "device/StoredWindowGeometry.h"
#include "platform/DocumentsFolder.h"
#include "platform/SettingsKey.h"
#include "ui/MessageBox.h"
#include "ui/ProjectChooser.h"
#include "ui/Screen.h"
#include "ui/SettingsDialog.h"
#include "ui/SongWindow.h"

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <memory>

Startup::Startup(StartupOptions startupOptions) : options(std::move(startupOptions)) {}

int Startup::run() {
    const std::filesystem::path windowFolder =
        options.configFolder.value_or(platform::SettingsKey::userConfigFolder());
    // The window comes back where it was, before anything is shown in it.
    if (const StoredWindowGeometry g = loadWindowGeometry(windowFolder); g.present) {
        Screen::instance().placeAsRemembered(QRect(g.x, g.y, g.width, g.height), g.maximized);
    }

    // The devices are scanned on a worker, and nothing waits for the scan until a settings
    // dialog or a device needs the list: with the settings stored the worker starts once the
    // song list is on the screen, and the devices open when a song is opened.
    std::unique_ptr<DeviceFormatScan> ownScan;
    if (options.driver != nullptr) {
        ownScan = std::make_unique<DeviceFormatScan>(*options.driver);
    }
    DeviceFormatScan& scan = ownScan ? *ownScan : DeviceFormatScan::host();
    const std::optional<std::filesystem::path> configFolder = options.configFolder;
    auto makeSettingsDialog = [&scan, configFolder]() {
        return std::make_unique<SettingsDialog>(scan, configFolder);
    };

    StoredSettings stored;
    const bool present =
        configFolder ? loadStoredSettings(stored, *configFolder) : loadStoredSettings(stored);
    SettingsMaker makeSettings;
    if (present) {
        // What the settings dialog would make from its controls, which show the stored values.
        makeSettings = [&scan, stored] { return ::makeSettings(scan.formats(), stored); };
    } else {
        // The scan goes on while the user reads this; the dialog then shows the full lists.
        scan.start();
        showMessageBox(nullptr,
                       "This appears to be the first time you have run Korvalt on this device. "
                       "You must now set up the application before you can use it.",
                       "Korvalt", MessageBoxIcon::Information, MessageBoxButtons::Ok);
        std::unique_ptr<SettingsDialog> settingsDialog = makeSettingsDialog();
        settingsDialog->runModal();
        if (!settingsDialog->present()) {
            showMessageBox(nullptr, "You cannot run Korvalt unless you set it up!",
                           "Settings required!", MessageBoxIcon::Error, MessageBoxButtons::Ok);
            return 0;
        }
        auto settings = std::make_shared<Settings>(settingsDialog->makeSettings());
        makeSettings = [settings] { return std::move(*settings); };
    }

    SongWindowFactory makeSongWindow = [makeSettingsDialog](const std::filesystem::path& path,
                                                            Settings songSettings) {
        return std::make_unique<SongWindow>(path, std::move(songSettings), makeSettingsDialog);
    };
    ProjectChooser chooser(makeSettings, makeSongWindow,
                           options.documentsFolder.value_or(platform::documentsFolder()));
    // Started from the chooser's loop, which runs once its window is shown (a first run
    // started it already).
    QTimer::singleShot(0, chooser.window(), [&scan] { scan.start(); });
    chooser.runModal();
    if (std::unique_ptr<Dialog> songWindow = chooser.takeSongWindow()) {
        songWindow->runModal();
    }
    const QRect at = Screen::instance().rememberedGeometry();
    saveWindowGeometry(windowFolder, {at.x(), at.y(), at.width(), at.height(),
                                      Screen::instance().rememberedMaximized(), true});
    return 0;
}
