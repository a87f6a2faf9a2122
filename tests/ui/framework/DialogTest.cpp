/*
 * Checks the dialog base class: how dispatch() turns messages into canClose, onNotify and
 * onCommand calls, how the softkeys follow their labels, and how modal runs share the single
 * Screen. A recording subclass logs the virtual calls in order, so a test can compare the whole
 * sequence. The table test feeds dispatch() by hand, while later ones reach the same handlers
 * through clicks, keys and close events. Tests that run a dialog queue their actions on a timer
 * first, since runModal() blocks until the dialog ends. The last test covers which widget a
 * message box gets as its parent.
 */
#include "ui/framework/Dialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records what the dispatch delivers, and answers canClose as told.
class RecordingDialog : public Dialog {
public:
    explicit RecordingDialog(DialogStyle style, const QString& title = "Test")
        : Dialog(title, style) {}

    bool canClose(int result) override {
        // Logged before the answer is given, so a refused attempt to close shows up in calls too.
        calls.push_back("canClose(" + std::to_string(result) + ")");
        return allowClose;
    }
    void onNotify(const QObject* from, int code) override {
        // The sender is recognised by its address; anything but the child member is logged as
        // "other", which would make a wrongly forwarded sender fail the comparison.
        calls.push_back(std::string("onNotify(") + (from == &child ? "child" : "other") + ", " +
                        std::to_string(code) + ")");
    }
    void onCommand(int id) override { calls.push_back("onCommand(" + std::to_string(id) + ")"); }

    bool allowClose = true;
    std::vector<std::string> calls;
    // A bare QObject that stands for a control inside the dialog. The messages in the table only
    // carry its address as their sender.
    QObject child;
};

using Kind = DialogMessage::Kind;

// The rows fix how sender, code and id decide together. Without a sender, code 0 is a menu item
// and goes to onCommand, kCodeTitleButton asks canClose, and another code is dropped. From a
// child, a non-zero code goes to onNotify and code 0 to onCommand. The action softkey asks
// canClose(1) in the OkCancel style and otherwise goes to onCommand.
TEST(DialogDispatch, DeliversEachMessageAsTheTableSays) {
    struct Case {
        const char* what;
        DialogStyle style;
        bool allowClose;
        Kind kind;
        // Names the sender instead of pointing to it, because each row gets its own dialog and the
        // objects do not exist yet when the table is built.
        enum { None, Child, Self, Bar } from;
        int id;
        int code;
        // The exact calls in order; an empty list means that the message must reach none of the
        // recorded handlers.
        std::vector<std::string> calls;
        bool ended;
        // Also 0 for a dialog that has not ended, so only together with ended does it tell an
        // accepted OK from a dialog still open.
        int result;
    };
    // Ids 1 and 2 appear both as menu items and as title buttons, and the code alone separates
    // them: id 1 with code 0 gives onCommand(1), with kCodeTitleButton canClose(0). A refused
    // Cancel softkey is the one case with two calls: canClose(1) says no, and the press then goes
    // on to onCommand(100).
    const Case cases[] = {
        {"menu item 1",
         DialogStyle::Ok,
         true,
         Kind::Command,
         Case::None,
         1,
         0,
         {"onCommand(1)"},
         false,
         0},
        {"menu item 2",
         DialogStyle::OkCancel,
         true,
         Kind::Command,
         Case::None,
         2,
         0,
         {"onCommand(2)"},
         false,
         0},
        {"menu item 5",
         DialogStyle::Close,
         true,
         Kind::Command,
         Case::None,
         5,
         0,
         {"onCommand(5)"},
         false,
         0},
        {"title OK accepted",
         DialogStyle::Ok,
         true,
         Kind::Command,
         Case::None,
         1,
         kCodeTitleButton,
         {"canClose(0)"},
         true,
         0},
        {"title OK refused",
         DialogStyle::OkCancel,
         false,
         Kind::Command,
         Case::None,
         1,
         kCodeTitleButton,
         {"canClose(0)"},
         false,
         0},
        {"title close",
         DialogStyle::Close,
         true,
         Kind::Command,
         Case::None,
         2,
         kCodeTitleButton,
         {"canClose(1)"},
         true,
         1},
        {"non-zero code, no control, other id",
         DialogStyle::Ok,
         true,
         Kind::Command,
         Case::None,
         7,
         5,
         {},
         false,
         0},
        {"child command with a code",
         DialogStyle::Ok,
         true,
         Kind::Command,
         Case::Child,
         0,
         kEditChange,
         {"onNotify(child, 768)"},
         false,
         0},
        {"child command with code 0",
         DialogStyle::Ok,
         true,
         Kind::Command,
         Case::Child,
         9,
         0,
         {"onCommand(9)"},
         false,
         0},
        {"Cancel softkey accepted",
         DialogStyle::OkCancel,
         true,
         Kind::Command,
         Case::Bar,
         kActionSoftkey,
         0,
         {"canClose(1)"},
         true,
         1},
        {"Cancel softkey refused",
         DialogStyle::OkCancel,
         false,
         Kind::Command,
         Case::Bar,
         kActionSoftkey,
         0,
         {"canClose(1)", "onCommand(100)"},
         false,
         0},
        {"action softkey of Ok",
         DialogStyle::Ok,
         true,
         Kind::Command,
         Case::Bar,
         kActionSoftkey,
         0,
         {"onCommand(100)"},
         false,
         0},
        {"action softkey of Close",
         DialogStyle::Close,
         true,
         Kind::Command,
         Case::Bar,
         kActionSoftkey,
         0,
         {"onCommand(100)"},
         false,
         0},
        {"notification from a child",
         DialogStyle::Ok,
         true,
         Kind::Notify,
         Case::Child,
         0,
         kTabSelChange,
         {"onNotify(child, -551)"},
         false,
         0},
        {"notification from the dialog itself",
         DialogStyle::Ok,
         true,
         Kind::Notify,
         Case::Self,
         0,
         kTabSelChange,
         {},
         false,
         0},
    };
    for (const Case& c : cases) {
        // A new dialog for each row, as the log, the ended state and the result would otherwise
        // carry over from the row before.
        RecordingDialog dialog(c.style);
        dialog.allowClose = c.allowClose;
        const QObject* from = nullptr;
        switch (c.from) {
        case Case::None:
            break;
        case Case::Child:
            from = &dialog.child;
            break;
        case Case::Self:
            from = dialog.window();
            break;
        case Case::Bar:
            from = dialog.menuBar();
            break;
        }
        // No event loop is needed: the effects are read as soon as dispatch() returns.
        dialog.dispatch({c.kind, from, c.id, c.code});
        EXPECT_EQ(dialog.calls, c.calls) << c.what;
        EXPECT_EQ(dialog.hasEnded(), c.ended) << c.what;
        EXPECT_EQ(dialog.result(), c.result) << c.what;
    }
}

TEST(Dialog, SoftkeysStartEmptyAndGrayed) {
    RecordingDialog ok(DialogStyle::Ok);
    EXPECT_TRUE(ok.actionSoftkey()->text().isEmpty());
    EXPECT_FALSE(ok.actionSoftkey()->isEnabled());
    EXPECT_TRUE(ok.menuSoftkey()->text().isEmpty());
    EXPECT_FALSE(ok.menuSoftkey()->isEnabled());
    EXPECT_TRUE(ok.menu()->actions().isEmpty());
    EXPECT_EQ(ok.titleButton()->text(), "OK");

    RecordingDialog okCancel(DialogStyle::OkCancel);
    EXPECT_EQ(okCancel.actionSoftkey()->text(), "Cancel");
    EXPECT_TRUE(okCancel.actionSoftkey()->isEnabled());
    EXPECT_EQ(okCancel.titleButton()->text(), "OK");

    RecordingDialog close(DialogStyle::Close);
    // Only the difference from "OK" is checked, which leaves the label of the Close style free.
    EXPECT_NE(close.titleButton()->text(), "OK");

    QMenu* menu = close.setMenuTitle("Menu");
    // setMenuTitle() hands back the dialog's own menu, so items added through the returned pointer
    // belong to the menu that the softkey opens.
    EXPECT_EQ(menu, close.menu());
    EXPECT_EQ(close.menuSoftkey()->text(), "Menu");
    EXPECT_TRUE(close.menuSoftkey()->isEnabled());
    close.setActionLabel("Play");
    EXPECT_EQ(close.actionSoftkey()->text(), "Play");
    EXPECT_TRUE(close.actionSoftkey()->isEnabled());
}

// A softkey with no text is not shown; given a text it shows, keeping its place in the bar.
TEST(Dialog, ASoftkeyWithNoTextIsHidden) {
    RecordingDialog ok(DialogStyle::Ok);
    // isHidden() is asked rather than isVisible(), which would be false for every softkey here
    // because the dialog itself is not shown.
    EXPECT_TRUE(ok.actionSoftkey()->isHidden());
    EXPECT_TRUE(ok.menuSoftkey()->isHidden());
    ok.setActionLabel("Play");
    EXPECT_FALSE(ok.actionSoftkey()->isHidden());
    EXPECT_EQ(ok.actionSoftkey()->toolTip(), "Play");
    // An empty label has to undo the one before, not merely leave the softkey as it was.
    ok.setActionLabel("");
    EXPECT_TRUE(ok.actionSoftkey()->isHidden());
    ok.setMenuTitle("Menu");
    EXPECT_FALSE(ok.menuSoftkey()->isHidden());
    EXPECT_FALSE(ok.menuSoftkey()->toolTip().isEmpty());
    // Qt keeps the space of a hidden widget in its layout only with this policy set.
    EXPECT_TRUE(ok.menuSoftkey()->sizePolicy().retainSizeWhenHidden());

    RecordingDialog okCancel(DialogStyle::OkCancel);
    EXPECT_FALSE(okCancel.actionSoftkey()->isHidden()) << "Cancel";
}

TEST(Dialog, WidgetsFeedTheDispatch) {
    RecordingDialog dialog(DialogStyle::Close);
    QMenu* menu = dialog.setMenuTitle("Menu");
    QAction* save = menu->addAction("Save song");
    // The action's data is the command id that dispatch() receives, hence onCommand(1) once it is
    // triggered.
    save->setData(1);
    dialog.setActionLabel("Play");
    save->trigger();
    dialog.actionSoftkey()->click();
    // With the Close style the title button asks canClose(1); allowClose is true by default, so
    // this click ends the dialog.
    dialog.titleButton()->click();
    const std::vector<std::string> expected = {"onCommand(1)", "onCommand(100)", "canClose(1)"};
    EXPECT_EQ(dialog.calls, expected);
    EXPECT_TRUE(dialog.hasEnded());
}

TEST(Dialog, RunModalEndsThroughTheWindowManagersCloseButton) {
    RecordingDialog dialog(DialogStyle::Ok, "About");
    QTimer::singleShot(0, [] {
        EXPECT_EQ(Screen::instance().windowTitle(), "About");
        // Sent to the Screen and not to the dialog, because the Screen is the window that the
        // window manager knows. For the Ok style it counts as the title button, hence canClose(0).
        QCloseEvent close;
        QCoreApplication::sendEvent(&Screen::instance(), &close);
    });
    EXPECT_EQ(dialog.runModal(), 0);
    // One entry shows that the close event asked just once.
    EXPECT_EQ(dialog.calls, std::vector<std::string>{"canClose(0)"});
    // A dialog runs once: a second run returns the stored result at once.
    EXPECT_EQ(dialog.runModal(), 0);
}

TEST(Dialog, NestedRunCoversTheOuterDialogAndKeepsEventsFlowing) {
    RecordingDialog outer(DialogStyle::Close, "Outer");
    RecordingDialog inner(DialogStyle::OkCancel, "Inner");
    // Stands for device done events: while the inner dialog runs, they keep arriving, and the
    // third one ends it.
    int ticksWhileInner = 0;
    bool innerCovered = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The ticker also fires while the outer dialog runs alone, before and after the inner one;
        // those ticks must not count.
        if (Screen::instance().runningDialog() != &inner) {
            return;
        }
        // Set anew on each counted tick, so the check at the end sees the state at the third.
        innerCovered = inner.window()->isVisible() && !outer.window()->isVisible();
        EXPECT_EQ(Screen::instance().windowTitle(), "Inner");
        if (++ticksWhileInner == 3) {
            inner.actionSoftkey()->click(); // "Cancel"
        }
    });
    ticker.start(1);
    // Starts the inner run from within the outer dialog's event loop. The callback stays inside
    // inner.runModal() until the third tick presses Cancel, which gives 1, and only then can it
    // end the outer dialog.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(inner.runModal(), 1);
        EXPECT_TRUE(outer.window()->isVisible()) << "uncovered when the inner dialog ends";
        EXPECT_EQ(Screen::instance().windowTitle(), "Outer");
        outer.end(0);
    });
    EXPECT_EQ(outer.runModal(), 0);
    EXPECT_TRUE(innerCovered);
    EXPECT_EQ(ticksWhileInner, 3);
    EXPECT_FALSE(Screen::instance().isVisible()) << "nothing runs any more";
}

TEST(Dialog, KeysActAsTheButtons) {
    RecordingDialog okCancel(DialogStyle::OkCancel);
    // Escape gives the same result as the Cancel softkey, 1; Return below gives that of the
    // title-bar OK, 0.
    QTimer::singleShot(0, [&] { QTest::keyClick(okCancel.window(), Qt::Key_Escape); });
    EXPECT_EQ(okCancel.runModal(), 1);

    RecordingDialog ok(DialogStyle::Ok);
    QTimer::singleShot(0, [&] { QTest::keyClick(ok.window(), Qt::Key_Return); });
    EXPECT_EQ(ok.runModal(), 0);
}

// Controls are placed while a dialog is being built, so the client size has to be known without a
// run. Its height stays below that of the whole page.
TEST(Dialog, ClientAreaHasItsSizeBeforeItRuns) {
    RecordingDialog dialog(DialogStyle::Close);
    EXPECT_GT(dialog.clientWidthUnits(), 100);
    EXPECT_GT(dialog.clientHeightUnits(), 100);
    EXPECT_LT(dialog.client()->height(), Screen::instance().pageSize().height());
}

// A box goes over its owner's window once that is shown; over the screen while the owner is
// still being made, where a Wayland compositor would not show it at all.
TEST(MessageBox, GoesOverTheScreenWhileItsOwnerIsNotShown) {
    // Never shown, so it plays an owner that is still being made.
    QWidget hidden;
    QWidget shown;
    shown.show();
    struct Case {
        QWidget* owner;
        QWidget* parent;
        const char* what;
    };
    const std::vector<Case> cases = {
        {&hidden, &Screen::instance(), "an owner not shown yet"},
        {&shown, &shown, "a shown owner"},
        {nullptr, &Screen::instance(), "no owner"},
    };
    for (const Case& c : cases) {
        // The box is only built, not run, so nothing has to answer it.
        const auto box = makeMessageBox(
            c.owner, {"Text", "Korvalt", MessageBoxIcon::Information, MessageBoxButtons::Ok});
        EXPECT_EQ(box->parentWidget(), c.parent) << c.what;
    }
}

} // namespace
