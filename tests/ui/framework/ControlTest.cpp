#include "ui/framework/Control.h"
#include "platform/core/Canvas.h"
#include "platform/core/DialogUnits.h"
#include "tests/ui/PlainDialog.h"
#include "ui/framework/Dialog.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Tap {
    int x, y;
    bool held;
};

// Paints itself red and records taps, asking each time whether the press is held.
class TapControl : public Control {
public:
    explicit TapControl(Dialog* parent) : Control(parent, 10, 20, 60, 40) {}
    void paint(platform::Canvas& canvas) override {
        canvas.fillRect({0, 0, 1000, 1000}, {255, 0, 0});
        canvas.line(0, 0, 0, 1000); // in the pen's colour
    }
    void onCommand(const QObject*, int code) override { codes.push_back(code); }
    void onTap(int x, int y) override { taps.push_back({x, y, recognizeTapAndHold()}); }
    std::vector<Tap> taps;
    std::vector<int> codes;
};

// Sends a press or a release straight to the widget; QTest would take (0, 0) as the centre.
void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPoint at) {
    // Released soon after the press, as a quick tap is.
    QTimer::singleShot(10, [=] { mouse(widget, QEvent::MouseButtonRelease, Qt::LeftButton, at); });
    mouse(widget, QEvent::MouseButtonPress, Qt::LeftButton, at);
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlainDialog probe; // makes the screen, which sets the units from its font
        fontUnitX = dialogBaseUnitX();
        fontUnitY = dialogBaseUnitY();
        setDialogBaseUnits(8, 16);
    }
    // The other tests of the process lay out with the font's units.
    void TearDown() override { setDialogBaseUnits(fontUnitX, fontUnitY); }

    int fontUnitX = 0;
    int fontUnitY = 0;
};

TEST_F(ControlTest, PlacesItselfInDialogUnits) {
    PlainDialog dialog;
    TapControl control(&dialog);
    EXPECT_EQ(control.window()->parentWidget(), dialog.client());
    EXPECT_EQ(control.window()->geometry(), QRect(20, 40, 120, 80));
    EXPECT_EQ(control.clientWidthUnits(), 60);
    EXPECT_EQ(control.clientHeightUnits(), 40);
    EXPECT_TRUE(control.window()->isVisibleTo(dialog.window()));
}

TEST_F(ControlTest, TapsArriveInDialogUnits) {
    PlainDialog dialog;
    TapControl control(&dialog);
    click(control.window(), QPoint(0, 0));
    click(control.window(), QPoint(3, 5));
    ASSERT_EQ(control.taps.size(), 2u);
    EXPECT_EQ(control.taps[0].x, 0);
    EXPECT_EQ(control.taps[0].y, 0);
    EXPECT_EQ(control.taps[1].x, 2); // 3 × 4 / 8 = 1.5 rounds up
    EXPECT_EQ(control.taps[1].y, 3); // 5 × 8 / 16 = 2.5 rounds up
}

TEST_F(ControlTest, RightButtonIsTapAndHoldAndAQuickTapIsNot) {
    PlainDialog dialog;
    TapControl control(&dialog);
    mouse(control.window(), QEvent::MouseButtonPress, Qt::RightButton, QPoint(10, 10));
    mouse(control.window(), QEvent::MouseButtonRelease, Qt::RightButton, QPoint(10, 10));
    click(control.window(), QPoint(10, 10)); // released before half a second has passed
    ASSERT_EQ(control.taps.size(), 2u);
    EXPECT_TRUE(control.taps[0].held);
    EXPECT_FALSE(control.taps[1].held);
}

TEST_F(ControlTest, PressingWithoutMovingIsTapAndHold) {
    PlainDialog dialog;
    TapControl control(&dialog);
    // Tied to the control's widget, so that the release cannot outlive this test.
    QTimer::singleShot(700, control.window(), [&] {
        mouse(control.window(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
    });
    mouse(control.window(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
    ASSERT_EQ(control.taps.size(), 1u);
    EXPECT_TRUE(control.taps[0].held) << "held past half a second before the release came";
}

TEST_F(ControlTest, PaintsThroughTheCanvasWithItsPen) {
    PlainDialog dialog;
    TapControl control(&dialog);
    QImage image(control.window()->size(), QImage::Format_RGB32);
    control.window()->render(&image);
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(255, 0, 0));
    EXPECT_NE(QColor(image.pixel(0, 50)), QColor(255, 0, 0)) << "the pen draws the line";
}

TEST_F(ControlTest, ChildNotificationsReachOnCommand) {
    PlainDialog dialog;
    TapControl control(&dialog);
    QObject child;
    control.notifyCommand(&child, 768);
    EXPECT_EQ(control.codes, std::vector<int>{768});
}

} // namespace
