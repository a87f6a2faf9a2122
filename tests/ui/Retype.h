// Typing into an edit as a user does, for the tests of dialogs and controls.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>

// Replaces the edit's whole text as a user would: select all, then type (or delete).
inline void retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(edit, text);
    }
}
