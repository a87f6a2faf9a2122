#include "ui/dialogs/SettingsDialog.h"

#include "audio/Metronome.h"
#include "core/ParseLong.h"
#include "device/DeviceChoice.h"
#include "engine/session/LatencyCalibration.h"
#include "platform/core/DialogUnits.h"
#include "ui/dialogs/DeviceFormatChoice.h"
#include "ui/dialogs/InputLevelRow.h"
#include "ui/framework/ChildWidgets.h"
#include "ui/framework/FingerSizes.h"
#include "ui/framework/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Layout of the controls on the page, in dialog units.
constexpr int kMarginX = 4;
constexpr int kInputLabelY = 4;
constexpr int kInputListY = 16;
constexpr int kOutputLabelY = 36;
constexpr int kOutputListY = 48;
constexpr int kLatencyLabelY = 68;
constexpr int kLatencyEditY = 80;
constexpr int kRescanY = 98;
constexpr int kButtonHeight = 14;
constexpr int kInputLevelY = 118;
constexpr int kInputLevelHeight = 10;
constexpr int kLabelHeight = 8;
constexpr int kEditHeight = 12;
constexpr int kPlaybackBoxY = 4;
constexpr int kRecordingBoxY = 24;
constexpr int kBoxHeight = 12;
constexpr int kClickVolumeLabelY = 44;
constexpr int kClickVolumeEditY = 56;
constexpr int kCountInLabelY = 76;
constexpr int kCountInListY = 88;
constexpr int kMaxCountIn = 2; // measures
// The calibration's row: its button, then the progress bar or the result line below it.
constexpr int kCalibrateY = 134;
constexpr int kCalibrationResultY = 152;
constexpr int kCalibrationResultHeight = 36; // up to four lines
constexpr int kCalibrationProgressHeight = 10;
constexpr int kProgressSteps = 1000;
constexpr int kProgressIntervalMs = 100;

constexpr int kAudioTab = 0;
constexpr int kMetronomeTab = 1;

// Fills the list in entry order, so that a selection index is the entry index, and selects
// the chosen index; an index outside the list (a stored index of devices changed since, or
// nothing was selected then) leaves the list without a selection. An empty list says that
// there is no device rather than showing nothing.
void fill(QComboBox* list, const std::vector<DeviceFormat>& entries, int32_t selected) {
    for (const DeviceFormat& entry : entries) {
        list->addItem(QString::fromStdU16String(entry.text));
    }
    list->setPlaceholderText(entries.empty() ? QString("No audio device found") : QString());
    const bool inList = selected >= 0 && selected < list->count();
    list->setCurrentIndex(inList ? selected : -1);
}

// Fills the list anew; the entry shown before is selected again where its text is listed.
void refill(QComboBox* list, const std::vector<DeviceFormat>& entries) {
    const QString shown = list->currentIndex() >= 0 ? list->currentText() : QString();
    list->clear();
    fill(list, entries, -1);
    if (!shown.isEmpty()) {
        list->setCurrentIndex(list->findText(shown, Qt::MatchExactly));
    }
}

// 1234567 as "1,234,567".
QString grouped(int64_t value) {
    QString digits = QString::number(value < 0 ? -value : value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(at, ',');
    }
    return value < 0 ? "-" + digits : digits;
}

// The result: "Round trip 1,234 samples (28.0 ms), stable to 2 samples", and that nothing more
// is to be typed for it: the measured round trip is taken off every take from now on, so the
// Latency field stays 0 unless takes still sound out of time.
QString resultText(const LatencyCalibration::Result& result) {
    if (result.outcome != LatencyCalibration::Outcome::Stable) {
        const bool plain = result.reason == "no signal came back";
        return "No stable signal came back" +
               (plain ? QString() : ": " + QString::fromStdString(result.reason)) +
               ". Nothing was stored.";
    }
    const double ms = result.inputRate > 0
                          ? 1000.0 * static_cast<double>(result.roundTrip) / result.inputRate
                          : 0.0;
    return QString("Round trip %1 samples (%2 ms), stable to %3 %4. Korvalt now takes care of "
                   "this round trip: leave the latency at 0 unless takes still sound out of time.")
        .arg(grouped(result.roundTrip))
        .arg(ms, 0, 'f', 1)
        .arg(result.spread)
        .arg(result.spread == 1 ? "sample" : "samples");
}

} // namespace

SettingsDialog::SettingsDialog() : SettingsDialog(DeviceFormatScan::host()) {}

QComboBox* SettingsDialog::inputDeviceCombo() const {
    return inputChoice->deviceList();
}

QComboBox* SettingsDialog::inputFormatCombo() const {
    return inputChoice->formatList();
}

QComboBox* SettingsDialog::outputDeviceCombo() const {
    return outputChoice->deviceList();
}

QComboBox* SettingsDialog::outputFormatCombo() const {
    return outputChoice->formatList();
}

SettingsDialog::SettingsDialog(DeviceFormatScan& shared,
                               std::optional<std::filesystem::path> folder)
    : SettingsDialog(shared.formats(), std::move(folder)) {
    scan = &shared;
}

SettingsDialog::SettingsDialog(DeviceFormatList formatList,
                               std::optional<std::filesystem::path> folder)
    : Dialog("Settings", DialogStyle::OkCancel), formats(std::move(formatList)),
      configFolder(std::move(folder)) {
    stored.present =
        configFolder ? loadStoredSettings(stored, *configFolder) : loadStoredSettings(stored);
    build();
}

SettingsDialog::~SettingsDialog() {
    calibration.reset(); // its devices close before anything else goes
    // The reverse of creation.
    delete levelRow; // closes the input it listens to
    delete calibrationResult;
    delete calibrationProgress;
    delete calibrateControl;
    delete countInList;
    delete countInLabel;
    delete clickVolumeEdit;
    delete clickVolumeLabel;
    delete recordingMetronomeBox;
    delete playbackMetronomeBox;
    delete rescanControl;
    delete latencyEdit;
    delete latencyLabel;
    outputChoice.reset();
    inputChoice.reset();
    delete outputList;
    delete outputLabel;
    delete inputList;
    delete inputLabel;
    delete page;
    delete tabs;
}

void SettingsDialog::build() {
    tabs = new QTabBar(client());
    tabs->setShape(QTabBar::RoundedSouth);
    tabs->setExpanding(false);
    tabs->setDrawBase(true);
    tabs->addTab("Audio setup");
    tabs->addTab("Metronome");
    tabs->setCurrentIndex(kAudioTab);

    page = new QFrame(client());
    page->setFrameShape(QFrame::NoFrame);

    // The stored devices by name where they are stored so; the default devices on a first run.
    const DeviceChoice choice = chooseDevices(formats, stored);
    inputLabel = makeLabel(page, "Input device:").release();
    inputList = new QComboBox(page);
    fill(inputList, formats.inputs(), choice.inputIndex);

    outputLabel = makeLabel(page, "Output device:").release();
    outputList = new QComboBox(page);
    fill(outputList, formats.outputs(), choice.outputIndex);
    // Shown as a device and one of its formats; the lists themselves stay hidden.
    inputList->hide();
    outputList->hide();
    inputChoice = std::make_unique<DeviceFormatChoice>(
        page, inputList, [this]() -> const std::vector<DeviceFormat>& { return formats.inputs(); });
    outputChoice = std::make_unique<DeviceFormatChoice>(
        page, outputList,
        [this]() -> const std::vector<DeviceFormat>& { return formats.outputs(); });
    inputLabel->setBuddy(inputChoice->deviceList());
    outputLabel->setBuddy(outputChoice->deviceList());

    latencyLabel = makeLabel(page, "Latency in milliseconds:").release();
    latencyEdit = new QLineEdit(page);
    // Digits only, as typed; the stored value is shown as it is, a sign included.
    acceptDigitsOnly(latencyEdit);
    latencyEdit->setText(QString::number(stored.latencyMs));

    rescanControl = new QPushButton("Rescan", page);
    rescanControl->setAutoDefault(false);
    QObject::connect(rescanControl, &QPushButton::clicked, rescanControl, [this] {
        dispatch({DialogMessage::Kind::Command, rescanControl, kRescanCommand, kCodeClicked});
    });

    playbackMetronomeBox = new QCheckBox("Enable metronome during playback", page);
    playbackMetronomeBox->setChecked(stored.playbackMetronome != 0);
    playbackMetronomeBox->hide();
    recordingMetronomeBox = new QCheckBox("Enable metronome during recording", page);
    recordingMetronomeBox->setChecked(stored.recordingMetronome != 0);
    recordingMetronomeBox->hide();

    clickVolumeLabel = makeLabel(page, "Click volume:").release();
    clickVolumeLabel->hide();
    clickVolumeEdit = new QSpinBox(page);
    clickVolumeEdit->setRange(0, Metronome::kFullVolume);
    clickVolumeEdit->setSuffix(" %");
    clickVolumeEdit->setValue(std::clamp(stored.clickVolume, 0, Metronome::kFullVolume));
    clickVolumeEdit->hide();
    clickVolumeLabel->setBuddy(clickVolumeEdit);

    countInLabel = makeLabel(page, "Count-in before recording:").release();
    countInLabel->hide();
    countInList = new QComboBox(page);
    countInList->addItems({"None", "1 measure", "2 measures"});
    countInList->setCurrentIndex(std::clamp(stored.countInMeasures, 0, kMaxCountIn));
    countInList->hide();
    countInLabel->setBuddy(countInList);

    levelRow = new InputLevelRow(page, [this]() -> std::unique_ptr<InputDevice> {
        const int index = inputList->currentIndex();
        if (index < 0) {
            return nullptr;
        }
        return formats.createInputDevice(static_cast<uint32_t>(index));
    });
    QObject::connect(inputList, &QComboBox::currentIndexChanged, levelRow,
                     [this](int) { levelRow->inputChanged(); });
    calibrateControl = new QPushButton("Calibrate...", page);
    calibrateControl->setAutoDefault(false);
    QObject::connect(calibrateControl, &QPushButton::clicked, calibrateControl, [this] {
        dispatch({DialogMessage::Kind::Command, calibrateControl, kCalibrateCommand, kCodeClicked});
    });
    calibrationProgress = new QProgressBar(page);
    calibrationProgress->setRange(0, kProgressSteps);
    calibrationProgress->setTextVisible(false);
    calibrationProgress->hide();
    calibrationResult = makeLabel(page, "").release();
    calibrationResult->setWordWrap(true);
    calibrationResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layOut();

    // Connected once both tabs are in, so that adding them reports nothing.
    QObject::connect(tabs, &QTabBar::currentChanged, tabs, [this](int) {
        dispatch({DialogMessage::Kind::Notify, tabs, 0, kTabSelChange});
    });
}

void SettingsDialog::layOut() {
    if (levelRow == nullptr) {
        return; // still being made
    }
    // The tab bar and the page above it together take the whole client area.
    const int width = unitsToPixelsX(clientWidthUnits());
    const int height = unitsToPixelsY(clientHeightUnits());
    const int barHeight = tabs->sizeHint().height();
    tabs->setGeometry(0, height - barHeight, width, barHeight);
    page->setGeometry(0, 0, width, height - barHeight);

    const int x = unitsToPixelsX(kMarginX);
    const int controlWidth = page->width() - unitsToPixelsX(2 * kMarginX);
    if (FingerSizes::active()) {
        layOutForFingers(x, controlWidth);
        return;
    }
    auto place = [&](QWidget* control, int y, int h) {
        control->setGeometry(x, unitsToPixelsY(y), controlWidth, h);
    };
    place(inputLabel, kInputLabelY, unitsToPixelsY(kLabelHeight));
    // A closed list is as high as the style makes it; its entries open in a pop-up.
    place(inputList, kInputListY, inputList->sizeHint().height());
    inputChoice->place(x, unitsToPixelsY(kInputListY), controlWidth,
                       inputList->sizeHint().height());
    place(outputLabel, kOutputLabelY, unitsToPixelsY(kLabelHeight));
    place(outputList, kOutputListY, outputList->sizeHint().height());
    outputChoice->place(x, unitsToPixelsY(kOutputListY), controlWidth,
                        outputList->sizeHint().height());
    place(latencyLabel, kLatencyLabelY, unitsToPixelsY(kLabelHeight));
    place(latencyEdit, kLatencyEditY, unitsToPixelsY(kEditHeight));
    rescanControl->setGeometry(
        x, unitsToPixelsY(kRescanY), rescanControl->sizeHint().width(),
        std::max(rescanControl->sizeHint().height(), unitsToPixelsY(kButtonHeight)));
    place(playbackMetronomeBox, kPlaybackBoxY, unitsToPixelsY(kBoxHeight));
    place(recordingMetronomeBox, kRecordingBoxY, unitsToPixelsY(kBoxHeight));
    place(clickVolumeLabel, kClickVolumeLabelY, unitsToPixelsY(kLabelHeight));
    place(clickVolumeEdit, kClickVolumeEditY, clickVolumeEdit->sizeHint().height());
    place(countInLabel, kCountInLabelY, unitsToPixelsY(kLabelHeight));
    place(countInList, kCountInListY, countInList->sizeHint().height());
    place(levelRow, kInputLevelY, unitsToPixelsY(kInputLevelHeight));
    calibrateControl->setGeometry(
        x, unitsToPixelsY(kCalibrateY), calibrateControl->sizeHint().width(),
        std::max(calibrateControl->sizeHint().height(), unitsToPixelsY(kButtonHeight)));
    place(calibrationProgress, kCalibrationResultY, unitsToPixelsY(kCalibrationProgressHeight));
    place(calibrationResult, kCalibrationResultY, unitsToPixelsY(kCalibrationResultHeight));
}

void SettingsDialog::layOutForFingers(int x, int controlWidth) {
    // Each tab's controls one below the other in its order: labels as high as their text,
    // what a finger presses a finger high, a gap after each.
    const int gap = FingerSizes::kGap;
    const int label = std::max(unitsToPixelsY(kLabelHeight), inputLabel->sizeHint().height());
    int y = gap;
    const auto next = [&](QWidget* control, int height, int width) {
        control->setGeometry(x, y, width, height);
        y += height + gap;
    };
    const int finger = FingerSizes::kTarget;
    const auto buttonWidth = [&](QWidget* b) {
        return std::min(controlWidth, b->sizeHint().width());
    };
    // The device, then its format, one below the other: side by side, a phone's width would
    // cut their names. The list they stand for stays hidden behind them.
    const auto choice = [&](QWidget* list, const DeviceFormatChoice& shown) {
        list->setGeometry(x, y, controlWidth, finger);
        next(shown.deviceList(), finger, controlWidth);
        next(shown.formatList(), finger, controlWidth);
    };
    next(inputLabel, label, controlWidth);
    choice(inputList, *inputChoice);
    next(outputLabel, label, controlWidth);
    choice(outputList, *outputChoice);
    next(latencyLabel, label, controlWidth);
    next(latencyEdit, finger, controlWidth);
    next(rescanControl, finger, buttonWidth(rescanControl));
    next(levelRow, finger, controlWidth);
    next(calibrateControl, finger, buttonWidth(calibrateControl));
    const int resultY = y;
    calibrationProgress->setGeometry(x, resultY, controlWidth,
                                     unitsToPixelsY(kCalibrationProgressHeight));
    calibrationResult->setGeometry(x, resultY, controlWidth,
                                   unitsToPixelsY(kCalibrationResultHeight));
    y = gap; // the metronome's tab
    next(playbackMetronomeBox, finger, controlWidth);
    next(recordingMetronomeBox, finger, controlWidth);
    next(clickVolumeLabel, label, controlWidth);
    next(clickVolumeEdit, finger, controlWidth);
    next(countInLabel, label, controlWidth);
    next(countInList, finger, controlWidth);
}

void SettingsDialog::setRecordingLevel(std::function<LevelMeter*()> level) {
    levelRow->setRecordingLevel(std::move(level));
}

bool SettingsDialog::canClose(int result) {
    calibration.reset();
    if (result == 0) {
        const StoredSettings shown = shownValues();
        fileio::Error error =
            configFolder ? saveStoredSettings(*configFolder, shown) : saveStoredSettings(shown);
        if (measured && !error.failed()) {
            error = configFolder
                        ? saveLatencyResidual(*configFolder, measured->input, measured->output,
                                              measured->frames)
                        : saveLatencyResidual(measured->input, measured->output, measured->frames);
        }
        // Also when the store could not be written: this run goes on with the values shown,
        // and the user knows that the next one will ask again.
        stored.present = true;
        if (error.failed()) {
            showMessageBox(window(),
                           "The settings could not be saved: " +
                               QString::fromLocal8Bit(error.message().c_str()) +
                               ".\n\nKorvalt uses them until it ends, and asks for them again "
                               "the next time it starts.",
                           "Korvalt", MessageBoxIcon::Warning, MessageBoxButtons::Ok);
        }
    }
    return true;
}

void SettingsDialog::onNotify(const QObject* from, int code) {
    if (from != tabs || code != kTabSelChange) {
        return;
    }
    switch (tabs->currentIndex()) {
    case kAudioTab:
        showAudioPage(true);
        showMetronomePage(false);
        break;
    case kMetronomeTab:
        showAudioPage(false);
        showMetronomePage(true);
        break;
    default:
        break;
    }
}

void SettingsDialog::onCommand(int id) {
    if (id == kRescanCommand) {
        rescanDevices();
    } else if (id == kCalibrateCommand) {
        calibrate();
    }
}

void SettingsDialog::calibrate() {
    if (calibration) {
        return;
    }
    const MessageBoxAnswer answer = showMessageBox(
        window(),
        QString("Connect the output to the input, or hold the microphone to the speaker. "
                "Korvalt then plays a short sweep %1 times and records it.")
            .arg(LatencyCalibration::kDefaultRuns),
        "Calibrate", MessageBoxIcon::Information, MessageBoxButtons::OkCancel);
    if (answer != MessageBoxAnswer::Ok) {
        return;
    }
    const StoredSettings shown = shownValues();
    calibration =
        std::make_unique<LatencyCalibration>(makeSettings(), LatencyCalibration::kDefaultRuns);
    calibrateControl->setEnabled(false);
    calibrationResult->hide();
    calibrationProgress->setValue(0);
    calibrationProgress->setVisible(tabs->currentIndex() == kAudioTab);
    auto* ticker = new QTimer(calibrationProgress);
    QObject::connect(ticker, &QTimer::timeout, ticker, [this, ticker] {
        if (!calibration) {
            ticker->deleteLater();
            return;
        }
        calibrationProgress->setValue(
            static_cast<int>(std::lround(calibration->progress() * kProgressSteps)));
    });
    ticker->start(kProgressIntervalMs);
    calibration->start(
        [this](const LatencyCalibration::Run&) {
            calibrationProgress->setValue(
                static_cast<int>(std::lround(calibration->progress() * kProgressSteps)));
        },
        [this, shown](const LatencyCalibration::Result& result) {
            measured.reset();
            if (result.outcome == LatencyCalibration::Outcome::Stable) {
                measured = MeasuredResidual{shown.input, shown.output, result.residual};
            }
            calibrationResult->setText(resultText(result));
            // Not from inside the calibration's own call: it goes once that has returned.
            QTimer::singleShot(0, calibrateControl, [this] { calibrationEnded(); });
        });
}

void SettingsDialog::calibrationEnded() {
    calibration.reset();
    calibrateControl->setEnabled(true);
    calibrationProgress->hide();
    calibrationResult->setVisible(tabs->currentIndex() == kAudioTab);
}

void SettingsDialog::rescanDevices() {
    QApplication::setOverrideCursor(Qt::WaitCursor); // a scan takes a moment with a server
    levelRow->suspend(); // PortAudio scans again only while no stream is open
    if (scan != nullptr) {
        scan->rescan();
        formats = scan->formats();
    } else {
        formats.rescan();
    }
    refill(inputList, formats.inputs());
    refill(outputList, formats.outputs());
    inputChoice->refresh();
    outputChoice->refresh();
    levelRow->resume();
    QApplication::restoreOverrideCursor();
}

void SettingsDialog::showAudioPage(bool show) {
    const std::array<QWidget*, 7> audioControls = {inputLabel,      outputLabel,   latencyLabel,
                                                   latencyEdit,     rescanControl, levelRow,
                                                   calibrateControl};
    for (QWidget* control : audioControls) {
        control->setVisible(show);
    }
    inputChoice->setVisible(show);
    outputChoice->setVisible(show);
    // The calibration's progress while it runs, else its result.
    calibrationProgress->setVisible(show && calibration != nullptr);
    calibrationResult->setVisible(show && calibration == nullptr);
}

void SettingsDialog::showMetronomePage(bool show) {
    const std::array<QWidget*, 6> metronomeControls = {playbackMetronomeBox, recordingMetronomeBox,
                                                       clickVolumeLabel,     clickVolumeEdit,
                                                       countInLabel,         countInList};
    for (QWidget* control : metronomeControls) {
        control->setVisible(show);
    }
}

StoredSettings SettingsDialog::shownValues() const {
    StoredSettings shown;
    shown.inputIndex = inputList->currentIndex(); // -1 when nothing is selected
    shown.outputIndex = outputList->currentIndex();
    // Leading digits up to the first other character; empty text is 0.
    shown.latencyMs = parseLong(latencyEdit->text().toStdString());
    shown.playbackMetronome = playbackMetronomeBox->isChecked() ? 1 : 0;
    shown.recordingMetronome = recordingMetronomeBox->isChecked() ? 1 : 0;
    // The chosen entries by name and format too; none where nothing is selected.
    auto device = [](const std::vector<DeviceFormat>& entries, int index) {
        if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
            return StoredDevice{};
        }
        const DeviceFormat& entry = entries[static_cast<size_t>(index)];
        return StoredDevice{entry.name, entry.format};
    };
    shown.input = device(formats.inputs(), shown.inputIndex);
    shown.output = device(formats.outputs(), shown.outputIndex);
    shown.clickVolume = clickVolumeEdit->value();
    shown.countInMeasures = std::max(0, countInList->currentIndex());
    return shown;
}

Settings SettingsDialog::makeSettings() const {
    const StoredSettings shown = shownValues();
    Settings settings =
        ::makeSettings(formats, shown.inputIndex, shown.outputIndex, shown.latencyMs,
                       shown.playbackMetronome != 0, shown.recordingMetronome != 0);
    settings.clickVolume = shown.clickVolume;
    settings.countInMeasures = shown.countInMeasures;
    if (configFolder) {
        settings.latencyResidual = loadLatencyResidual(*configFolder, shown.input, shown.output);
    }
    return settings;
}
