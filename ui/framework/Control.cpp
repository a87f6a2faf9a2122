/*
 * Joins a self-drawn control to Qt: a private widget receives the events and hands them to the
 * control's virtual operations, and the control's own methods mostly pass straight through to that
 * widget. A press is recorded first, then given to onTap, which may ask during that call whether
 * it becomes a tap-and-hold; a gesture still undecided afterwards is dropped. Taps arrive in
 * dialog units, while moves, releases, wheel turns and tooltips use pixels.
 */
#include "ui/framework/Control.h"

#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/QtCanvas.h"
#include "ui/framework/TapAndHold.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

// The widget behind a Control: turns paint and mouse events into its virtual operations.
class ControlWidget : public QWidget {
public:
    ControlWidget(Control* owner, QWidget* parent) : QWidget(parent), control(owner) {
        setObjectName("Control");
        // Painted on the window colour, as every control of the program is.
        const platform::Colour c = platform::ColourTable::colour(platform::SystemColour::Window);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(c.r, c.g, c.b));
        setPalette(colours);
        setAutoFillBackground(true);
    }

    // Only while onTap runs for a press: later the press has been decided or forgotten.
    bool recognizeTapAndHold() { return pressing && gesture.waitForOutcome(); }

    QPoint pressPoint() const { return gesture.pressPoint(); }
    Qt::MouseButton pressButton() const { return button; }
    Qt::KeyboardModifiers pressModifiers() const { return modifiers; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        QtCanvas canvas(painter, event->rect());
        // The pen colour is looked up at each paint, whereas the background was copied into the
        // palette once, at construction.
        canvas.selectPen(platform::ColourTable::colour(platform::SystemColour::StaticText), 1);
        control->paint(canvas);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
            return;
        }
        const QPoint at = event->position().toPoint();
        // Stored before onTap so that it can ask for them. They keep their values after the press,
        // until the next left or right press replaces them.
        button = event->button();
        modifiers = event->modifiers();
        gesture.press(at, event->button());
        pressing = true;
        control->onTap(pixelsToUnitsX(at.x()), pixelsToUnitsY(at.y()));
        // The widget is still used after onTap returns, so onTap must not destroy its control.
        pressing = false;
        if (gesture.outcome() == TapAndHold::Outcome::Pending) {
            gesture.cancel(); // not asked for: the press needs no outcome
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        gesture.release();
        // Releasing the right button ends the gesture too, but the control is not told.
        if (event->button() == Qt::LeftButton) {
            control->onRelease(pointerOf(*event, false));
        }
    }

    void resizeEvent(QResizeEvent*) override { control->layOut(); }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const QString text = control->toolTipAt(help->pos());
            if (text.isEmpty()) {
                QToolTip::hideText();
                // An ignored tooltip event is offered to the parent widget next, although this one
                // returns true.
                event->ignore();
            } else {
                QToolTip::showText(help->globalPos(), text, this);
            }
            return true;
        }
        return QWidget::event(event);
    }

    void wheelEvent(QWheelEvent* event) override {
        Control::Wheel wheel;
        wheel.at = event->position().toPoint();
        wheel.angleDelta = event->angleDelta();
        wheel.pixelDelta = event->pixelDelta();
        wheel.shift = event->modifiers().testFlag(Qt::ShiftModifier);
        wheel.control = event->modifiers().testFlag(Qt::ControlModifier);
        event->setAccepted(control->onWheel(wheel));
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        gesture.move(event->position().toPoint());
        // The held buttons decide this, so a drag with only the right button arrives with pressed
        // false, even while hover tracking is off.
        control->onPointerMove(pointerOf(*event, event->buttons().testFlag(Qt::LeftButton)));
    }

private:
    static Control::Pointer pointerOf(const QMouseEvent& event, bool pressed) {
        Control::Pointer pointer;
        pointer.at = event.position().toPoint();
        pointer.shift = event.modifiers().testFlag(Qt::ShiftModifier);
        pointer.control = event.modifiers().testFlag(Qt::ControlModifier);
        pointer.pressed = pressed;
        return pointer;
    }

    Control* control;
    TapAndHold gesture;
    bool pressing = false; // inside onTap for the current press
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
};

// The parent's client area must already exist, as it becomes the widget's Qt parent. A layOut call
// arriving during this constructor reaches the empty default, because the derived class is not
// built yet.
Control::Control(Dialog* parent, int x, int y, int width, int height)
    : parentDialog(parent), widget(std::make_unique<ControlWidget>(this, parent->client())) {
    widget->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width),
                        unitsToPixelsY(height));
    widget->show();
}

// Defined here, where ControlWidget is a complete type, as the unique_ptr needs to delete it. The
// control must go before the parent's client area, which would otherwise delete the same widget as
// its child.
Control::~Control() = default;

bool Control::onWheel(const Wheel&) {
    return false;
}

void Control::onPointerMove(const Pointer&) {}

void Control::onRelease(const Pointer&) {}

// A change of size leads to layOut through the widget's resize event; a move alone does not.
void Control::place(int x, int y, int width, int height) {
    widget->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width),
                        unitsToPixelsY(height));
}

QWidget* Control::window() const {
    return widget.get();
}

int Control::clientWidthUnits() const {
    // The leading :: picks the free conversion function; without it the name would find this
    // member, which takes no argument.
    return ::clientWidthUnits(widget->width());
}

int Control::clientHeightUnits() const {
    return ::clientHeightUnits(widget->height());
}

bool Control::recognizeTapAndHold() {
    return widget->recognizeTapAndHold();
}

QPoint Control::pressPoint() const {
    return widget->pressPoint();
}

// NoButton until the first left or right press; a middle press leaves the earlier value.
Qt::MouseButton Control::pressButton() const {
    return widget->pressButton();
}

Qt::KeyboardModifiers Control::pressModifiers() const {
    return widget->pressModifiers();
}

void Control::setHoverTracking(bool on) {
    widget->setMouseTracking(on);
}

void Control::invalidate() {
    // Only schedules a paint event, so several calls before the event loop runs again are merged
    // into one repaint.
    widget->update();
}

void Control::invalidate(const platform::Rect& pixels) {
    widget->update(QRect(pixels.left, pixels.top, pixels.width(), pixels.height()));
}

// Runs onCommand directly within the child's call, with nothing queued, so the child is still busy
// reporting when the control reacts.
void Control::notifyCommand(const QObject* child, int code) {
    onCommand(child, code);
}
