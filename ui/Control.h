// A child window of a dialog that the program draws itself and whose taps and child
// notifications it handles: the info bar, the track panel and the track view.
#pragma once

#include <QPoint>
#include <memory>

class Dialog;
class QObject;
class QWidget;
class ControlWidget;
namespace platform {
class Canvas;
}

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
    // Repaints the control soon.
    void invalidate();
    // Child widgets report their notifications through here.
    void notifyCommand(const QObject* child, int code);

private:
    Dialog* parentDialog;
    std::unique_ptr<ControlWidget> widget;
};
