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
#include <QTest>
#include <gtest/gtest.h>

namespace {

class TrackPanelTest : public ::testing::Test {
protected:
    TempDir folder;
    Song song{folder / "song.zelproj"};
    HostDialog host;
    // Above a 24-unit info bar, as in the song window.
    TrackPanel panel{&host, host.clientHeightUnits() - 24};
};

TEST_F(TrackPanelTest, LaysOutItsEditsInDialogUnits) {
    auto place = [](int x, int y, int w, int h) {
        return QRect(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(w), unitsToPixelsY(h));
    };
    const int parentWidth = host.clientWidthUnits();
    EXPECT_EQ(panel.window()->geometry(), place(0, host.clientHeightUnits() - 54, parentWidth, 30));
    const int width = panel.clientWidthUnits();
    const int half = parentWidth / 2;
    EXPECT_EQ(panel.nameEdit()->geometry(), place(28, 2, width - 32, 12));
    EXPECT_EQ(panel.volumeEdit()->geometry(), place(28, 16, 24, 12));
    EXPECT_EQ(panel.panEdit()->geometry(), place(half + 28, 16, 24, 12));

    QStringList labels;
    for (const QLabel* label : panel.window()->findChildren<QLabel*>()) {
        labels << label->text();
    }
    labels.sort();
    EXPECT_EQ(labels, QStringList({"Name:", "Pan:", "Vol:"}));
}

TEST_F(TrackPanelTest, ShowsAFreshTrackAndEmptiesWhenTheSelectionClears) {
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
    first->setName(u"Bass");
    first->setVolume(10);
    first->setPan(-20);
    Track* second = song.addTrack();
    panel.showTrack(first);
    panel.showTrack(second);
    EXPECT_EQ(first->name(), u"Bass");
    EXPECT_EQ(first->volume(), 10);
    EXPECT_EQ(first->pan(), -20);
    EXPECT_EQ(second->name(), u"Track 2");
    EXPECT_EQ(second->volume(), 255);
    EXPECT_EQ(second->pan(), 0);
    EXPECT_EQ(panel.panEdit()->text(), "0");
}

TEST_F(TrackPanelTest, VolumeIsStoredAsTypedUpTo255) {
    Track* track = song.addTrack();
    panel.showTrack(track);
    const struct {
        const char* typed;
        int stored;
    } cases[] = {
        {"17", 17},   {"0042", 42},         {"255", 255}, {"256", 255},
        {"300", 255}, {"99999999999", 255}, {"", 0},      {"0", 0},
    };
    for (const auto& c : cases) {
        track->setVolume(123);
        retype(panel.volumeEdit(), c.typed);
        EXPECT_EQ(track->volume(), c.stored) << c.typed;
        EXPECT_EQ(panel.volumeEdit()->text(), c.typed); // the edit keeps what was typed
    }
}

TEST_F(TrackPanelTest, VolumeEditTakesDigitsOnly) {
    panel.showTrack(song.addTrack());
    retype(panel.volumeEdit(), "1a-2 ");
    EXPECT_EQ(panel.volumeEdit()->text(), "12");
    EXPECT_EQ(song.tracks()[0]->volume(), 12);
}

TEST_F(TrackPanelTest, PanIsClampedToItsRange) {
    Track* track = song.addTrack();
    panel.showTrack(track);
    const struct {
        const char* typed;
        int stored;
    } cases[] = {
        {"-200", -128}, {"200", 127}, {"-128", -128}, {"127", 127}, {"-5", -5},
        {"12x", 12},    {"x12", 0},   {"-", 0},       {"", 0},      {"-99999999999", -128},
    };
    for (const auto& c : cases) {
        track->setPan(33);
        retype(panel.panEdit(), c.typed);
        EXPECT_EQ(track->pan(), c.stored) << c.typed;
        EXPECT_EQ(panel.panEdit()->text(), c.typed);
    }
}

TEST_F(TrackPanelTest, EveryKeystrokeMarksTheSongModified) {
    panel.showTrack(song.addTrack());
    for (QLineEdit* edit : {panel.nameEdit(), panel.volumeEdit(), panel.panEdit()}) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End);
        for (const Qt::Key key : {Qt::Key_1, Qt::Key_Backspace, Qt::Key_Backspace}) {
            ASSERT_TRUE(song.save());
            ASSERT_FALSE(song.isModified());
            QTest::keyClick(edit, key);
            EXPECT_TRUE(song.isModified()) << edit->text().toStdString();
        }
    }
    EXPECT_EQ(song.tracks()[0]->name(), u"Track ");
}

TEST_F(TrackPanelTest, ShowingATrackIsNoEdit) {
    Track* first = song.addTrack();
    Track* second = song.addTrack();
    second->setName(u"Bass");
    second->setVolume(90);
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
    EXPECT_EQ(track->name(), u"Gitarre & Gesang \u00e4");

    QString longName;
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
    panel.nameEdit()->blockSignals(true);
    panel.nameEdit()->setText("Other");
    panel.nameEdit()->blockSignals(false);
    panel.onCommand(panel.nameEdit(), 0);
    EXPECT_EQ(track->name(), u"Track 1");

    panel.showTrack(nullptr);
    ASSERT_TRUE(song.save());
    panel.onCommand(panel.nameEdit(), kEditChange);
    panel.onCommand(panel.volumeEdit(), kEditChange);
    EXPECT_FALSE(song.isModified());
}

} // namespace
