#include "ui/dialogs/InputLevelRow.h"

#include "device/InputDevice.h"
#include "engine/transport/InputMonitor.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/ChildWidgets.h"
#include "ui/framework/LevelMeterView.h"

#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

constexpr int kGap = 4;            // dialog units between the label's text and the meter
constexpr int kMeterMinWidth = 32; // dialog units

} // namespace

InputLevelRow::InputLevelRow(QWidget* parent, OpenInput open)
    : QWidget(parent), openInput(std::move(open)) {
    caption = makeLabel(this, "Input level:").release();
    meter = new LevelMeterView(this);
}

InputLevelRow::~InputLevelRow() {
    stopListening();
}

void InputLevelRow::showEvent(QShowEvent*) {
    showing = true;
    if (listenPending || monitor) {
        return;
    }
    // Once the dialog is on the screen: opening a device can take a moment.
    listenPending = true;
    QTimer::singleShot(0, this, [this] {
        listenPending = false;
        inputChanged();
    });
}

void InputLevelRow::hideEvent(QHideEvent*) {
    showing = false;
    stopListening();
}

QSize InputLevelRow::sizeHint() const {
    const QSize text = caption->sizeHint();
    return {text.width() + unitsToPixelsX(kGap + kMeterMinWidth), text.height()};
}

void InputLevelRow::resizeEvent(QResizeEvent*) {
    const int textWidth = caption->sizeHint().width();
    caption->setGeometry(0, 0, textWidth, height());
    const int x = std::min(width(), textWidth + unitsToPixelsX(kGap));
    meter->setGeometry(x, 0, width() - x, height());
}

void InputLevelRow::inputChanged() {
    if (showing && !suspended && !listenPending) {
        listen();
    }
}

void InputLevelRow::suspend() {
    suspended = true;
    stopListening();
}

void InputLevelRow::resume() {
    suspended = false;
    inputChanged();
}

void InputLevelRow::listen() {
    stopListening(); // the old input closes before the new one opens
    if (recordingLevel) {
        if (LevelMeter* recording = recordingLevel()) {
            meter->setMeter(recording);
            return;
        }
    }
    std::unique_ptr<InputDevice> input = openInput ? openInput() : nullptr;
    if (!input) {
        return; // no input chosen: an empty meter
    }
    monitor = std::make_unique<InputMonitor>(std::move(input), [this] { meter->refresh(); });
    meter->setMeter(&monitor->level());
}

void InputLevelRow::stopListening() {
    meter->setMeter(nullptr);
    monitor.reset(); // stops and closes the input
}
