/*
 * Decides whether finger sizes apply, asking the input devices afresh at each call unless a value
 * is forced.
 */
#include "ui/framework/FingerSizes.h"

#include <QInputDevice>

namespace {

std::optional<bool>& forced() {
    static std::optional<bool> on;
    return on;
}

} // namespace

bool FingerSizes::active() {
    // Tests for a held value, so a forced false counts too.
    if (forced()) {
        return *forced();
    }
    for (const QInputDevice* device : QInputDevice::devices()) {
        if (device->type() == QInputDevice::DeviceType::TouchScreen) {
            return true;
        }
    }
    return false;
}

void FingerSizes::setActiveForTests(std::optional<bool> on) {
    forced() = on;
}
