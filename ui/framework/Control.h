// A child window of a dialog that the program draws itself and whose taps and child
// notifications it handles: the info bar, the track panel and the track view.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>
#include <memory>

class Dialog;
class QObject;
class QWidget;
class ControlWidget;
namespace platform {
class Canvas;
struct Rect;
} // namespace platform

class Control {
public:
    // Position and size in dialog units, relative to the parent's client area.
    Control(Dialog* parent, int x, int y, int width, int height);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Draws the control, with its pen (border width, static-text colour) selected.
    virtual void paint(platform::Canvas& canvas) = 0;
    // A notification from a child widget of the control, with its code.
    virtual void onCommand(const QObject* child, int code) = 0;
    // The stylus (or mouse) went down at (x, y), in dialog units of the client area.
    virtual void onTap(int x, int y) = 0;
    // Places the control's child widgets for its size, whenever that changes. The default
    // places nothing.
    virtual void layOut() {}
    // What the pointer resting at the point (pixels) is told about the part under it; none by
    // default, and for a point over nothing that has a tip.
    virtual QString toolTipAt(QPoint at) const {
        (void)at;
        return {};
    }
    // A turn of the mouse wheel or a touchpad swipe over the control, at `at` (pixels of the
    // control). True when the control used it; otherwise it goes on to the dialog.
    struct Wheel {
        QPoint at;
        QPoint angleDelta; // eighths of a degree; one notch is 120
        QPoint pixelDelta; // touchpads: the distance to scroll, when the platform gives it
        bool shift = false;
        bool control = false;
    };
    virtual bool onWheel(const Wheel& wheel);
    // The mouse (or stylus) at `at`, in pixels of the control, with the keys held then.
    struct Pointer {
        QPoint at;
        bool shift = false;
        bool control = false;
        bool pressed = false; // the left button is down
    };
    // The pointer moved: while pressed, or over the control while hover tracking is on. The
    // default does nothing.
    virtual void onPointerMove(const Pointer& pointer);
    // The press that began with onTap ended. The default does nothing.
    virtual void onRelease(const Pointer& pointer);

    // Moves and sizes the control, in dialog units of the parent's client area.
    void place(int x, int y, int width, int height);

    Dialog* parent() const { return parentDialog; }
    // The control's own widget; child widgets of the control are made inside it.
    QWidget* window() const;
    int clientWidthUnits() const;
    int clientHeightUnits() const;

    // Asked from inside onTap: true when the press turns into a tap-and-hold (held about half
    // a second without moving; at once for the right mouse button).
    bool recognizeTapAndHold();
    // Where the current press went down, in pixels of the control.
    QPoint pressPoint() const;
    // The button and the keys of the current press.
    Qt::MouseButton pressButton() const;
    Qt::KeyboardModifiers pressModifiers() const;
    // Moves without a press reach onPointerMove too while this is on.
    void setHoverTracking(bool on);
    // Repaints the control soon.
    void invalidate();
    // Repaints only that part of it (pixels of the control) soon.
    void invalidate(const platform::Rect& pixels);
    // Child widgets report their notifications through here.
    void notifyCommand(const QObject* child, int code);

private:
    Dialog* parentDialog;
    std::unique_ptr<ControlWidget> widget;
};
