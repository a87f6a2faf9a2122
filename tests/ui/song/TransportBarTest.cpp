// The song window's bottom bar: six places of one width, each at least 48 px high, running
// the commands of the menu; Record with no track selected records onto a new track.
#include "ui/song/TransportBar.h"

#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "tests/support/ScreensFolder.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/song/InfoBar.h"
#include "ui/song/SongCommands.h"
#include "ui/song/TrackView.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a whole song window and looks at its bar from outside: buttons are found by object name,
// pressed with real mouse events, and checked against the menu items, the transport and the song.
// Sound moves only when a test completes stream buffers by hand, so the length of a recording is
// exact.
class TransportBarTest : public SongWindowFixture {
protected:
    // The search starts at the top-level window and goes by object name, so a command without a
    // place in the bar gives null. Tests compare the result with null before using it, or leave
    // that to click().
    QPushButton* button(int id) const {
        return window->window()->findChild<QPushButton*>(QStringLiteral("BarButton%1").arg(id));
    }
    // A null button fails the test, but the ASSERT returns from this helper only and the caller
    // runs on. Posted events are delivered before returning, so the caller sees what the click
    // queued as well.
    void click(QPushButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }
    // Finishes one buffer each way. The input gets two bytes for each 16-bit mono frame, so one
    // call records kBufferFrames frames.
    void completeBoth() {
        ASSERT_TRUE(
            inputStream()->complete(std::vector<uint8_t>(2 * SongWindow::kBufferFrames, 3)));
        ASSERT_TRUE(outputStream()->complete());
        QCoreApplication::sendPostedEvents();
    }
    bool menuEnabled(int id) const { return window->menuItem(id)->isEnabled(); }
};

TEST_F(TransportBarTest, SixEqualButtonsAcrossTheWindowAtLeast48High) {
    // A narrow upright window, a low wide one and a large one. The first is the tightest: 360 px
    // over six places leaves at most 60 px each.
    for (const QSize size : {QSize(360, 720), QSize(720, 360), QSize(1400, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        open(scriptedSettings());
        window->window()->resize(size);
        window->window()->show();
        QCoreApplication::processEvents();
        // commandIds() covers only the four places in the middle; the softkeys at both ends belong
        // to the window and are added here in screen order.
        std::vector<QPushButton*> row = {window->actionSoftkey()};
        for (int id : TransportBar::commandIds()) {
            row.push_back(button(id));
        }
        row.push_back(window->menuSoftkey());
        // Play, Record, Go to start, Loop, Undo, Menu.
        ASSERT_EQ(row.size(), 6u);
        // Starts below zero so that a first button at x = 0 still counts as further right.
        int left = -1;
        for (QPushButton* b : row) {
            ASSERT_NE(b, nullptr);
            EXPECT_GE(b->height(), TransportBar::kMinimumHeight);
            // One pixel of difference is allowed because a width such as 1400 does not divide
            // evenly by six.
            EXPECT_NEAR(b->width(), row.front()->width(), 1) << b->objectName().toStdString();
            EXPECT_GT(b->x(), left) << "left to right in the table's order";
            left = b->x();
            // Measured in the button's own font, with 8 px to spare, so a longer label or a larger
            // font fails here before it is cut on screen.
            const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
            EXPECT_LE(textWidth + 8, b->width()) << b->text().toStdString() << " is cut";
        }
        EXPECT_EQ(row.front()->text(), "Play");
        EXPECT_EQ(row.back()->text(), "Menu");
        // Across the window: little is left at the sides.
        EXPECT_GE(row.back()->geometry().right() - row.front()->x(), size.width() - 24);
        QImage image(size, QImage::Format_RGB32);
        window->window()->render(&image);
        const std::string name = "song-window-bar-" + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height()) + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString((screensFolder() / name).string())));
        // The window is closed before the next size opens a new one.
        window.reset();
    }
}

TEST_F(TransportBarTest, RecordWithNoTrackSelectedRecordsOntoANewTrackAndStopsFromItsButton) {
    open(scriptedSettings());
    ASSERT_TRUE(window->song().tracks().empty());
    ASSERT_TRUE(menuEnabled(SongCommands::kStartRecording)) << "the menu item follows";
    QPushButton* record = button(SongCommands::kStartRecording);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isEnabled());
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(record->toolTip(), "Start recording");

    click(record);
    ASSERT_TRUE(window->isRecording());
    EXPECT_TRUE(record->isChecked()) << "shown pressed while recording";
    EXPECT_TRUE(record->isEnabled()) << "its button stops the recording";
    // Menu item and button part ways here: the item can only start a recording, while the button
    // stays enabled because it also stops one.
    EXPECT_FALSE(menuEnabled(SongCommands::kStartRecording));
    EXPECT_EQ(window->actionSoftkey()->text(), "Stop");
    // Two rounds put 2 * kBufferFrames frames into the take, the length checked below.
    completeBoth();
    completeBoth();

    click(record);
    // One click ends both recording and playing, although the output was running too.
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    EXPECT_FALSE(record->isChecked());
    ASSERT_EQ(window->song().tracks().size(), 1u);
    const Track* fresh = window->song().tracks()[0].get();
    ASSERT_EQ(fresh->segments().size(), 1u);
    EXPECT_EQ(fresh->segments()[0]->length(),
              TimeTicks::fromFrames(2 * SongWindow::kBufferFrames, 44100));
    EXPECT_EQ(window->trackView().selectedTrack(), fresh) << "the new track is selected";
}

TEST_F(TransportBarTest, ARecordThatCouldNotStartShowsUnpressed) {
    Settings s = scriptedSettings();
    s.input = std::make_unique<InputDevice>(platform::WaveFormat::pcm(1, 44100, 16)); // none
    open(std::move(s));
    QPushButton* record = button(SongCommands::kStartRecording);
    // A checkable button flips its own state when clicked, so after a failed start the window has
    // to set it back to unpressed.
    click(record);
    EXPECT_FALSE(window->isRecording());
    ASSERT_EQ(asked.size(), 1u) << "no input device: said so";
    EXPECT_FALSE(record->isChecked());
}

TEST_F(TransportBarTest, ReturnToStartAndUndoRunTheirCommands) {
    open(scriptedSettings());
    QPushButton* undo = button(SongCommands::kUndo);
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled()) << "nothing to undo yet";
    // Runs the command directly, as the bar has no button for it; the undo button must still
    // become enabled and take over the menu item's text, which is its tooltip.
    window->onCommand(SongCommands::kAddTrack);
    ASSERT_EQ(window->song().tracks().size(), 1u);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), window->menuItem(SongCommands::kUndo)->text());
    click(undo);
    EXPECT_TRUE(window->song().tracks().empty());
    EXPECT_FALSE(undo->isEnabled());

    // Halfway across the strip lies past the start, so going back to the start has a distance to
    // cover.
    window->trackView().onTap(window->trackView().clientWidthUnits() / 2, 5); // the measure strip
    ASSERT_GT(window->trackView().playPosition().count(), 0);
    click(button(SongCommands::kGoToStart));
    EXPECT_EQ(window->trackView().playPosition().count(), 0);
    EXPECT_EQ(window->infoBar().positionLabel()->text(), "Position: 1:1");

    // The same softkey starts and stops playing, so it is clicked once for each.
    click(window->actionSoftkey());
    EXPECT_TRUE(window->isPlaying());
    EXPECT_FALSE(button(SongCommands::kStartRecording)->isEnabled()) << "not while playing";
    click(window->actionSoftkey());
    EXPECT_FALSE(window->isPlaying());
}

TEST_F(TransportBarTest, TheLoopButtonTurnsLoopingOnAndOffAndShowsPressedWhileOn) {
    open(scriptedSettings());
    QPushButton* loop = button(SongCommands::kLoop);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->toolTip(), "Loop");
    EXPECT_TRUE(loop->isEnabled());
    EXPECT_FALSE(loop->isChecked());
    click(loop);
    EXPECT_TRUE(window->transport().isLooping());
    EXPECT_TRUE(loop->isChecked()) << "shown pressed when on";
    EXPECT_TRUE(window->menuItem(SongCommands::kLoop)->isChecked()) << "the menu item follows";
    // The key turns it off, and the button follows.
    QTest::keyClick(window->window(), Qt::Key_L);
    // The change came from outside the button, so its pressed state must be read from the
    // transport and not from its own clicks.
    EXPECT_FALSE(window->transport().isLooping());
    EXPECT_FALSE(loop->isChecked());
    // On and off again: after the key press, the first click must turn looping on for the second
    // to end with it off.
    click(loop);
    click(loop);
    EXPECT_FALSE(window->transport().isLooping());
}

} // namespace
