/*
 * Drives a TrackPanel through its Qt edits and sliders and checks three places after each input:
 * the text the panel shows, the values in the Track, and the Song's undo history or modified flag.
 * Data runs both ways. showTrack fills the controls from a track and must write nothing back,
 * while typing or moving a slider goes from the control into the shown track and from there into
 * the history. Return, Enter and Escape end a typing session, which counts as one undo step or
 * none.
 */
#include "ui/song/TrackPanel.h"
#include "model/Song.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "tests/support/TempDir.h"
#include "tests/ui/HostDialog.h"
#include "tests/ui/Retype.h"
#include "ui/framework/DialogMessage.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

class TrackPanelTest : public ::testing::Test {
protected:
    // The order of these members matters: the song's path is built from the folder, and the panel
    // takes a pointer to the host. Destruction runs in reverse, so the panel goes before the host
    // and before the song whose track it may still show.
    TempDir folder;
    Song song{folder / "song.zelproj"};
    HostDialog host;
    // Above a 24-unit info bar, as in the song window.
    TrackPanel panel{&host, host.clientHeightUnits() - 24};
};

TEST_F(TrackPanelTest, LaysOutItsEditsInDialogUnits) {
    // Each of the four numbers is converted on its own, so a width is the converted width and not
    // the difference of two converted edges.
    auto place = [](int x, int y, int w, int h) {
        return QRect(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(w), unitsToPixelsY(h));
    };
    const int parentWidth = host.clientWidthUnits();
    EXPECT_EQ(panel.window()->geometry(),
              place(0, host.clientHeightUnits() - 24 - TrackPanel::kHeight, parentWidth,
                    TrackPanel::kHeight));
    // Right margins are 4 units: the name edit ends at 28 + (width - 32) = width - 4, the pan
    // slider at half + (width - half - 4) = width - 4. The volume slider stops 4 units short of
    // the middle.
    const int width = panel.clientWidthUnits();
    const int half = parentWidth / 2;
    EXPECT_EQ(panel.nameEdit()->geometry(), place(28, 2, width - 32, 12));
    EXPECT_EQ(panel.volumeEdit()->geometry(), place(28, 16, 24, 12));
    EXPECT_EQ(panel.panEdit()->geometry(), place(half + 28, 16, 24, 12));
    EXPECT_EQ(panel.volumeSlider()->geometry(), place(4, 30, half - 8, 12));
    EXPECT_EQ(panel.panSlider()->geometry(), place(half, 30, width - half - 4, 12));

    QStringList labels;
    for (const QLabel* label : panel.window()->findChildren<QLabel*>()) {
        labels << label->text();
    }
    // Sorted so that the order in which the panel creates its labels does not matter; the empty
    // text comes first.
    labels.sort();
    EXPECT_EQ(labels, QStringList({"", "Name:", "Pan:", "Vol:"}))
        << "the dB, empty without a track";
}

TEST_F(TrackPanelTest, ShowsAFreshTrackAndEmptiesWhenTheSelectionClears) {
    // No showTrack call has been made yet: a new panel has to start in the same state as one whose
    // selection was cleared.
    for (QLineEdit* edit : {panel.nameEdit(), panel.volumeEdit(), panel.panEdit()}) {
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_TRUE(edit->text().isEmpty());
    }
    Track* track = song.addTrack();
    panel.showTrack(track);
    EXPECT_EQ(panel.shownTrack(), track);
    EXPECT_EQ(panel.nameEdit()->text(), "Track 1");
    EXPECT_EQ(panel.volumeEdit()->text(), "255");
    EXPECT_EQ(panel.panEdit()->text(), "0");
    for (QLineEdit* edit : {panel.nameEdit(), panel.volumeEdit(), panel.panEdit()}) {
        EXPECT_TRUE(edit->isEnabled());
    }

    panel.showTrack(nullptr);
    for (QLineEdit* edit : {panel.nameEdit(), panel.volumeEdit(), panel.panEdit()}) {
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_TRUE(edit->text().isEmpty());
    }
    // Emptying the edits leaves the track as it was.
    EXPECT_EQ(track->name(), u"Track 1");
    EXPECT_EQ(track->volume(), 255);
    EXPECT_EQ(track->pan(), 0);
}

TEST_F(TrackPanelTest, SwitchingTracksWritesNothingIntoThePreviousOne) {
    Track* first = song.addTrack();
    // Renamed before the second track is added, since the default name of a new track depends on
    // the names in use. All three values also differ from the defaults, so a write into the wrong
    // track would show in whichever field it hit.
    first->setName(u"Bass");
    first->setVolume(10);
    first->setPan(-20);
    Track* second = song.addTrack();
    panel.showTrack(first);
    // Filling the edits changes their text while the panel moves from one track to the other. Were
    // that taken for typing, the first track would end up as "Track 1", 255 and 0.
    panel.showTrack(second);
    EXPECT_EQ(first->name(), u"Bass");
    EXPECT_EQ(first->volume(), 10);
    EXPECT_EQ(first->pan(), -20);
    EXPECT_EQ(second->name(), u"Track 1") << "the first is named Bass: 1 is free";
    EXPECT_EQ(second->volume(), 255);
    EXPECT_EQ(second->pan(), 0);
    EXPECT_EQ(panel.panEdit()->text(), "0");
}

// Typed key by key: a number goes to the track, one out of range as its clamped value, which
// the box shows at once; an empty box changes nothing until Return.
TEST_F(TrackPanelTest, VolumeIsStoredAsTypedUpTo255) {
    Track* track = song.addTrack();
    panel.showTrack(track);
    const struct {
        const char* typed;
        int stored;
        const char* shown;
    } cases[] = {
        {"17", 17, "17"},    {"0042", 42, "42"},          {"255", 255, "255"}, {"256", 255, "255"},
        {"300", 255, "255"}, {"99999999999", 255, "255"}, {"", 123, ""},       {"0", 0, "0"},
    };
    for (const auto& c : cases) {
        // 123 is no result of typing in the table, so a case that stores nothing is recognised by
        // it: the empty box leaves 123 in the track and on the slider.
        track->setVolume(123);
        panel.showTrack(track); // as the window does after every edit
        // For "300" the keys store 3, then 30, then the clamped 255. "0042" ends as 42 in the box
        // too, without its leading zeros.
        retype(panel.volumeEdit(), c.typed);
        EXPECT_EQ(track->volume(), c.stored) << c.typed;
        EXPECT_EQ(panel.volumeEdit()->text(), c.shown) << c.typed;
        EXPECT_EQ(panel.volumeSlider()->value(), c.stored) << c.typed;
    }
}

TEST_F(TrackPanelTest, VolumeEditTakesDigitsOnly) {
    panel.showTrack(song.addTrack());
    // The letter, the minus and the space are all dropped, which leaves 1 and 2. The pan box, in
    // contrast, has to accept a minus.
    retype(panel.volumeEdit(), "1a-2 ");
    EXPECT_EQ(panel.volumeEdit()->text(), "12");
    EXPECT_EQ(song.tracks()[0]->volume(), 12);
}

// The bad input table: typed key by key, or put in at once (a paste). Text that is not a
// number shows the track's value again, selected, so that the next key replaces it; a number
// out of range shows its clamped value; never a silent 0.
TEST_F(TrackPanelTest, PanIsClampedToItsRangeAndNeverASilentZero) {
    Track* track = song.addTrack();
    panel.showTrack(track);
    const struct {
        const char* typed;
        bool pasted;
        int stored;
        const char* shown;
    } cases[] = {
        {"-200", false, -128, "-128"},
        {"200", false, 127, "127"},
        {"-128", false, -128, "-128"},
        {"127", false, 127, "127"},
        {"-5", false, -5, "-5"},
        {"12x", false, 12, "12"},
        {"x12", false, 12, "12"},
        {"x", false, 33, "33"},
        {"-", false, 33, "-"},
        {"", false, 33, ""},
        {"-99999999999", false, -128, "-128"},
        {"abc", true, 33, "33"},
        {"+7", true, 7, "7"},
        {" 9 bars", true, 9, "9"},
        {"--1", true, 33, "33"},
    };
    for (const auto& c : cases) {
        // Starting from 33 and not 0 makes a silent zero visible: text without a number must leave
        // 33 in the track. A lone "-" also stores nothing, but stays in the box because it may be
        // the start of a negative number.
        track->setPan(33);
        panel.showTrack(track);
        if (c.pasted) {
            // setText delivers the whole text as one change, so the panel has to read " 9 bars" in
            // one go. Typed input arrives as a change per key: in "x12" the x brings back 33
            // selected, the 1 replaces it and the 2 makes 12.
            panel.panEdit()->setText(c.typed);
        } else {
            retype(panel.panEdit(), c.typed);
        }
        EXPECT_EQ(track->pan(), c.stored) << c.typed;
        EXPECT_EQ(panel.panEdit()->text(), c.shown) << c.typed;
    }
}

// Return keeps what the track got and shows it (an empty box its value); Escape puts back what
// the box held before typing; both hand the keys back.
TEST_F(TrackPanelTest, ReturnKeepsEscapeRestoresAndBothGiveTheKeysBack) {
    Track* track = song.addTrack();
    track->setVolume(200);
    track->setPan(-10);
    panel.showTrack(track);
    int keysBack = 0;
    panel.setKeysBack([&keysBack] { ++keysBack; });
    // Counted after the setters above, which put steps of their own into the history.
    const size_t steps = song.history().undoCount();

    retype(panel.volumeEdit(), "");
    QTest::keyClick(panel.volumeEdit(), Qt::Key_Return);
    EXPECT_EQ(panel.volumeEdit()->text(), "200") << "an empty box shows the track's value";
    EXPECT_EQ(track->volume(), 200);
    EXPECT_EQ(keysBack, 1);

    retype(panel.panEdit(), "45");
    // Key_Enter is the keypad's key and Key_Return the main one; both have to finish the typing.
    QTest::keyClick(panel.panEdit(), Qt::Key_Enter);
    EXPECT_EQ(track->pan(), 45);
    EXPECT_EQ(keysBack, 2);
    // The keys 4 and 45 changed the track twice but share one step, and Return in the emptied
    // volume box added none.
    EXPECT_EQ(song.history().undoCount(), steps + 1) << "the typing was one step";

    retype(panel.panEdit(), "-90");
    // Escape goes back to 45, the value when this typing began, and not to the -10 that showTrack
    // first put into the box.
    QTest::keyClick(panel.panEdit(), Qt::Key_Escape);
    EXPECT_EQ(track->pan(), 45) << "Escape: the value before typing";
    EXPECT_EQ(panel.panEdit()->text(), "45");
    EXPECT_EQ(keysBack, 3);

    retype(panel.nameEdit(), "Bass");
    QTest::keyClick(panel.nameEdit(), Qt::Key_Escape);
    EXPECT_EQ(track->name(), u"Track 1");
    EXPECT_EQ(panel.nameEdit()->text(), "Track 1");
    EXPECT_EQ(keysBack, 4);
}

// Escape takes the typing's step back whole: the undo and redo lists are as before the typing
// began, with no step that changes nothing.
TEST_F(TrackPanelTest, EscapeLeavesTheUndoAndRedoListsAsBeforeTheTyping) {
    Track* track = song.addTrack();
    track->setVolume(200);
    track->setPan(-10);
    // Undone before the panel shows the track, so pan is 0 and the redo list holds one step. An
    // ordinary new edit would clear that list, which is what makes it a sharp test for Escape.
    ASSERT_TRUE(song.history().undo()); // "Pan" waits to be redone
    panel.showTrack(track);
    struct Case {
        QLineEdit* edit;
        const char* typed;
    };
    // The cases share one track and one history, so each must leave both untouched for the next.
    // "x" never reaches the track, and "300" is clamped on the way; Escape has to cope with both.
    const Case cases[] = {
        {panel.nameEdit(), "Bass"}, {panel.volumeEdit(), "17"}, {panel.panEdit(), "-90"},
        {panel.volumeEdit(), "x"},  {panel.panEdit(), "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t undos = song.history().undoCount();
        // There is a next undo step to read here: only the pan step was undone, so the volume step
        // is still on the list.
        const std::string undoName = song.history().nextUndo()->name();
        retype(c.edit, c.typed);
        QTest::keyClick(c.edit, Qt::Key_Escape);
        EXPECT_EQ(song.history().undoCount(), undos);
        EXPECT_EQ(song.history().nextUndo()->name(), undoName);
        // Asserted, not just expected, because the next line dereferences the redo step.
        ASSERT_EQ(song.history().redoCount(), 1u);
        EXPECT_EQ(song.history().nextRedo()->name(), "Pan");
        EXPECT_EQ(track->name(), u"Track 1");
        EXPECT_EQ(track->volume(), 200);
        EXPECT_EQ(track->pan(), 0);
    }
    // Typing kept with Return is a step of its own, as before.
    retype(panel.volumeEdit(), "17");
    QTest::keyClick(panel.volumeEdit(), Qt::Key_Return);
    EXPECT_EQ(song.history().nextUndo()->name(), "Volume");
    // A kept edit clears the redo list, so the "Pan" step is gone now.
    EXPECT_EQ(song.history().redoCount(), 0u);
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(track->volume(), 200);
}

// The sliders show the track's values and set them as the boxes do; the dB follows.
TEST_F(TrackPanelTest, SlidersAndDecibelsFollowTheTrack) {
    Track* track = song.addTrack();
    track->setVolume(128);
    track->setPan(-64);
    panel.showTrack(track);
    EXPECT_EQ(panel.volumeSlider()->value(), 128);
    EXPECT_EQ(panel.panSlider()->value(), -64);
    // 20 * log10(128 / 255) is -5.99, shown as 6.0 behind U+2212, the true minus sign, not the
    // ASCII hyphen.
    EXPECT_EQ(panel.decibelsLabel()->text(), QString::fromUtf8("\u22126.0 dB"));
    // setValue emits the slider's change signal, so the track, the box and the label must all
    // follow without any key or mouse event.
    panel.volumeSlider()->setValue(0);
    EXPECT_EQ(track->volume(), 0);
    EXPECT_EQ(panel.volumeEdit()->text(), "0");
    EXPECT_EQ(panel.decibelsLabel()->text(), QString::fromUtf8("\u2212\u221e dB"));
    panel.panSlider()->setValue(127);
    EXPECT_EQ(track->pan(), 127);
    EXPECT_EQ(panel.panEdit()->text(), "127");
    EXPECT_EQ(panel.volumeSlider()->focusPolicy(), Qt::NoFocus) << "Space stays Play";
    panel.showTrack(nullptr);
    EXPECT_FALSE(panel.volumeSlider()->isEnabled());
    EXPECT_TRUE(panel.decibelsLabel()->text().isEmpty());
}

TEST(TrackPanelDecibels, AreTwentyTimesTheLogOfTheVolumeOver255) {
    const struct {
        // An int and not a uint8_t, so that a failure message prints a number instead of a
        // character.
        int volume;
        const char* text;
    } cases[] = {
        {255, "0.0 dB"},       {254, "0.0 dB"},      {128, "\u22126.0 dB"},
        {64, "\u221212.0 dB"}, {1, "\u221248.1 dB"}, {0, "\u2212\u221e dB"},
    };
    // 254 gives -0.03, which rounds to 0.0 and must not carry a minus sign. 1 gives -48.13, and 0,
    // which has no logarithm, is written as minus infinity.
    for (const auto& c : cases) {
        EXPECT_EQ(TrackPanel::decibelText(static_cast<uint8_t>(c.volume)),
                  QString::fromUtf8(c.text))
            << c.volume;
    }
}

TEST_F(TrackPanelTest, EveryKeystrokeMarksTheSongModified) {
    panel.showTrack(song.addTrack());
    for (QLineEdit* edit : {panel.nameEdit(), panel.volumeEdit(), panel.panEdit()}) {
        edit->setFocus();
        // End drops any selection and puts the cursor last, so the first key appends to the text
        // instead of replacing it.
        QTest::keyClick(edit, Qt::Key_End);
        // In the number boxes each key leaves a number: an emptied box waits for Return.
        const bool number = edit != panel.nameEdit();
        const std::vector<Qt::Key> keys =
            number ? std::vector<Qt::Key>{Qt::Key_1, Qt::Key_2, Qt::Key_Backspace}
                   : std::vector<Qt::Key>{Qt::Key_1, Qt::Key_Backspace, Qt::Key_Backspace};
        for (const Qt::Key key : keys) {
            // Saving before every key clears the modified flag, so each keystroke is judged alone
            // and not by what an earlier one left set.
            ASSERT_TRUE(song.save());
            ASSERT_FALSE(song.isModified());
            QTest::keyClick(edit, key);
            EXPECT_TRUE(song.isModified()) << edit->text().toStdString();
        }
    }
    // The name went from "Track 1" to "Track 11", back to "Track 1" and then to "Track ", with its
    // trailing space kept.
    EXPECT_EQ(song.tracks()[0]->name(), u"Track ");
}

TEST_F(TrackPanelTest, ShowingATrackIsNoEdit) {
    Track* first = song.addTrack();
    Track* second = song.addTrack();
    second->setName(u"Bass");
    second->setVolume(90);
    // The setters above have modified the song; the save clears the flag so that it can only
    // report what the showTrack calls do.
    ASSERT_TRUE(song.save());
    panel.showTrack(first);
    panel.showTrack(second);
    panel.showTrack(nullptr);
    EXPECT_FALSE(song.isModified()) << "selecting tracks changes nothing that is saved";
    EXPECT_EQ(first->name(), u"Track 1");
    EXPECT_EQ(second->volume(), 90);
}

TEST_F(TrackPanelTest, TypedNameGoesIntoTheTrackCutToTheBuffer) {
    Track* track = song.addTrack();
    panel.showTrack(track);
    retype(panel.nameEdit(), "Gitarre & Gesang ");
    // A key beyond ASCII, as a keyboard layout sends it.
    QTest::sendKeyEvent(QTest::Click, panel.nameEdit(), Qt::Key_Adiaeresis, QChar(0xe4),
                        Qt::NoModifier);
    // The space typed before the last letter is still there: the name is neither trimmed nor cut
    // at characters beyond ASCII.
    EXPECT_EQ(track->name(), u"Gitarre & Gesang \u00e4");

    QString longName;
    // 1100 letters exceed the 1023 that a track keeps. The repeating alphabet shows that the start
    // of the name survives; the box itself goes on showing the whole text.
    for (int i = 0; i < 1100; ++i) {
        longName += QChar(u'a' + i % 26);
    }
    retype(panel.nameEdit(), longName);
    EXPECT_EQ(panel.nameEdit()->text(), longName);
    EXPECT_EQ(track->name().size(), 1023u);
    EXPECT_EQ(track->name(), longName.left(1023).toStdU16String());
}

TEST_F(TrackPanelTest, IgnoresOtherCodesAndChangesWithoutATrack) {
    Track* track = song.addTrack();
    panel.showTrack(track);
    // With signals blocked the box changes without the panel hearing of it. The call with code 0
    // is then the only notice, and had it been taken for a change the track would be named
    // "Other".
    panel.nameEdit()->blockSignals(true);
    panel.nameEdit()->setText("Other");
    panel.nameEdit()->blockSignals(false);
    panel.onCommand(panel.nameEdit(), 0);
    EXPECT_EQ(track->name(), u"Track 1");

    panel.showTrack(nullptr);
    ASSERT_TRUE(song.save());
    // Called directly because a disabled edit takes no keys. With no track shown, a genuine change
    // code must be ignored too.
    panel.onCommand(panel.nameEdit(), kEditChange);
    panel.onCommand(panel.volumeEdit(), kEditChange);
    EXPECT_FALSE(song.isModified());
}

} // namespace
