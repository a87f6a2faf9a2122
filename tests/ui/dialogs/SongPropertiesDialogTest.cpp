/*
 * Drives the dialog that edits a song's tempo and time signature, from its layout to what its
 * buttons write back. A test builds the dialog on the fixture's song, works its widgets with
 * simulated keys and clicks, then reads how the dialog ended, what the song now holds and which
 * message boxes were recorded. Where a test needs the widgets on screen without a modal loop, it
 * pushes the dialog on the shared Screen and pops it again before the dialog goes out of scope.
 */
#include "ui/dialogs/SongPropertiesDialog.h"
#include "model/Song.h"
#include "platform/core/DialogUnits.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MessageBoxes.h"
#include "tests/ui/Retype.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, but passes of a loop inside one test share the
// same song. Those loops call signature() first, which resets the two signature values and saves;
// it leaves the tempo alone.
class SongPropertiesDialogTest : public ::testing::Test {
protected:
    // A song saved once, so that only the dialog can mark it modified.
    void signature(int beats, int note) {
        song.setBeatsPerMeasure(beats);
        song.setBeatNoteType(note);
        // ASSERT_TRUE returns from this helper only, so a failed save is reported while the
        // calling test carries on.
        ASSERT_TRUE(song.save());
    }

    // Drops the list down, walks to the entry with that text and takes it with Return, as a
    // user picks it from the keyboard.
    static void pick(QComboBox* list, const QString& text) {
        // findText gives -1 for a text that is not in the list. The assertion leaves the helper
        // then, before the loop below could walk towards a row that does not exist.
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->showPopup();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(view->isVisible());
        // One key moves one row, so the loop compares again after each. From "4" (row 1 of the
        // note list) to "16" (row 3) it sends Down twice.
        while (view->currentIndex().row() != index) {
            QTest::keyClick(view, view->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
        }
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_FALSE(view->isVisible());
        ASSERT_EQ(list->currentIndex(), index);
    }

    TempDir folder;
    // The path is built from folder, so folder has to stay declared above song.
    Song song{folder / "song.zelproj"};
    MessageBoxes answerer;
    // A reference to the recorder's own vector: clearing boxes clears what answerer has recorded.
    std::vector<MessageBoxRequest>& boxes = answerer.asked;
};

TEST_F(SongPropertiesDialogTest, ShowsTheSongInItsControls) {
    song.setTempo(97);
    SongPropertiesDialog dialog(&song);
    EXPECT_EQ(dialog.title(), "Song properties");
    EXPECT_EQ(dialog.style(), DialogStyle::OkCancel);
    EXPECT_EQ(dialog.actionSoftkey()->text(), "Cancel");
    EXPECT_EQ(dialog.tempoEdit()->text(), "97");

    QStringList labels;
    for (const QLabel* label : dialog.client()->findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_EQ(labels, QStringList({"Beats per minute:", "Signature:", "/"}));

    auto entries = [](const QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            texts << list->itemText(i);
        }
        return texts;
    };
    EXPECT_EQ(entries(dialog.beatsList()), QStringList({"2", "3", "4", "6", "8"}));
    EXPECT_EQ(entries(dialog.noteList()), QStringList({"2", "4", "8", "16"}));

    // The edit starts 4 units from the left and is 8 units narrower than the client area, which
    // leaves 4 units on the right as well.
    const int width = dialog.clientWidthUnits();
    EXPECT_EQ(dialog.tempoEdit()->geometry(), QRect(unitsToPixelsX(4), unitsToPixelsY(16),
                                                    unitsToPixelsX(width - 8), unitsToPixelsY(12)));
    EXPECT_EQ(dialog.beatsList()->pos(), QPoint(unitsToPixelsX(4), unitsToPixelsY(48)));
    EXPECT_EQ(dialog.noteList()->pos(), QPoint(unitsToPixelsX(36), unitsToPixelsY(48)));
    EXPECT_EQ(dialog.noteList()->width(), unitsToPixelsX(24));
}

TEST_F(SongPropertiesDialogTest, ListsSelectTheSongsValues) {
    const struct {
        int beats, note;
        const char* beatsShown; // empty: nothing selected
        const char* noteShown;
    } cases[] = {
        {3, 8, "3", "8"}, {2, 2, "2", "2"}, {8, 16, "8", "16"},
        {4, 4, "4", "4"}, {5, 4, "", "4"},  {6, 32, "6", ""},
    };
    for (const auto& c : cases) {
        signature(c.beats, c.note);
        SongPropertiesDialog dialog(&song);
        EXPECT_EQ(dialog.beatsList()->currentText(), c.beatsShown) << c.beats;
        EXPECT_EQ(dialog.noteList()->currentText(), c.noteShown) << c.note;
        // The right side is true only for the row {5, 4}: 5 is not among the beats entries, so the
        // list has no current index and shows an empty text.
        EXPECT_EQ(dialog.beatsList()->currentIndex() < 0, *c.beatsShown == '\0');

        // Accepted untouched, the values stay, those not in a list included.
        dialog.pressTitleButton();
        EXPECT_TRUE(dialog.hasEnded());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(song.tempo(), 120);
        EXPECT_EQ(song.beatsPerMeasure(), c.beats);
        EXPECT_EQ(song.beatNoteType(), c.note);
        EXPECT_TRUE(song.isModified());
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SongPropertiesDialogTest, OkWritesWhatWasChosen) {
    signature(4, 4);
    SongPropertiesDialog dialog(&song);
    // pick() asserts that the drop-down list is visible, so the dialog has to be on the screen
    // before it is used.
    Screen::instance().push(&dialog);
    retype(dialog.tempoEdit(), "090");
    pick(dialog.beatsList(), "6");
    pick(dialog.noteList(), "16");
    QTest::mouseClick(dialog.titleButton(), Qt::LeftButton);
    Screen::instance().pop(&dialog);

    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(song.tempo(), 90);
    EXPECT_EQ(song.beatsPerMeasure(), 6);
    EXPECT_EQ(song.beatNoteType(), 16);
    EXPECT_TRUE(song.isModified());
}

TEST_F(SongPropertiesDialogTest, CancelWritesNothing) {
    // Leaves the dialog once by its Cancel softkey and once by a cancel command given straight to
    // dispatch(), since the title button of this style is OK.
    for (const bool softkey : {true, false}) {
        signature(3, 8);
        SongPropertiesDialog dialog(&song);
        Screen::instance().push(&dialog);
        retype(dialog.tempoEdit(), "140");
        pick(dialog.beatsList(), "2");
        // On a closed list, Down moves the selection itself: from "8" to the next entry, "16".
        QTest::keyClick(dialog.noteList(), Qt::Key_Down);
        ASSERT_EQ(dialog.noteList()->currentText(), "16");
        if (softkey) {
            QTest::mouseClick(dialog.actionSoftkey(), Qt::LeftButton);
        } else {
            dialog.dispatch({DialogMessage::Kind::Command, nullptr, kIdCancel, kCodeTitleButton});
        }
        Screen::instance().pop(&dialog);

        EXPECT_TRUE(dialog.hasEnded()) << softkey;
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_EQ(song.tempo(), 120);
        EXPECT_EQ(song.beatsPerMeasure(), 3);
        EXPECT_EQ(song.beatNoteType(), 8);
        EXPECT_FALSE(song.isModified());
    }
}

TEST_F(SongPropertiesDialogTest, TempoOutsideOneTo999IsRefusedAndTheDialogStaysOpen) {
    // The accepted rows come last on purpose. They change the tempo and signature() does not
    // restore it, so a refused row placed after {"999", true, 999} would find 999 instead of 120.
    const struct {
        const char* typed;
        bool accepted;
        int stored;
    } cases[] = {
        {"0", false, 0},    {"", false, 0},        {"000", false, 0},
        {"1000", false, 0}, {"5760000", false, 0}, {"99999999999", false, 0},
        {"1", true, 1},     {"999", true, 999},    {"0999", true, 999},
    };
    for (const auto& c : cases) {
        signature(4, 4);
        // Boxes from earlier passes would otherwise add up, and the check for exactly one would
        // fail on the second refused row.
        boxes.clear();
        SongPropertiesDialog dialog(&song);
        Screen::instance().push(&dialog);
        retype(dialog.tempoEdit(), c.typed);
        // A valid change of signature goes along with the tempo, so a refusal that still wrote the
        // beats would show as 3 instead of 4.
        pick(dialog.beatsList(), "3");
        QTest::mouseClick(dialog.titleButton(), Qt::LeftButton);
        Screen::instance().pop(&dialog);

        EXPECT_EQ(dialog.hasEnded(), c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(song.tempo(), c.stored);
            EXPECT_EQ(song.beatsPerMeasure(), 3);
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.typed;
        EXPECT_EQ(boxes[0].text, "Please enter a tempo from 1 to 999 beats per minute.");
        EXPECT_EQ(boxes[0].caption, "Song properties");
        EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Warning);
        EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
        // Nothing is written, the signature neither.
        EXPECT_EQ(song.tempo(), 120);
        EXPECT_EQ(song.beatsPerMeasure(), 4);
        EXPECT_FALSE(song.isModified());
    }
}

TEST_F(SongPropertiesDialogTest, RunStaysOpenAfterARefusalUntilTheTempoIsMended) {
    signature(4, 4);
    SongPropertiesDialog dialog(&song);
    // Stays -1 if the callback never runs, becomes 0 if the dialog ended on the empty tempo and 1
    // if it stayed open.
    int refusedWhileRunning = -1;
    // Queued before runModal() because that call blocks; the callback runs once its event loop
    // turns.
    QTimer::singleShot(0, [&] {
        retype(dialog.tempoEdit(), "");
        QTest::keyClick(dialog.tempoEdit(), Qt::Key_Return); // Return is the title-bar OK
        refusedWhileRunning = dialog.hasEnded() ? 0 : 1;
        retype(dialog.tempoEdit(), "75");
        QTest::keyClick(dialog.tempoEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.runModal(), 0);
    EXPECT_EQ(refusedWhileRunning, 1);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(song.tempo(), 75);
}

} // namespace
