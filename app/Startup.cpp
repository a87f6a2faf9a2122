#include "app/Startup.h"

#include "app/RecentSongs.h"
#include "app/StoredWindowGeometry.h"
#include "device/DeviceChoice.h"
#include "device/DeviceFormatScan.h"
#include "device/Settings.h"
#include "device/StoredSettings.h"
#include "model/Song.h"
#include "platform/host/DocumentsFolder.h"
#include "platform/host/SettingsKey.h"
#include "ui/dialogs/ProjectChooser.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"
#include "ui/song/SongWindow.h"

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Tells the user that a stored device is not connected and which one stands in for it. With no
// entry at all there is nothing to name in its stead.
void tellMissing(const char* kind, const std::u16string& missing,
                 const std::vector<DeviceFormat>& entries, int32_t used) {
    if (missing.empty() || used < 0 || static_cast<size_t>(used) >= entries.size()) {
        return;
    }
    showMessageBox(nullptr,
                   QString("The %1 device \"%2\" is not connected. Korvalt uses \"%3\" until you "
                           "choose another in Settings...")
                       .arg(kind, QString::fromStdU16String(missing),
                            QString::fromStdU16String(entries[static_cast<size_t>(used)].name)),
                   "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}

// The devices of the stored settings: found by name where they were stored so, a gone one
// replaced by the default device with a message naming both.
Settings storedDevices(const DeviceFormatList& formats, const StoredSettings& stored) {
    const DeviceChoice choice = chooseDevices(formats, stored);
    tellMissing("input", choice.missingInput, formats.inputs(), choice.inputIndex);
    tellMissing("output", choice.missingOutput, formats.outputs(), choice.outputIndex);
    Settings settings =
        makeSettings(formats, choice.inputIndex, choice.outputIndex, stored.latencyMs,
                     stored.playbackMetronome != 0, stored.recordingMetronome != 0);
    settings.clickVolume = std::clamp(stored.clickVolume, 0, 100);
    settings.countInMeasures = std::clamp(stored.countInMeasures, 0, 2);
    return settings;
}

// The stored settings with silent devices in place of the chosen ones, for a song window that
// opens before the device scan has finished.
Settings withoutDevices(const StoredSettings& stored) {
    Settings settings;
    settings.input = std::make_unique<InputDevice>(DeviceFormatList::kSilentFormat);
    settings.output = std::make_unique<OutputDevice>(DeviceFormatList::kSilentFormat);
    settings.latency = TimeTicks::fromMilliseconds(static_cast<int64_t>(stored.latencyMs));
    settings.playbackMetronome = stored.playbackMetronome != 0;
    settings.recordingMetronome = stored.recordingMetronome != 0;
    settings.clickVolume = std::clamp(stored.clickVolume, 0, 100);
    settings.countInMeasures = std::clamp(stored.countInMeasures, 0, 2);
    return settings;
}

} // namespace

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
        makeSettings = [&scan, stored] { return storedDevices(scan.formats(), stored); };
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

    RecentSongs recent(windowFolder);
    SongWindowFactory makeSongWindow =
        [makeSettingsDialog, &recent](const std::filesystem::path& path, Settings songSettings) {
            recent.opened(path);
            return std::make_unique<SongWindow>(path, std::move(songSettings), makeSettingsDialog);
        };
    std::optional<std::filesystem::path> given = options.projectPath;
    const std::filesystem::path documents =
        options.documentsFolder.value_or(platform::documentsFolder());
    for (;;) {
        std::unique_ptr<Dialog> songWindow;
        if (given && present) {
            // The song first, the devices when the scan has found them (or when play, record
            // or "Settings..." needs them sooner).
            songWindow = makeSongWindow(*given, withoutDevices(stored));
            auto* window = static_cast<SongWindow*>(songWindow.get());
            window->openDevicesLater(
                [&scan, stored] { return storedDevices(scan.formats(), stored); });
            scan.setScannedListener([window] { window->openPendingDevices(); });
            QTimer::singleShot(0, window->window(), [&scan] { scan.start(); });
            given.reset();
        } else if (given) {
            songWindow = makeSongWindow(*given, makeSettings()); // a first run's settings
            given.reset();
        } else {
            ProjectChooser chooser(makeSettings, makeSongWindow, documents,
                                   platform::fallbackSongsFolder(), recent.read());
            // Started from the chooser's loop, which runs once its window is shown (a first
            // run started it already).
            QTimer::singleShot(0, chooser.window(), [&scan] { scan.start(); });
            chooser.runModal();
            songWindow = chooser.takeSongWindow();
        }
        if (songWindow == nullptr) {
            break; // the chooser was closed
        }
        songWindow->runModal();
        scan.setScannedListener({});
        const auto* window = dynamic_cast<const SongWindow*>(songWindow.get());
        const bool another = window != nullptr && window->wantsAnotherSong();
        if (window != nullptr && window->song().path() != window->openedPath()) {
            recent.opened(window->song().path()); // saved under another name meanwhile
        }
        // Its devices close before the chooser's are opened on the same hardware.
        songWindow.reset();
        if (!another) {
            break;
        }
        // The next song's devices come from the settings as they are stored now (the song
        // window's "Settings..." may have changed them), when the chooser opens a song.
        makeSettings = [&scan, configFolder] {
            StoredSettings now;
            if (configFolder) {
                loadStoredSettings(now, *configFolder);
            } else {
                loadStoredSettings(now);
            }
            return storedDevices(scan.formats(), now);
        };
    }
    const QRect at = Screen::instance().rememberedGeometry();
    saveWindowGeometry(windowFolder, {at.x(), at.y(), at.width(), at.height(),
                                      Screen::instance().rememberedMaximized(), true});
    return 0;
}
