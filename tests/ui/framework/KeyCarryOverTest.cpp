// A key pressed in one dialog does not carry over into a message box (or dialog) that came on
// screen while it was down: its repeats and its release stay where it was pressed.
#include "ui/framework/Dialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Its OK (Return) shows a notice first, as opening a song does; what happens to the notice
// is recorded.
class NoticeOnOk : public Dialog {
public:
    NoticeOnOk() : Dialog("Notice", DialogStyle::OkCancel) {}
    bool canClose(int result) override {
        if (result != 0) {
            return true;
        }
        QTimer::singleShot(0, [this] {
            QPointer<QWidget> box = QApplication::activeModalWidget();
            ASSERT_NE(box.data(), nullptr);
            noticeShown = true;
            // The key still down repeats, then comes up, while the notice is on screen.
            QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box.data();
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
            QApplication::sendEvent(target, &repeat);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r", false);
            QApplication::sendEvent(target, &release);
            noticeStayed = box && box->isVisible();
            if (noticeStayed) {
                // A Return pressed in the notice itself answers it.
                QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box.data(),
                                Qt::Key_Return);
            }
        });
        showMessageBox(window(), "A notice shown as the dialog ends.", "Korvalt",
                       MessageBoxIcon::Information, MessageBoxButtons::Ok);
        return true;
    }
    void onNotify(const QObject*, int) override {}
    void onCommand(int) override {}

    bool noticeShown = false;
    bool noticeStayed = false;
};

TEST(KeyCarryOver, AKeyDownInADialogDoesNotAnswerTheNoticeItBringsUp) {
    NoticeOnOk dialog;
    QTimer::singleShot(0, [&] { QTest::keyPress(dialog.window(), Qt::Key_Return); });
    dialog.runModal();
    EXPECT_TRUE(dialog.noticeShown);
    EXPECT_TRUE(dialog.noticeStayed) << "the Return that ended the dialog closed its notice";
    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_EQ(dialog.result(), 0);
    QTest::keyRelease(dialog.window(), Qt::Key_Return);
}

} // namespace
