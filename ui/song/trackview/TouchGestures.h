// What fingers on a touch screen do on the track view. One finger on a selected segment (its
// edges' and handles' reach included) edits it as the mouse does: the view gets the press,
// moves and release of a left button, with Shift while a second finger rests (to the frame).
// One finger elsewhere scrolls time and lanes and, let go while moving, coasts on until it
// slows down or the view reaches an end. Two fingers scroll together and pinch, zooming around
// their centre by the change of their distance in each event. A finger lifted without moving
// is a tap (a left press and release where it went down); held still for the hold interval it
// is a hold: when it lifts, the right button's press, which opens the pop-up; it never drags.
// Touches come from the view's widget; a touchpad's are left to Qt. UI thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QTimer>
#include <Qt>
#include <cstdint>
#include <deque>
#include <functional>

class QTouchEvent;
class TrackView;

class TouchGestures : public QObject {
public:
    // How fast a coast slows down: the speed kept from one frame to the next.
    static constexpr double kFriction = 0.95;
    // Speeds in pixels per millisecond: a swipe let go slower does not coast; a coast that
    // slows below kStopSpeed stops.
    static constexpr double kCoastSpeed = 0.25;
    static constexpr double kStopSpeed = 0.02;

    explicit TouchGestures(TrackView& view);
    ~TouchGestures() override;

    // Milliseconds of the touches, for tests; unset, the events' own timestamps.
    void setClock(std::function<int64_t()> now) { clock = std::move(now); }
    // Milliseconds between two frames of a coast (16 unless told).
    void setFrameInterval(int ms);
    bool isCoasting() const { return coast.isActive(); }
    // One frame of the coast; the frame timer calls it.
    void coastStep();
    // The hold interval passed with one finger still down and unmoved; its timer calls it.
    void holdElapsed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Mode { Idle, Pending, Scrolling, Editing, TwoFingers, Held, Done };
    struct Sample {
        int64_t ms;
        QPointF at;
    };

    void touched(QTouchEvent& event);
    void begin(const QTouchEvent& event);
    void startTwoFingers(const QTouchEvent& event);
    void twoFingers(const QTouchEvent& event);
    void lifted(QPointF at, bool otherDown);
    // Scrolls by a finger's move (pixels): the song goes the other way. False at the ends.
    bool scrollBy(QPointF fingerMove);
    void sendMouse(int type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                   Qt::KeyboardModifiers keys, bool post);
    int64_t now(const QTouchEvent& event) const;

    TrackView& view;
    std::function<int64_t()> clock;
    Mode mode = Mode::Idle;
    int primary = -1; // the first finger's id
    bool onSelected = false;
    QPointF start;
    QPointF last;
    std::deque<Sample> samples; // the first finger's last moves, for the swipe's speed
    int pair[2] = {-1, -1};     // the two fingers of a pinch
    QPointF lastCentre;
    double lastDistance = 0;
    double laneRemainder = 0; // pixels of vertical scroll not yet a whole lane
    double xRemainder = 0;    // pixels of a coast not yet scrolled
    QPointF speed;            // pixels per millisecond, of the finger
    int frameMs = 16;
    QTimer coast;
    QTimer hold;
};
