/*
 * Gives a self-drawn control its Qt widget and passes that widget's paint and mouse events on to
 * the control's virtual methods. A left or right press runs onTap from inside the press handler,
 * with the point turned into dialog units. While onTap runs it may ask recognizeTapAndHold, which
 * waits in a local event loop. The press, move and release handlers share their flags with that
 * wait.
 */
#include "ui/Control.h"

#include "platform/DialogUnits.h"
#include "platform/ColourTable.h"
#include "ui/Dialog.h"
#include "ui/QtCanvas.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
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

    // Answers false at once unless onTap is running, since pressing is true only then. A left
    // press waits here in its own event loop: the timer ends it with held true, while a release or
    // a drag ends it through waiting with held still false.
    bool recognizeTapAndHold() {
        if (!pressing) {
            return false;
        }
        if (pressButton == Qt::RightButton) {
            return true;
        }
        if (released || moved) {
            return false;
        }
        QEventLoop holdLoop;
        QTimer timer;
        timer.setSingleShot(true);
        bool held = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            held = true;
            holdLoop.quit();
        });
        timer.start(kHoldMilliseconds);
        waiting = &holdLoop;
        holdLoop.exec();
        // The loop lives on this stack frame, so a later release must not find a pointer to it.
        waiting = nullptr;
        return held;
    }

    QPoint pressPoint() const { return pressAt; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QtCanvas canvas(painter);
        canvas.selectPen(platform::ColourTable::colour(platform::SystemColour::StaticText), 1);
        control->paint(canvas);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
            return;
        }
        pressing = true;
        released = false;
        moved = false;
        pressButton = event->button();
        pressAt = event->position().toPoint();
        control->onTap(pixelsToUnitsX(pressAt.x()), pixelsToUnitsY(pressAt.y()));
        pressing = false;
    }

    void mouseReleaseEvent(QMouseEvent*) override {
        released = true;
        if (waiting != nullptr) {
            waiting->quit();
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // The distance is across plus down: with a drag distance of 10 pixels, 6 across and 4 down
        // already counts as moved.
        if ((event->position().toPoint() - pressAt).manhattanLength() >=
            QApplication::startDragDistance()) {
            moved = true;
            if (waiting != nullptr) {
                waiting->quit();
            }
        }
    }

private:
    static constexpr int kHoldMilliseconds = 500;

    Control* control;
    bool pressing = false;
    bool released = false;
    bool moved = false;
    Qt::MouseButton pressButton = Qt::NoButton;
    QPoint pressAt;
    QEventLoop* waiting = nullptr;
};

// The widget is a Qt child of the parent's client but owned by the unique_ptr, so the Control has
// to be destroyed before that client, which deletes the children it still has.
Control::Control(Dialog* parent, int x, int y, int width, int height)
    : parentDialog(parent), widget(std::make_unique<ControlWidget>(this, parent->client())) {
    widget->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width),
                        unitsToPixelsY(height));
    widget->show();
}

// Defined here because the unique_ptr needs the whole ControlWidget type to delete it.
Control::~Control() = default;

QWidget* Control::window() const {
    return widget.get();
}

int Control::clientWidthUnits() const {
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

void Control::invalidate() {
    widget->update();
}

void Control::notifyCommand(const QObject* child, int code) {
    onCommand(child, code);
}
