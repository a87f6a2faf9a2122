// Tells a tap from a tap-and-hold: a left press held without moving for the hold interval is a
// hold; released sooner, a tap; moved past the drag distance, neither. The right mouse button
// is a hold at once, as the desktop's context menu. The track view's measure strip and lanes
// (through Control) and the document list recognise their presses with it. UI thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <Qt>

#include <chrono>
#include <functional>

class QEventLoop;

class TapAndHold {
public:
    enum class Outcome { None, Pending, Tap, Hold, Moved };

    // `decided` hears each press's outcome once (Tap, Hold or Moved); it may be empty.
    explicit TapAndHold(std::function<void(Outcome)> decided = {});
    ~TapAndHold();
    TapAndHold(const TapAndHold&) = delete;
    TapAndHold& operator=(const TapAndHold&) = delete;

    // A press at the point (pixels of the widget). Left: pending until held, released or
    // moved; right: a hold at once; other buttons: no outcome.
    void press(QPoint at, Qt::MouseButton button);
    void move(QPoint at);
    void release();
    // Forgets the press in progress without an outcome.
    void cancel();

    Outcome outcome() const { return state; }
    QPoint pressPoint() const { return pressAt; }
    // Runs a nested event loop until the pending press is decided; true when it is a hold.
    // Returns at once for a press already decided.
    bool waitForOutcome();

    // How long a press must be held; about half a second. Tests shorten it.
    static std::chrono::milliseconds holdInterval();
    static void setHoldInterval(std::chrono::milliseconds interval);

private:
    void decide(Outcome outcome);

    std::function<void(Outcome)> decided;
    Outcome state = Outcome::None;
    QPoint pressAt;
    QTimer timer;
    QEventLoop* waiting = nullptr; // the loop of waitForOutcome, while it runs
};
