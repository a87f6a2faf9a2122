// The "Settings" dialog: the input and output entries (device and format), the latency in
// milliseconds, and the two metronome switches with the click volume and the count-in, on two
// tabs along the bottom, "Audio setup" and "Metronome". It loads the stored values when it is
// made (the stored devices found by name and format where they were stored so, the host's
// default devices on a first run), stores what the controls show when the user accepts it, and
// builds the Settings record from its controls on request. Its "Rescan" button scans the
// devices again: PortAudio shows a device plugged in since only then. Its "Calibrate..." button
// measures the round trip from the output chosen to the input chosen, connected to each other
// (LatencyCalibration), with a progress bar while it runs and the result in a line below; a
// stable result's residual is stored for that pair of devices when the dialog is accepted.
#pragma once

#include "device/DeviceFormatList.h"
#include "device/DeviceFormatScan.h"
#include "device/Settings.h"
#include "device/StoredSettings.h"
#include "ui/framework/Dialog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class InputLevelRow;
class LatencyCalibration;
class LevelMeter;
class QCheckBox;
class DeviceFormatChoice;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabBar;

class SettingsDialog : public Dialog {
public:
    // The command of the "Rescan" button.
    static constexpr int kRescanCommand = 10;
    // The command of the "Calibrate..." button.
    static constexpr int kCalibrateCommand = 11;

    // The host's devices (PortAudio), as the process's one scan lists them, and the user's
    // settings store.
    SettingsDialog();
    // The entries of the run's scan, waiting for it if it is still running; "Rescan" scans
    // that list again, for everyone who shares it. The store in `configFolder` instead of the
    // user's when one is given. The window is not shown until runModal.
    explicit SettingsDialog(DeviceFormatScan& scan,
                            std::optional<std::filesystem::path> configFolder = std::nullopt);
    // The given entries; "Rescan" scans this dialog's own copy again.
    explicit SettingsDialog(DeviceFormatList formats,
                            std::optional<std::filesystem::path> configFolder = std::nullopt);
    ~SettingsDialog() override;

    // Accepting (result 0) stores the five values the controls show, the chosen devices by
    // name and format and the later values (and a calibration's residual), and makes the
    // settings present. A calibration still running ends. Always agrees.
    bool canClose(int result) override;
    // Switching tabs shows that tab's controls and hides the other's.
    void onNotify(const QObject* from, int code) override;
    // "Rescan": the devices are scanned again and both lists filled anew; an entry selected
    // before stays selected where its text is still listed, else the list has no selection.
    // "Calibrate...": after the user agreed to connect the output to the input, measures
    // through the entries selected now.
    void onCommand(int id) override;
    // The tab bar along the bottom, the page above it, the controls across its width.
    void layOut() override;

    // The settings were stored before, or the user accepted this dialog.
    bool present() const { return stored.present; }
    // Two new opened devices for the entries selected now, the latency typed now and the
    // switches as ticked now; the caller owns the devices.
    Settings makeSettings() const;

    QTabBar* tabBar() const { return tabs; }
    // The lists of device-and-format entries, whose selection index is stored; hidden behind
    // the device and format choices shown for each.
    QComboBox* inputCombo() const { return inputList; }
    QComboBox* outputCombo() const { return outputList; }
    QComboBox* inputDeviceCombo() const;
    QComboBox* inputFormatCombo() const;
    QComboBox* outputDeviceCombo() const;
    QComboBox* outputFormatCombo() const;
    QLineEdit* latencyField() const { return latencyEdit; }
    QCheckBox* playbackMetronomeCheck() const { return playbackMetronomeBox; }
    QCheckBox* recordingMetronomeCheck() const { return recordingMetronomeBox; }
    QSpinBox* clickVolumeField() const { return clickVolumeEdit; }
    // Entry i is a count-in of i measures.
    QComboBox* countInCombo() const { return countInList; }
    QPushButton* rescanButton() const { return rescanControl; }
    // The live level of the chosen input, on the "Audio setup" tab.
    InputLevelRow* inputLevelRow() const { return levelRow; }
    // Asked when the level row opens the input: the level of the input while a recording
    // uses it (the dialog then opens none), null otherwise.
    void setRecordingLevel(std::function<LevelMeter*()> level);
    QPushButton* calibrateButton() const { return calibrateControl; }
    // The result of the last calibration in words; empty before one.
    QLabel* calibrationLine() const { return calibrationResult; }
    QProgressBar* calibrationProgressBar() const { return calibrationProgress; }
    bool isCalibrating() const { return calibration != nullptr; }

private:
    // On a touch screen: each tab's controls in a column, a finger high, a gap apart.
    void layOutForFingers(int x, int controlWidth);
    void build();
    void rescanDevices();
    void showAudioPage(bool show);
    void showMetronomePage(bool show);
    // The values as the controls show them; `present` is left false.
    StoredSettings shownValues() const;
    void calibrate();
    void calibrationEnded();

    // A stable calibration's residual, stored on OK for the devices it was measured with.
    struct MeasuredResidual {
        StoredDevice input;
        StoredDevice output;
        int32_t frames = 0;
    };

    DeviceFormatScan* scan = nullptr; // the run's list this dialog opened from, if it did
    DeviceFormatList formats;         // the entries the lists show
    StoredSettings stored;
    std::optional<std::filesystem::path> configFolder; // none: the user's store
    // Child widgets, owned by their Qt parents and deleted by the destructor in reverse order.
    QTabBar* tabs = nullptr;
    QFrame* page = nullptr;
    QLabel* inputLabel = nullptr;
    QComboBox* inputList = nullptr;
    QLabel* outputLabel = nullptr;
    QComboBox* outputList = nullptr;
    std::unique_ptr<DeviceFormatChoice> inputChoice;
    std::unique_ptr<DeviceFormatChoice> outputChoice;
    QLabel* latencyLabel = nullptr;
    QLineEdit* latencyEdit = nullptr;
    QPushButton* rescanControl = nullptr;
    QCheckBox* playbackMetronomeBox = nullptr;
    QCheckBox* recordingMetronomeBox = nullptr;
    QLabel* clickVolumeLabel = nullptr;
    QSpinBox* clickVolumeEdit = nullptr;
    QLabel* countInLabel = nullptr;
    QComboBox* countInList = nullptr;
    InputLevelRow* levelRow = nullptr;
    QPushButton* calibrateControl = nullptr;
    QProgressBar* calibrationProgress = nullptr;
    QLabel* calibrationResult = nullptr;
    std::unique_ptr<LatencyCalibration> calibration; // while one runs
    std::optional<MeasuredResidual> measured;
};
