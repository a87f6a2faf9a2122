/*
 * Turns touch events on the view's window into scrolling, zooming and mouse events for the view.
 * Each touch runs through a small state machine: it begins as Pending, and movement, a second
 * finger or the hold timer decides what it becomes. Once its outcome is settled it is Done, and
 * further fingers change nothing until the touch ends. Scrolling goes through scrollBy, whether a
 * finger, a pinch or the coast timer drives it, so they share the remainders kept there.
 */
#include "ui/song/trackview/TouchGestures.h"

#include "platform/core/DialogUnits.h"
#include "ui/framework/TapAndHold.h"
#include "ui/song/TrackView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputDevice>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWidget>
#include <cmath>

namespace {

constexpr int64_t kSpeedWindowMs = 100; // the swipe's speed is that of its last 100 ms

double lengthOf(QPointF v) {
    return std::hypot(v.x(), v.y());
}

} // namespace

TouchGestures::TouchGestures(TrackView& trackView) : view(trackView) {
    QWidget* w = view.window();
    // Without this attribute Qt delivers no touch events to the widget, and the filter would see
    // none.
    w->setAttribute(Qt::WA_AcceptTouchEvents);
    w->installEventFilter(this);
    coast.setInterval(frameMs);
    QObject::connect(&coast, &QTimer::timeout, this, [this] { coastStep(); });
    hold.setSingleShot(true);
    QObject::connect(&hold, &QTimer::timeout, this, [this] { holdElapsed(); });
}

// The view's window must still exist at this point.
TouchGestures::~TouchGestures() {
    view.window()->removeEventFilter(this);
}

void TouchGestures::setFrameInterval(int ms) {
    frameMs = ms;
    coast.setInterval(ms);
}

bool TouchGestures::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto& touch = static_cast<QTouchEvent&>(*event);
        if (touch.device() == nullptr ||
            touch.device()->type() != QInputDevice::DeviceType::TouchScreen) {
            return false; // a touchpad's: Qt makes its scrolls and clicks
        }
        touched(touch);
        // Accepting the touch keeps its updates coming and stops Qt from making mouse events of
        // it, which would reach the view beside those sent from here.
        event->accept();
        return true;
    }
    // The mouse events that sendMouse makes for this widget pass through the filter too, and go on
    // to the view from here.
    default:
        return false;
    }
}

int64_t TouchGestures::now(const QTouchEvent& event) const {
    return clock ? clock() : static_cast<int64_t>(event.timestamp());
}

void TouchGestures::touched(QTouchEvent& event) {
    if (event.type() == QEvent::TouchCancel) {
        hold.stop();
        view.setPinching(false);
        // A cancelled touch has no release to send, so a drag already under way is called off
        // instead.
        if (mode == Mode::Editing) {
            view.cancelDrag();
        }
        mode = Mode::Idle;
        return;
    }
    if (event.type() == QEvent::TouchBegin) {
        begin(event);
    }
    int down = 0;
    const QEventPoint* first = nullptr;
    for (const QEventPoint& p : event.points()) {
        if (p.state() != QEventPoint::State::Released) {
            ++down;
        }
        if (p.id() == primary) {
            first = &p;
        }
    }
    // A second finger beside one on the selection only rests: the drag goes to the frame.
    if (down >= 2 && ((mode == Mode::Pending && !onSelected) || mode == Mode::Scrolling)) {
        // The switch below runs twoFingers on this same event; centre and distance are then
        // unchanged, so nothing moves until the next one.
        startTwoFingers(event);
    }
    switch (mode) {
    case Mode::TwoFingers:
        twoFingers(event);
        break;
    case Mode::Held:
        if (first != nullptr && first->state() == QEventPoint::State::Released) {
            lifted(first->position(), down > 0);
        }
        break; // held still or moved, nothing drags
    case Mode::Pending:
    case Mode::Scrolling:
    case Mode::Editing:
        if (first == nullptr) {
            break;
        }
        if (first->state() == QEventPoint::State::Released) {
            lifted(first->position(), down > 0);
            break;
        }
        if (mode == Mode::Pending) {
            const int distance = QApplication::startDragDistance();
            if (lengthOf(first->position() - start) < distance) {
                // Leaving here keeps last at the start, so the first scroll also covers the
                // distance spent on reaching the threshold.
                break; // a shaky tap or hold is not a move
            }
            hold.stop();
            if (onSelected) {
                // The view decides the press as moved once it sees this move waiting.
                mode = Mode::Editing;
                sendMouse(QEvent::MouseMove, first->position(), Qt::NoButton, Qt::LeftButton,
                          down >= 2 ? Qt::ShiftModifier : Qt::NoModifier, true);
                // The press is sent after the move is posted: it is handled at once, while the
                // move is still in the queue. The other way round, the view would find no move
                // waiting.
                sendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, false);
                last = first->position();
                break;
            }
            mode = Mode::Scrolling;
        }
        if (mode == Mode::Scrolling) {
            scrollBy(first->position() - last);
            samples.push_back({now(event), first->position()});
            // Samples at 0, 60 and 120 ms span more than the window, so the first is dropped and
            // 60 ms remain. Two are always left, as a speed needs both ends.
            while (samples.size() > 2 && samples.back().ms - samples.front().ms > kSpeedWindowMs) {
                samples.pop_front();
            }
        } else if (first->position() != last) {
            sendMouse(QEvent::MouseMove, first->position(), Qt::NoButton, Qt::LeftButton,
                      down >= 2 ? Qt::ShiftModifier : Qt::NoModifier, false);
        }
        last = first->position();
        break;
    default:
        break;
    }
    // This comes after the switch, because lifted needs the mode the gesture had when the finger
    // left.
    if (event.type() == QEvent::TouchEnd) {
        hold.stop();
        if (mode == Mode::TwoFingers) {
            view.setPinching(false);
        }
        mode = Mode::Idle; // a coast goes on by itself
    }
}

void TouchGestures::begin(const QTouchEvent& event) {
    // A new touch catches a view that is still coasting.
    coast.stop();
    const QEventPoint& p = event.points().front();
    primary = p.id();
    start = p.position();
    last = start;
    // Decided once, where the finger lands: it settles whether a later move edits or scrolls, even
    // if the finger then leaves the segment.
    onSelected = view.onSelectedSegment(start.toPoint());
    samples.clear();
    samples.push_back({now(event), start});
    laneRemainder = 0;
    xRemainder = 0;
    mode = Mode::Pending;
    hold.start(static_cast<int>(TapAndHold::holdInterval().count()));
}

// The caller has counted at least two fingers down, so both places are filled. Further fingers are
// ignored.
void TouchGestures::startTwoFingers(const QTouchEvent& event) {
    hold.stop();
    int n = 0;
    QPointF at[2];
    for (const QEventPoint& p : event.points()) {
        if (p.state() != QEventPoint::State::Released && n < 2) {
            pair[n] = p.id();
            at[n] = p.position();
            ++n;
        }
    }
    lastCentre = (at[0] + at[1]) / 2;
    lastDistance = lengthOf(at[1] - at[0]);
    mode = Mode::TwoFingers;
    view.setPinching(true);
}

void TouchGestures::twoFingers(const QTouchEvent& event) {
    QPointF at[2];
    int found = 0;
    for (const QEventPoint& p : event.points()) {
        for (int i = 0; i < 2; ++i) {
            if (p.id() == pair[i]) {
                if (p.state() == QEventPoint::State::Released) {
                    mode = Mode::Done; // the rest of this touch changes nothing
                    view.setPinching(false);
                    return;
                }
                at[i] = p.position();
                ++found;
            }
        }
    }
    // Both fingers of the pair are needed for a centre and a distance; the last ones are kept for
    // the next event.
    if (found < 2) {
        return;
    }
    const QPointF centre = (at[0] + at[1]) / 2;
    const double distance = lengthOf(at[1] - at[0]);
    // Fingers going from 100 to 200 pixels apart give 0.5, half the time across the view. A zero
    // distance is skipped, as it gives no usable ratio. The zoom is around the previous centre,
    // and the scroll after it carries the view along to the new one.
    if (distance > 0 && lastDistance > 0 && distance != lastDistance) {
        // This event's own step: the time across the view shrinks as the fingers part.
        view.zoomAround(lastDistance / distance, static_cast<int>(std::lround(lastCentre.x())));
    }
    scrollBy(centre - lastCentre);
    lastCentre = centre;
    lastDistance = distance;
}

void TouchGestures::lifted(QPointF at, bool otherDown) {
    hold.stop();
    switch (mode) {
    case Mode::Pending:
        // A tap where the finger went down: the view sees the release waiting.
        sendMouse(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                  true);
        sendMouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                  false);
        mode = Mode::Done;
        break;
    case Mode::Held:
        // The right button's press is a hold at once: the pop-up, no drag. Opened once the
        // finger is off the screen, so that its lifting does not choose the item under it.
        sendMouse(QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::NoButton, Qt::NoModifier,
                  true);
        sendMouse(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton, Qt::NoModifier,
                  false);
        mode = Mode::Done;
        break;
    case Mode::Editing:
        sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton,
                  otherDown ? Qt::ShiftModifier : Qt::NoModifier, false);
        mode = Mode::Done;
        break;
    case Mode::Scrolling:
        // The speed is the mean over the samples kept: 30 pixels in 60 ms give 0.5, enough to
        // coast. It stays zero when no time passed between them, which would otherwise divide by
        // zero.
        speed = QPointF();
        if (samples.size() >= 2) {
            const Sample& a = samples.front();
            const Sample& b = samples.back();
            if (b.ms > a.ms) {
                speed = (b.at - a.at) / static_cast<double>(b.ms - a.ms);
            }
        }
        if (lengthOf(speed) >= kCoastSpeed) {
            coast.start();
        }
        mode = Mode::Done;
        break;
    default:
        break;
    }
}

void TouchGestures::coastStep() {
    // Each step counts as frameMs long, whatever time really passed. From 0.5 pixels per ms at 16
    // ms a frame, the first step is 8 pixels and the speed falls below kStopSpeed after 63 frames,
    // about a second.
    const bool moved = scrollBy(speed * frameMs);
    speed *= kFriction;
    if (!moved || lengthOf(speed) < kStopSpeed) {
        coast.stop();
        speed = QPointF();
    }
}

void TouchGestures::holdElapsed() {
    if (mode == Mode::Pending) {
        mode = Mode::Held; // the pop-up opens when the finger lifts
    }
}

bool TouchGestures::scrollBy(QPointF fingerMove) {
    bool moved = false;
    // Whole pixels are scrolled and the fraction is carried over: two moves of 0.6 scroll by one
    // pixel and leave 0.2. The cast cuts towards zero, so both directions behave alike.
    xRemainder -= fingerMove.x();
    const int dx = static_cast<int>(xRemainder);
    if (dx != 0) {
        const TimeTicks before = view.viewStart();
        view.scrollByHand(dx);
        xRemainder -= dx;
        moved = view.viewStart() != before;
        if (!moved) {
            // At an end the rest is dropped, so that a finger turning back need not first use up
            // what could not be scrolled.
            xRemainder = 0;
        }
    }
    // At least 1, since it is a divisor. With lanes of 40 pixels, a finger moving up 50 scrolls
    // one lane on and keeps 10.
    const int lanePixels = std::max(1, unitsToPixelsY(view.laneHeight()));
    laneRemainder -= fingerMove.y();
    const int lanes = static_cast<int>(laneRemainder / lanePixels);
    if (lanes != 0) {
        const int before = view.firstLane();
        view.scrollToLane(before + lanes);
        laneRemainder -= lanes * lanePixels;
        if (view.firstLane() != before) {
            moved = true;
        } else {
            laneRemainder = 0;
        }
    }
    // A fraction still waiting counts as movement, or a coast slower than a pixel a frame would be
    // taken for one that has reached an end.
    return moved || std::abs(xRemainder) > 0 || std::abs(laneRemainder) > 0;
}

// The position is in the widget's own coordinates. A posted event belongs to Qt's queue, which
// deletes it after delivery; a sent one is handled before sendEvent returns and is deleted here.
void TouchGestures::sendMouse(int type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                              Qt::KeyboardModifiers keys, bool post) {
    QWidget* w = view.window();
    auto* event = new QMouseEvent(static_cast<QEvent::Type>(type), at, w->mapToGlobal(at), button,
                                  held, keys);
    if (post) {
        QCoreApplication::postEvent(w, event);
    } else {
        QCoreApplication::sendEvent(w, event);
        delete event;
    }
}
