/*
 * Sorts a mouse press into tap, hold or neither. A left press starts a one-shot timer, and
 * whichever comes first, the timeout, a far enough move or the release, ends the Pending state
 * through decide(). Later moves and releases then find the state decided and do nothing.
 */
#include "ui/framework/TapAndHold.h"

#include <QApplication>
#include <QEventLoop>

namespace {

std::chrono::milliseconds holdFor{500};

} // namespace

TapAndHold::TapAndHold(std::function<void(Outcome)> onDecided) : decided(std::move(onDecided)) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { decide(Outcome::Hold); });
}

TapAndHold::~TapAndHold() {
    if (waiting != nullptr) {
        waiting->quit();
    }
}

std::chrono::milliseconds TapAndHold::holdInterval() {
    return holdFor;
}

void TapAndHold::setHoldInterval(std::chrono::milliseconds interval) {
    holdFor = interval;
}

void TapAndHold::press(QPoint at, Qt::MouseButton button) {
    timer.stop();
    pressAt = at;
    state = Outcome::None;
    if (button == Qt::RightButton) {
        decide(Outcome::Hold);
    } else if (button == Qt::LeftButton) {
        state = Outcome::Pending;
        timer.start(holdFor);
    }
}

void TapAndHold::move(QPoint at) {
    // Manhattan length adds both axes: with a drag distance of 10, a move of 6 across and 4 down
    // already counts.
    if (state == Outcome::Pending &&
        (at - pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        decide(Outcome::Moved);
    }
}

void TapAndHold::release() {
    if (state == Outcome::Pending) {
        decide(Outcome::Tap);
    }
}

// The state becomes None and the callback is not called, so a waitForOutcome() in progress returns
// false.
void TapAndHold::cancel() {
    timer.stop();
    state = Outcome::None;
    if (waiting != nullptr) {
        waiting->quit();
    }
}

bool TapAndHold::waitForOutcome() {
    if (state == Outcome::Pending) {
        QEventLoop loop;
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
    }
    return state == Outcome::Hold;
}

void TapAndHold::decide(Outcome outcome) {
    timer.stop();
    state = outcome;
    // quit() only tells the loop to end; the callback below still runs before waitForOutcome()
    // returns.
    if (waiting != nullptr) {
        waiting->quit();
    }
    if (decided) {
        decided(outcome);
    }
}
