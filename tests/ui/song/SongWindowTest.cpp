/*
 * Drives a song window through menu commands, key clicks and taps, and checks what the user would
 * see, hear or find on disk. Audio runs on scripted streams: a buffer counts as played or captured
 * when a test completes it, so positions and samples can be compared exactly instead of within a
 * timing tolerance. The fixture opens the window on a project in a temporary folder, records each
 * message box in `asked` and replies from `answers`. Tests therefore queue the answer first,
 * trigger the action next, and then count what was asked.
 */
#include "ui/song/SongWindow.h"
#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "device/DeviceFormatList.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "engine/peaks/TakePeaks.h"
#include "model/ProjectLoad.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/WaveReader.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScreensFolder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/RecordingCanvas.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/dialogs/KeysDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"
#include "ui/song/InfoBar.h"
#include "ui/song/SongCommands.h"
#include "ui/song/TrackPanel.h"
#include "ui/song/TrackView.h"
#include "ui/song/trackview/TrackPainter.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using platform::WaveFormat;
namespace fs = std::filesystem;

// The dialog unit `num`/`den` of the way across the view's time, right of the track headers.
int timeX(const TrackView& view, int num, int den) {
    // The headers' width is taken off first because time begins to their right. With the view at
    // 16 s across, 3/8 of this width is 6 s.
    const int time = view.clientWidthUnits() - TrackLayout::kTrackHeaderWidth;
    // Multiplying before dividing keeps the integer arithmetic from losing the fraction: 1/8
    // computed on its own would be 0, and every position would land on the left edge.
    return TrackLayout::kTrackHeaderWidth + time * num / den;
}

// Counts frames, not bytes. The tests' audio is mono with 16 bits a sample, so one buffer of
// captured data is 2 * kFrames bytes.
constexpr uint32_t kFrames = SongWindow::kBufferFrames;
// Positions written as n * kSecond are exact ticks and can be compared for equality.
constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

// A ramp: sample i of the take is i, so a position error of one sample shows.
std::vector<int16_t> ramp(uint32_t frames) {
    // Sized up front and filled by index; zero frames give an empty take.
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // The wrap at 30000 keeps every value within int16_t, whose largest is 32767. Sample 30001
        // is therefore 1 again, and only a shift by an exact multiple of 30000 samples would go
        // unnoticed.
        samples[i] = static_cast<int16_t>(i % 30000);
    }
    return samples;
}

// Copies the buffer's bytes out, so that the result stays as it was when the window later refills
// the same buffer, and so that two buffers can be compared with one vector comparison.
std::vector<uint8_t> bytesOf(const AudioBuffer& b) {
    return std::vector<uint8_t>(b.data(), b.data() + b.sizeInBytes());
}

// Adds the steps the tests share on top of the fixture: completing one buffer of either stream,
// laying down a known take, computing the expected mix and pressing commands. Each helper works on
// the window opened last, so open() has to come first.
class SongWindowTest : public SongWindowFixture {
protected:
    // Lets the output finish one buffer and runs the window's reaction to it. A failed ASSERT in
    // here leaves only this helper, not the calling test, which goes on with its next line.
    void completeOutput() {
        ASSERT_TRUE(outputStream()->complete());
        // Delivers queued events at once, without an event loop, so that whatever the completion
        // posted has been handled before the caller checks the position or the refilled buffer.
        QCoreApplication::sendPostedEvents();
    }
    // The counterpart for recording: hands the window one captured block. The block may hold any
    // bytes, but a full buffer is 2 * kFrames of them.
    void completeInput(const std::vector<uint8_t>& captured) {
        ASSERT_TRUE(inputStream()->complete(captured));
        // As for the output, queued events have to be delivered before the caller looks at the
        // take or at the recording state.
        QCoreApplication::sendPostedEvents();
    }

    // Adds a track with a single segment at `at` that plays a ramp of `frames` samples. The song
    // owns the returned track. The take is always named ramp.wav, which lets tests put further
    // segments on the same file, but a second call on the same song writes that file again.
    Track* trackWithRamp(TimeTicks at, uint32_t frames) {
        Song& song = window->song();
        Track* track = song.addTrack();
        const auto file = song.audioFolder() / "ramp.wav";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and compiles only in
        // functions that return void.
        EXPECT_TRUE(takefile::write16(file, 44100, ramp(frames)));
        // The segment is given a position and a file but no length; its length follows from the
        // take.
        auto segment = std::make_unique<Segment>(at);
        segment->setFile(file);
        track->addSegment(std::move(segment));
        return track;
    }

    // What the window should have put into an output buffer for the song position.
    std::vector<uint8_t> expectedMix(TimeTicks songPosition, Metronome* click = nullptr) {
        // Mono at 44100 Hz with two bytes a sample, the same shape as the window's output buffers;
        // otherwise the byte comparison could not match.
        AudioBuffer b(kFrames, 1, 44100, 2);
        if (click != nullptr) {
            // The metronome carries its own place in the beat from one call to the next and is
            // told no position here. One Metronome must therefore be used for consecutive buffers
            // in playing order, with one call for each buffer; an extra or swapped call would put
            // the clicks of all later buffers in the wrong place.
            click->render(b);
        } else {
            // The song is mixed onto what the buffer already holds, so without a click it has to
            // start from silence.
            b.silence();
        }
        SongRenderer(window->song()).render(b, songPosition);
        return bytesOf(b);
    }

    // Sends the command straight to the window, past shortcuts and keyboard focus. Tests about
    // keys use QTest::keyClick instead.
    void press(int command) { window->onCommand(command); }
    void shootWindow(const char* name) {
        // The view is told to redraw first, since tests change the song directly and the picture
        // has to show its present state.
        window->trackView().invalidate();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        EXPECT_TRUE(image.save(QString::fromStdString((screensFolder() / name).string())));
    }
    // Reads the state from the menu item itself, so it checks what the user would find in the
    // menu.
    bool enabled(int id) const { return window->menuItem(id)->isEnabled(); }
    QString positionText() const { return window->infoBar().positionLabel()->text(); }
};

// Pins down the freshly opened window: the texts and keys of the menu in their order, which
// commands are enabled, the buffers and the heights of the controls. Adding, renaming or moving a
// menu item means changing both lists below.
TEST_F(SongWindowTest, BuildsItsMenuSoftkeysBuffersAndControls) {
    open(scriptedSettings());
    EXPECT_EQ(window->actionSoftkey()->text(), "Play");
    EXPECT_EQ(window->menuSoftkey()->text(), "Menu");
    QStringList texts;
    for (const QAction* a : window->menu()->actions()) {
        texts << a->text();
    }
    // Separators have no text, so each empty string here is a separator and its place is checked
    // along with the items.
    EXPECT_EQ(texts, (QStringList{"Undo",
                                  "Redo",
                                  "",
                                  "Save song",
                                  "Save song as...",
                                  "Import audio...",
                                  "Open song...",
                                  "Song properties...",
                                  "Export mixdown...",
                                  "",
                                  "Settings...",
                                  "Keys and gestures",
                                  "About...",
                                  "",
                                  "Play",
                                  "Start recording",
                                  "Go to start",
                                  "Go to end",
                                  "Loop",
                                  "Loop selection",
                                  "Add marker",
                                  "Next marker",
                                  "Previous marker",
                                  "Loop between markers",
                                  "",
                                  "Add track",
                                  "Split",
                                  "Delete",
                                  "Delete or remove track...",
                                  "Copy",
                                  "Cut",
                                  "Paste",
                                  "Duplicate",
                                  "Cancel",
                                  "Move by keys",
                                  "Snap",
                                  "",
                                  "Zoom in",
                                  "Zoom out",
                                  "Zoom to song"}));
    EXPECT_FALSE(enabled(SongWindow::kUndo)) << "nothing to undo yet";
    EXPECT_FALSE(enabled(SongWindow::kRedo));
    // Every item shows its key (the sub-menu's items theirs).
    QStringList keys;
    // Separators are skipped here, so an empty string in this list is an item without a key of its
    // own: next marker, previous marker, loop between markers, move by keys and Snap, which opens
    // a sub-menu.
    for (const QAction* a : window->menu()->actions()) {
        if (!a->isSeparator()) {
            keys << a->shortcut().toString();
        }
    }
    EXPECT_EQ(keys, (QStringList{"Ctrl+Z",
                                 "Ctrl+Shift+Z",
                                 "Ctrl+S",
                                 "Ctrl+Shift+S",
                                 "Ctrl+I",
                                 "Ctrl+O",
                                 "Ctrl+P",
                                 "Ctrl+E",
                                 "Ctrl+,",
                                 "F1",
                                 "Ctrl+Shift+A",
                                 "Space",
                                 "R",
                                 "Home",
                                 "End",
                                 "L",
                                 "Shift+L",
                                 "Ctrl+M",
                                 "",
                                 "",
                                 "",
                                 "Ctrl+T",
                                 "S",
                                 "Backspace",
                                 "Del",
                                 "Ctrl+C",
                                 "Ctrl+X",
                                 "Ctrl+V",
                                 "Ctrl+D",
                                 "Esc",
                                 "",
                                 "",
                                 "+",
                                 "-",
                                 "Ctrl+0"}));
    EXPECT_TRUE(enabled(SongWindow::kSaveSong));
    EXPECT_TRUE(enabled(SongWindow::kSongProperties));
    EXPECT_TRUE(enabled(SongWindow::kSettings));
    EXPECT_TRUE(enabled(SongWindow::kAbout));
    EXPECT_TRUE(enabled(SongWindow::kStartRecording)) << "onto a new track";
    // Two buffers for each direction: while one is with the device, the other can be filled or
    // emptied.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(window->outputBuffer(i)->frames(), kFrames);
        EXPECT_EQ(window->inputBuffer(i)->frames(), kFrames);
        EXPECT_EQ(window->outputBuffer(i)->sampleRate(), 44100);
    }
    // The controls stack from the top: the view, the panel (44 units, its sliders in the third
    // row), the info bar (24).
    const int clientHeight = window->clientHeightUnits();
    EXPECT_EQ(window->infoBar().clientHeightUnits(), 24);
    EXPECT_EQ(window->trackPanel().clientHeightUnits(), 44);
    // The view gets whatever the fixed controls leave: 68 is the panel's 44 plus the info bar's
    // 24.
    EXPECT_EQ(window->trackView().clientHeightUnits(), clientHeight - 68);
    EXPECT_EQ(positionText(), "Position: 1:1");
}

// A song opened with a track selected: the panel's fields are enabled, yet the window's first
// keys go to the track view (L turns looping on), not into the track's name.
TEST_F(SongWindowTest, TheKeysStartAtTheTrackViewWhenTheWindowShows) {
    open(scriptedSettings());
    // Selecting the track enables the panel's fields, among them the name, and so gives the
    // keyboard focus somewhere wrong to go.
    window->trackView().selectTrack(window->song().addTrack());
    window->window()->activateWindow();
    // Activation and the focus change that comes with it arrive as events, which have to be
    // handled before a key is sent.
    QCoreApplication::processEvents();
    QTest::keyClick(window->window(), Qt::Key_L);
    EXPECT_TRUE(window->transport().isLooping());
    // A key that ended up in the name field would have changed this text.
    EXPECT_EQ(window->song().tracks()[0]->name(), u"Track 1");
}

// Playing fills both output buffers before either has been played. The song is read ahead by the
// latency while the metronome and the shown position are not, and the expected bytes are built
// from that rule.
TEST_F(SongWindowTest, PlaybackRendersFromThePositionPlusTheLatencyAndClicksFromThePosition) {
    // The 100 is the latency in milliseconds that `l` repeats below.
    open(scriptedSettings(100, true, false));
    trackWithRamp(TimeTicks(0), 5 * 44100);
    // At y 5 the tap lands in the strip above the lanes, which sets the play position instead of
    // selecting a track. One eighth of the 16 s shown is 2 s.
    window->trackView().onTap(timeX(window->trackView(), 1, 8), 5); // near 2 s
    const TimeTicks p = window->trackView().playPosition();
    // A position of 0 would let a test pass that ignored the starting point, so it must be later
    // than that.
    ASSERT_GT(p.count(), 0);
    const TimeTicks l = TimeTicks::fromMilliseconds(100);

    press(kActionSoftkey);
    EXPECT_TRUE(window->isPlaying());
    EXPECT_EQ(window->actionSoftkey()->text(), "Stop");

    Metronome click;
    click.clear();
    click.startAt(p, 120, 4, 4); // from P itself: the latency shifts only the song
    // The order of this call and the next matters, because `click` moves on with each: the first
    // yields the clicks of buffer 0, the second those of buffer 1.
    const auto first = expectedMix(p + l, &click);
    const auto second = expectedMix(p + l + TimeTicks::fromFrames(kFrames, 44100), &click);
    // Neither buffer has come back yet, so both were filled by the press of Play alone.
    EXPECT_EQ(bytesOf(*window->outputBuffer(0)), first);
    EXPECT_EQ(bytesOf(*window->outputBuffer(1)), second);

    // Each returned buffer moves the position on and is refilled after the other one.
    completeOutput();
    // The position shown counts the frames played since P and leaves the latency out; only the
    // song data in the buffers is shifted by it.
    EXPECT_EQ(window->trackView().playPosition(), p + TimeTicks::fromFrames(kFrames, 44100));
    // Buffers 0 and 1 hold the first two blocks, so the returned buffer 0 takes the third, which
    // starts 2 * kFrames after the first.
    EXPECT_EQ(bytesOf(*window->outputBuffer(0)),
              expectedMix(p + l + TimeTicks::fromFrames(2 * kFrames, 44100), &click));
    completeOutput();
    // Buffer 1 comes back second and takes the fourth block, at 3 * kFrames. The two keep
    // alternating in this way.
    EXPECT_EQ(bytesOf(*window->outputBuffer(1)),
              expectedMix(p + l + TimeTicks::fromFrames(3 * kFrames, 44100), &click));
}

// Plays 300 buffers and requires the position after n of them to be the conversion of n * kFrames
// as a whole, not a sum of n rounded durations.
TEST_F(SongWindowTest, ThePositionCountsFramesAndNeverDrifts) {
    open(scriptedSettings());
    // The last buffer read ends at frame 302 × 8192 = 2473984, about 56 s in, so 60 s of ramp
    // means the song never runs out and every checked sample comes from the take.
    trackWithRamp(TimeTicks(0), 60 * 44100);
    press(kActionSoftkey);
    for (uint64_t n = 1; n <= 300; ++n) {
        completeOutput();
        // ASSERT ends the test at the first wrong buffer; with EXPECT one error would be reported
        // again for every later buffer.
        ASSERT_EQ(window->trackView().playPosition(), TimeTicks::fromFrames(n * kFrames, 44100))
            << "after " << n << " buffers";
    }
    // Adding truncated buffer durations would be 0.65 ticks a buffer behind by now.
    EXPECT_GT(TimeTicks::fromFrames(300 * kFrames, 44100).count(),
              300 * TimeTicks::fromFrames(kFrames, 44100).count() + 190);
    // The buffer refilled last holds the song from frame (300 + 1) × 8192 on: the ramp shows
    // every sample in place.
    const AudioBuffer& last = *window->outputBuffer(1);
    // Puts the first 16-bit sample together from its bytes, the low byte first.
    const int16_t firstSample = static_cast<int16_t>(last.data()[0] | (last.data()[1] << 8));
    // Worked through: 301 × 8192 = 2465792, and the remainder after 30000 is 5792, so the ramp
    // must stand at 5792 here.
    EXPECT_EQ(firstSample, static_cast<int16_t>((301 * kFrames) % 30000));
}

// Follows the menu through idle, playing and stopped with a track selected, then with none. The
// song's properties and the settings are locked while playing; saving and recording are not.
TEST_F(SongWindowTest, StoppingReturnsToZeroAndTheMenuFollowsTheTransport) {
    open(scriptedSettings());
    Track* track = window->song().addTrack();
    // A tap at x 50 falls in the track's header and selects it. The lanes start 12 units down, so
    // 12 + 5 is just inside the first one; many tests select their track this way.
    window->trackView().onTap(50, 12 + 5); // select it
    ASSERT_EQ(window->trackView().selectedTrack(), track);
    EXPECT_TRUE(enabled(SongWindow::kStartRecording));
    EXPECT_EQ(window->trackPanel().shownTrack(), track);

    press(kActionSoftkey);
    completeOutput();
    // Without this check the return to 0 below would prove nothing, as the position might never
    // have left it.
    EXPECT_NE(window->trackView().playPosition().count(), 0);
    EXPECT_FALSE(enabled(SongWindow::kSongProperties));
    EXPECT_FALSE(enabled(SongWindow::kSettings));
    // Playing, R records at once onto the selected track.
    EXPECT_TRUE(enabled(SongWindow::kStartRecording));
    // The same menu item changes its text with the transport: while playing, the command joins
    // recording to the running playback.
    EXPECT_EQ(window->menuItem(SongWindow::kStartRecording)->text(), "Punch in");
    EXPECT_TRUE(enabled(SongWindow::kSaveSong));
    EXPECT_TRUE(enabled(SongWindow::kAbout));

    // The action softkey is one command for both directions: it starts when stopped and stops when
    // playing.
    press(kActionSoftkey);
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(window->trackView().playPosition().count(), 0);
    EXPECT_EQ(positionText(), "Position: 1:1");
    EXPECT_EQ(window->actionSoftkey()->text(), "Play");
    EXPECT_TRUE(enabled(SongWindow::kSongProperties));
    EXPECT_TRUE(enabled(SongWindow::kSettings));
    EXPECT_TRUE(enabled(SongWindow::kStartRecording));

    window->trackView().onTap(50, 100); // below the lane: nothing selected
    EXPECT_TRUE(enabled(SongWindow::kStartRecording)) << "onto a new track";
}

// Stop goes back to the position where Play was pressed, not to 0. Home and End move the position
// itself, and with it the place that the next stop returns to.
TEST_F(SongWindowTest, StopReturnsToWherePlayingStartedAndHomeAndEndGoToTheEnds) {
    open(scriptedSettings());
    // Starting at 1 s and lasting 3 s, the segment ends at 4 s, where End has to go.
    trackWithRamp(TimeTicks(kSecond), 3 * 44100); // the song ends at 4 s
    // A quarter of the whole width, track headers included, gives no round time. The test
    // therefore remembers the position and its label instead of expecting fixed values.
    window->trackView().onTap(window->trackView().clientWidthUnits() / 4, 5); // a header tap
    const TimeTicks p = window->trackView().playPosition();
    ASSERT_GT(p.count(), 0);
    const QString shownAtP = positionText();

    QTest::keyClick(window->window(), Qt::Key_Space);
    ASSERT_TRUE(window->isPlaying());
    completeOutput();
    completeOutput();
    // Makes sure that playing really moved on from P before the stop is tested.
    ASSERT_GT(window->trackView().playPosition(), p);
    QTest::keyClick(window->window(), Qt::Key_Space);
    QCoreApplication::sendPostedEvents(); // the buffers the stop took back
    EXPECT_EQ(window->trackView().playPosition(), p);
    EXPECT_EQ(positionText(), shownAtP);

    QTest::keyClick(window->window(), Qt::Key_End);
    EXPECT_EQ(window->trackView().playPosition(), TimeTicks(4 * kSecond));
    // The view and the transport each report a position, and a locate has to move both, or Play
    // would start somewhere other than where the line stands.
    EXPECT_EQ(window->transport().position(), TimeTicks(4 * kSecond));
    // 4 s at 120 beats a minute are 8 beats gone by, which are two full measures of four, so the
    // position is measure 3, beat 1.
    EXPECT_EQ(positionText(), "Position: 3:1"); // 4 s at 120 bpm in 4/4: beat 9
    QTest::keyClick(window->window(), Qt::Key_Home);
    EXPECT_EQ(window->trackView().playPosition().count(), 0);
    EXPECT_EQ(positionText(), "Position: 1:1");

    // Played from 1:1 and stopped: back at 1:1.
    QTest::keyClick(window->window(), Qt::Key_Space);
    completeOutput();
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_EQ(window->trackView().playPosition().count(), 0);
}

// Records three buffers and compares the take file byte for byte with what the input delivered, so
// a lost, repeated or swapped block would show.
TEST_F(SongWindowTest, ARecordingAtPBecomesASegmentAtPWithTheWholeTake) {
    open(scriptedSettings());
    Track* track = window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    // Moves the start away from 0, so that a segment placed at 0 by mistake cannot pass. The track
    // stays selected, since this tap is in the strip and not in a lane.
    window->trackView().onTap(window->trackView().clientWidthUnits() / 4, 5); // a header tap
    const TimeTicks p = window->trackView().playPosition();

    press(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    // Recording also plays the song, so both states are set and one press of the action softkey
    // ends both.
    ASSERT_TRUE(window->isPlaying());
    EXPECT_EQ(window->actionSoftkey()->text(), "Stop");
    EXPECT_FALSE(enabled(SongWindow::kStartRecording));

    std::vector<uint8_t> captured;
    for (int i = 0; i < 3; ++i) {
        // Two bytes for each mono frame: this block is exactly one input buffer.
        std::vector<uint8_t> block(2 * kFrames);
        for (size_t j = 0; j < block.size(); ++j) {
            // Makes the blocks differ by where they begin: they start at 0, 31 and 62, and each
            // byte is 7 more than the one before, modulo 256. Byte 3 of the second block, for
            // example, is 31 + 21 = 52.
            block[j] = static_cast<uint8_t>(i * 31 + j * 7);
        }
        captured.insert(captured.end(), block.begin(), block.end());
        // Input and output are completed in turn, as both streams run at the same time while
        // recording.
        completeInput(block);
        completeOutput();
    }
    press(kActionSoftkey);
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(window->trackView().playPosition(), p) << "back where the recording started";

    ASSERT_EQ(track->segments().size(), 1u);
    const Segment& segment = *track->segments()[0];
    EXPECT_EQ(segment.position(), p);
    // Three buffers are 3 × 8192 = 24576 frames. The length is converted from the total, as the
    // play position is.
    EXPECT_EQ(segment.length(), TimeTicks::fromFrames(3 * kFrames, 44100));
    const std::string file = takefile::readAll(segment.path());
    // The take is a 44-byte WAVE header followed by the samples, so the captured bytes begin at
    // offset 44 and nothing may follow them.
    ASSERT_EQ(file.size(), 44 + captured.size());
    EXPECT_EQ(std::memcmp(file.data() + 44, captured.data(), captured.size()), 0);
    EXPECT_TRUE(window->song().isModified());
}

// Takes the target track away in the middle of a recording. The take must not be lost: stopping
// makes a new track for it.
TEST_F(SongWindowTest, ATakeWhoseTrackWasRemovedGoesOntoANewTrack) {
    open(scriptedSettings());
    window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    press(SongWindow::kStartRecording);
    completeInput(std::vector<uint8_t>(2 * kFrames, 1));
    // Removing a track asks first; without this answer waiting, the track would not be sure to go.
    answers = {MessageBoxAnswer::Ok};
    window->trackView().removeSelectedTrack();
    // With no track left, the track found after the stop can only be the one made for the take.
    ASSERT_TRUE(window->song().tracks().empty());
    press(kActionSoftkey);
    ASSERT_EQ(window->song().tracks().size(), 1u);
    const Track& fresh = *window->song().tracks()[0];
    EXPECT_EQ(fresh.name(), u"Track 1") << "added as \"Add track\" would add it: 1 is free";
    ASSERT_EQ(fresh.segments().size(), 1u);
    // The one captured buffer is there in full, although its track went away before the recording
    // was stopped.
    EXPECT_EQ(fresh.segments()[0]->length(), TimeTicks::fromFrames(kFrames, 44100));
}

// If no take file can be made, the recording must not begin at all: no playback either, the
// softkey still says Play, and one error names the audio folder.
TEST_F(SongWindowTest, RecordingDoesNotStartWithoutATakeFile) {
    open(scriptedSettings());
    window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    // The audio folder is gone and a file stands in its place: no take can be created.
    std::filesystem::remove_all(window->song().audioFolder());
    // An ordinary file under the folder's name keeps the folder from being created again, which
    // would let the recording start after all.
    takefile::writeAll(window->song().audioFolder().parent_path() / "demo.Audio", "x");
    press(SongWindow::kStartRecording);
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(window->actionSoftkey()->text(), "Play");
    EXPECT_TRUE(enabled(SongWindow::kStartRecording));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("audio folder")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Error);
}

// Lets writing fail partway through the second buffer. The recording stops by itself, and what
// reached the disk becomes a segment like any other take.
TEST_F(SongWindowTest, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
    open(scriptedSettings());
    Track* track = window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    press(SongWindow::kStartRecording);
    {
        // The limit is the 44-byte header, one buffer of 16384 bytes and 1000 bytes more. The
        // second buffer therefore gets only 500 of its frames onto the disk. The limit applies
        // within this block; reading the take back happens outside it.
        FileSizeLimit limit(44 + 2 * kFrames + 1000); // one buffer and a bit fit
        completeInput(std::vector<uint8_t>(2 * kFrames, 3));
        EXPECT_TRUE(window->isRecording());
        completeInput(std::vector<uint8_t>(2 * kFrames, 4));
    }
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("disk is full")) << asked[0].text.toStdString();
    ASSERT_EQ(track->segments().size(), 1u);
    // 8192 + 500 = 8692 frames: the segment is as long as the data written, not as long as the
    // data captured.
    EXPECT_EQ(track->segments()[0]->length(), TimeTicks::fromFrames(kFrames + 500, 44100));
    auto reader = WaveReader::open(track->segments()[0]->path());
    ASSERT_NE(reader, nullptr);
    // The reader takes the number of frames from the file, so the finished take and the segment
    // have to agree even though writing failed.
    EXPECT_EQ(reader->frames(), kFrames + 500);
}

// Closing asks about unsaved changes before it touches the transport: No leaves the song playing,
// while Yes stops it and lets the window go without saving.
TEST_F(SongWindowTest, ClosingWithUnsavedChangesAnsweredNoKeepsPlaying) {
    open(scriptedSettings());
    // Adding a track is the unsaved change that the question needs; an unmodified song would close
    // without asking.
    window->song().addTrack();
    press(kActionSoftkey);
    answers = {MessageBoxAnswer::No};
    EXPECT_FALSE(window->canClose(1));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              "The composition has unsaved changes. Are you sure you would like to quit?");
    EXPECT_EQ(asked[0].caption, "Korvalt");
    EXPECT_EQ(asked[0].buttons, MessageBoxButtons::SaveYesNo);
    EXPECT_TRUE(window->isPlaying());
    answers = {MessageBoxAnswer::Yes};
    EXPECT_TRUE(window->canClose(1));
    EXPECT_FALSE(window->isPlaying());
    EXPECT_TRUE(window->song().isModified()) << "Yes lets the changes go";
    // The song was never saved in this test, so a project file here would mean that closing with
    // Yes had written one.
    EXPECT_FALSE(std::filesystem::exists(project()));
}

// The box the question shows: Save, Yes and No, with No the default, so that Return keeps
// the song open rather than losing its changes.
TEST_F(SongWindowTest, TheQuitQuestionOffersSaveYesAndNoWithNoTheDefault) {
    open(scriptedSettings());
    auto box = makeMessageBox(window->window(),
                              {"The composition has unsaved changes. Are you "
                               "sure you would like to quit?",
                               "Korvalt", MessageBoxIcon::Question, MessageBoxButtons::SaveYesNo});
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) {
        // Button texts can carry an ampersand that marks the access key; it is taken out so that
        // only the words are compared.
        buttons << b->text().remove('&');
    }
    // The order of a message box's buttons depends on the platform's style, so the names are
    // sorted before they are compared.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"No", "Save", "Yes"}));
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    // Escape has to mean No as well, so that neither of the two keys pressed without much thought
    // closes the song.
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
    box->adjustSize();
    box->show();
    QImage image(box->size(), QImage::Format_RGB32);
    box->render(&image);
    EXPECT_TRUE(
        image.save(QString::fromStdString((screensFolder() / "quit-question.png").string())));
}

// Choosing Save makes closing depend on whether the save succeeds. First it fails and the window
// stays with its changes, then the obstacle is removed and the same answer saves and closes.
TEST_F(SongWindowTest, SaveInTheQuitQuestionSavesAndClosesOrStaysWithTheReason) {
    open(scriptedSettings());
    window->song().addTrack();
    // A directory at the project's path makes the save fail, since a file cannot take its place.
    std::filesystem::create_directory(project()); // a folder where the file goes
    answers = {MessageBoxAnswer::Save};
    EXPECT_FALSE(window->canClose(1)) << "the save failed: the window stays";
    // Two boxes: the question itself, then the reason why the save failed.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].text.startsWith("The song could not be saved"))
        << asked[1].text.toStdString();
    EXPECT_TRUE(window->song().isModified());

    std::filesystem::remove(project());
    answers = {MessageBoxAnswer::Save};
    EXPECT_TRUE(window->canClose(1));
    // Only one box more than before, the question; a save that works says nothing.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(window->song().isModified());
    // Reads the project from disk into a new Song, so it checks the file and not the window's own
    // copy.
    EXPECT_EQ(Song(project()).tracks().size(), 1u) << "saved before closing";
}

TEST_F(SongWindowTest, ClosingWhileRecordingKeepsTheTakeAndAsks) {
    open(scriptedSettings());
    Track* track = window->song().addTrack();
    // With the added track already saved, the take is the only change that can bring up the
    // question at the end.
    window->song().save();
    window->trackView().onTap(50, 12 + 5);
    press(SongWindow::kStartRecording);
    completeInput(std::vector<uint8_t>(2 * kFrames, 9));
    answers = {MessageBoxAnswer::No};
    EXPECT_FALSE(window->canClose(1));
    // The recording is ended before the question is asked, so it stays stopped even though the
    // answer is No.
    EXPECT_FALSE(window->isRecording()) << "stopped as the action softkey would";
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(track->segments()[0]->length(), TimeTicks::fromFrames(kFrames, 44100));
    ASSERT_EQ(asked.size(), 1u) << "the take is an unsaved change";
}

// A removed track's takes stay on disk until the song is saved without them and closed;
// closing without saving deletes nothing, so the saved song keeps all its audio.
TEST_F(SongWindowTest, ARemovedTracksTakesGoOnlyWithASaveAndClose) {
    // Runs the same story twice: closed without saving, the takes of the removed track must
    // survive; saved and then closed, they must be gone.
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "removed, saved, closed" : "removed, closed unsaved");
        // The project of the first round would otherwise be opened again in the second, with its
        // tracks already in it.
        std::filesystem::remove(project());
        open(scriptedSettings());
        std::vector<std::filesystem::path> takes;
        for (int t = 0; t < 2; ++t) {
            Track* track = window->song().addTrack();
            for (int s = 0; s < 2; ++s) {
                // Takes are listed track by track: 0 and 1 belong to the first track, 2 and 3 to
                // the second. The checks after closing rely on this order.
                takes.push_back(window->song().takes().makeTakePath());
                ASSERT_TRUE(takefile::write16(takes.back(), 44100, ramp(100)));
                auto segment = std::make_unique<Segment>(TimeTicks(96000 * s));
                segment->setFile(takes.back());
                track->addSegment(std::move(segment));
            }
        }
        // Saves with both tracks present, so that the project on disk names all four takes when
        // the first track is removed.
        press(SongWindow::kSaveSong);
        EXPECT_EQ(window->title(), "demo.zelproj - Korvalt");
        window->trackView().onTap(50, 12 + 5);
        answers = {MessageBoxAnswer::Ok};
        QTest::keyClick(window->window(), Qt::Key_Delete);
        ASSERT_EQ(window->song().tracks().size(), 1u);
        EXPECT_EQ(window->title(), "*demo.zelproj - Korvalt") << "the title follows the edit";
        // Right after the edit all four files must still be there, since the removal has not been
        // saved and the project on disk still refers to them.
        for (const auto& take : takes) {
            EXPECT_TRUE(std::filesystem::exists(take)) << "no edit deletes a file";
        }
        if (save) {
            press(SongWindow::kSaveSong);
        } else {
            // Yes closes without saving. In the other round nothing is unsaved, so no answer is
            // needed.
            answers = {MessageBoxAnswer::Yes};
        }
        ASSERT_TRUE(window->canClose(0));
        // The files are looked at only after the window is gone, because that is when takes no
        // longer used are deleted.
        window.reset();
        EXPECT_TRUE(std::filesystem::exists(takes[2]));
        EXPECT_TRUE(std::filesystem::exists(takes[3]));
        // Takes 0 and 1 were on the removed track, so they exist exactly when the removal was not
        // saved.
        EXPECT_EQ(std::filesystem::exists(takes[0]), !save);
        EXPECT_EQ(std::filesystem::exists(takes[1]), !save);
        Song saved(project());
        EXPECT_EQ(saved.tracks().size(), save ? 1u : 2u);
        // Whichever way it was closed, each segment that the project on disk still names must find
        // its take.
        for (const auto& track : saved.tracks()) {
            for (const auto& segment : track->segments()) {
                EXPECT_TRUE(segment->hasAudio()) << "the saved song has all its audio";
            }
        }
        // The next round starts with an empty list of boxes again.
        asked.clear();
    }
}

TEST_F(SongWindowTest, AFailedSaveSaysWhyAndKeepsTheChanges) {
    open(scriptedSettings());
    window->song().addTrack();
    std::filesystem::create_directory(dir / "demo.zelproj"); // a folder where the file goes
    press(SongWindow::kSaveSong);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith("The song could not be saved"))
        << asked[0].text.toStdString();
    // A failed save must not count as one: the song stays modified and the title keeps its
    // asterisk.
    EXPECT_TRUE(window->song().isModified());
    EXPECT_TRUE(window->title().startsWith("*"));
    std::filesystem::remove(dir / "demo.zelproj");
    press(SongWindow::kSaveSong);
    // Still the one box from the failure: the save that works adds none.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(window->song().isModified());
    EXPECT_EQ(window->title(), "demo.zelproj - Korvalt");
}

// A project file that is there but cannot be read whole opens with what was read and says
// why and where; Save asks before it replaces the file, so that the rest is not lost unasked.
TEST_F(SongWindowTest, AProjectReadInPartOpensWithWhatWasReadAndSaveAsksFirst) {
    // The text breaks off being valid on its third line, where a second < stands inside the tag of
    // the lost track. It is the 20th character there, which is the column the message gives. The
    // song's attributes and the first track come before it and can be read.
    const std::string text =
        "<zelProject beatsPerMinute=\"100\" beatsPerMeasure=\"3\" beatNoteType=\"4\">\n"
        "<tracks><track name=\"kept\"/>\n<track name=\"lost\" <oops/></tracks></zelProject>";
    takefile::writeAll(project(), text);
    open(scriptedSettings());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(),
              "The song file demo.zelproj could not be read completely: not well-formed (invalid "
              "token) at line 3, column 20.\n\nThe song shows what could be read. Saving it "
              "would replace the file and lose the rest, so Save song asks first.");
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Warning);
    ASSERT_EQ(window->song().tracks().size(), 1u);
    // The file's 100 beats a minute came before the error, so they have to be kept.
    EXPECT_EQ(window->song().tempo(), 100);

    answers.push_back(MessageBoxAnswer::No);
    press(SongWindow::kSaveSong);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].text.contains("Save anyway?")) << asked[1].text.toStdString();
    EXPECT_EQ(asked[1].buttons, MessageBoxButtons::SaveAsYesNo);
    // No has to leave the file byte for byte as it was, including the part that could not be read.
    EXPECT_EQ(takefile::readAll(project()), text) << "not written over";

    answers.push_back(MessageBoxAnswer::Yes);
    press(SongWindow::kSaveSong);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_NE(takefile::readAll(project()), text);
    // Loading the new file gives a plain successful read, so what was written is a complete
    // project.
    EXPECT_EQ(Song(project()).loadResult().outcome, ProjectLoad::Outcome::Read);
    window->song().addTrack();
    press(SongWindow::kSaveSong);
    // Replacing the file once was agreed to, and since then it holds all of the song. Further
    // saves go through without a question.
    EXPECT_EQ(asked.size(), 3u) << "the file is the song's own now";
}

// A project file that cannot be opened at all (a folder in its place) opens as an empty song
// that says why; one that does not exist is a new song, without a word.
TEST_F(SongWindowTest, AProjectThatCannotBeOpenedSaysWhyAndAMissingOneIsNew) {
    open(scriptedSettings());
    EXPECT_TRUE(asked.empty());
    // The first window is closed before a directory is made at the path it was using.
    window.reset();
    std::filesystem::create_directory(project());
    open(scriptedSettings());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(
        asked[0].text.startsWith("The song file demo.zelproj could not be read: Is a directory."))
        << asked[0].text.toStdString();
}

// A take that is there but cannot be read is silent, and the window says which and why.
TEST_F(SongWindowTest, ATakeThatCannotBeReadIsToldOnce) {
    std::filesystem::create_directories(dir / "demo.Audio");
    // A FIFO exists and can be named in a project, but opening one to read normally waits until
    // something opens it to write. A window that opened it like a regular file would hang here
    // instead of failing.
    ASSERT_EQ(::mkfifo((dir / "demo.Audio" / "zel0001.wav").c_str(), 0644), 0);
    takefile::writeAll(project(),
                       "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" "
                       "beatNoteType=\"4\"><tracks><track name=\"a\"><segment "
                       "waveFile=\"zel0001.wav\" position=\"0\"/></track></tracks></zelProject>");
    open(scriptedSettings());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(),
              "A take of the song cannot be read: not a regular file (a FIFO) (opening " +
                  (dir / "demo.Audio" / "zel0001.wav").native() + ").\n\nIt stays silent.");
    press(kActionSoftkey);
    // Playing and stopping reads the song again, and the unreadable take must not bring up another
    // box.
    press(kActionSoftkey);
    EXPECT_EQ(asked.size(), 1u) << "told once";
}

TEST_F(SongWindowTest, SilentDevicesAreToldOnce) {
    Settings s;
    // Devices built from a format alone have nothing behind them that could play or record.
    s.input = std::make_unique<InputDevice>(WaveFormat::pcm(1, 44100, 16));
    s.output = std::make_unique<OutputDevice>(WaveFormat::pcm(1, 44100, 16));
    open(std::move(s));
    // Three presses start, stop and start again, so Play is tried twice and one message must do
    // for both.
    press(kActionSoftkey);
    press(kActionSoftkey);
    press(kActionSoftkey);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("no audio output device")) << asked[0].text.toStdString();
}

// Devices left for later open before the first Play, Record or import needs them, once, and
// with no word of silent devices.
TEST_F(SongWindowTest, DevicesLeftForLaterOpenWhenFirstNeeded) {
    // Recording last: its take would be recovered by the next window.
    for (const int action : {0, 2, 1}) {
        SCOPED_TRACE(action);
        // The window opens with silent devices first, so that the later opening has something
        // visible to replace.
        Settings silent;
        silent.input = std::make_unique<InputDevice>(WaveFormat::pcm(1, 44100, 16));
        silent.output = std::make_unique<OutputDevice>(WaveFormat::pcm(1, 44100, 16));
        open(std::move(silent));
        int made = 0;
        // The function given here is called only when the devices are needed, and it returns the
        // settings that replace the silent ones. Counting its calls shows that it runs once. It
        // refers to `made` in this round, so the window is destroyed before the round ends.
        window->openDevicesLater([&] {
            ++made;
            return scriptedSettings();
        });
        EXPECT_TRUE(window->devicesPending());
        EXPECT_FALSE(window->settings().output->isOpen());
        if (action == 0) {
            press(kActionSoftkey); // Play
            EXPECT_TRUE(window->isPlaying());
        } else if (action == 1) {
            window->song().addTrack();
            window->trackView().onTap(50, 12 + 5);
            press(SongWindow::kStartRecording);
            EXPECT_TRUE(window->isRecording());
        } else {
            window->openPendingDevices(); // as the device list's arrival does
        }
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(window->devicesPending());
        EXPECT_TRUE(window->settings().output->isOpen());
        EXPECT_TRUE(window->settings().input->isOpen());
        window->openPendingDevices();
        // Asking again after the devices are open must do nothing, since opening them a second
        // time would replace devices in use.
        EXPECT_EQ(made, 1) << "opened once";
        // The text after << is evaluated only when the check fails, so asked[0] is not read while
        // the list is empty.
        EXPECT_TRUE(asked.empty()) << asked[0].text.toStdString();
        if (window->isPlaying()) {
            // Play and Record leave the transport running, and it is stopped before the window is
            // destroyed.
            window->transport().stop();
        }
        window.reset();
    }
}

// A device that stops mid-run: the window says which and why, the take keeps what was
// captured, and Play (or Record) opens the devices anew from the stored settings.
TEST_F(SongWindowTest, ADeviceFailureSaysWhatStoppedKeepsTheTakeAndPlayReopens) {
    TempDir config;
    // Supplies the settings dialog over the same scripted driver, so devices that are opened again
    // show up in the driver's count.
    auto maker = [&]() {
        return std::make_unique<SettingsDialog>(DeviceFormatList(driver), config.path());
    };
    open(scriptedSettings(), maker);
    Track* track = window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    press(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    completeInput(std::vector<uint8_t>(2 * kFrames, 5));
    completeOutput();
    // The input fails with 1000 bytes of an unfinished buffer in hand, which are 500 frames. They
    // belong to the take too.
    inputStream()->fail("Unanticipated host error.", std::vector<uint8_t>(1000, 6));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(window->actionSoftkey()->text(), "Play");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The input device stopped: Unanticipated host error. Press Play "
                             "to try again.");
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Warning);
    ASSERT_EQ(track->segments().size(), 1u);
    // One full buffer and the 500 frames delivered with the failure: 8192 + 500 = 8692.
    EXPECT_EQ(track->segments()[0]->length(), TimeTicks::fromFrames(kFrames + 500, 44100));

    // The driver numbers its streams by the order of opening and keeps counting when they close. A
    // stream that was closed reads as null, and opened - 1 is the last one of the old pair.
    const size_t opened = driver.openCount();
    press(kActionSoftkey);
    EXPECT_EQ(driver.openCount(), opened + 2) << "both devices opened anew";
    EXPECT_EQ(driver.stream(opened - 1), nullptr) << "the failed ones closed";
    ASSERT_TRUE(window->isPlaying());
    // Completing a buffer shows that the new output is in use and that playing goes on.
    completeOutput();
    EXPECT_TRUE(window->isPlaying());

    // The output goes away while playing.
    outputStream()->fail("Device unavailable");
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(window->isPlaying());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "The output device stopped: Device unavailable. Press Play to try "
                             "again.");
    // Record opens them anew too.
    press(SongWindow::kStartRecording);
    // Two devices for the Play above and two more for this Record make four.
    EXPECT_EQ(driver.openCount(), opened + 4);
    EXPECT_TRUE(window->isRecording());
    // Opening again after a failure is silent; the two boxes are those of the two failures.
    EXPECT_EQ(asked.size(), 2u);
}

// No input device: Record says so every time and makes nothing, no take file, no segment.
TEST_F(SongWindowTest, RecordWithoutAnInputDeviceSaysSoEveryTimeAndMakesNothing) {
    Settings s = scriptedSettings();
    // Only the input is replaced by a silent one. The output still works, so it must be the
    // missing input that stops the recording.
    s.input = std::make_unique<InputDevice>(WaveFormat::pcm(1, 44100, 16));
    open(std::move(s));
    Track* track = window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The second attempt uses the menu command, the others the R key; both ways have to give
        // the message.
        if (i == 1) {
            press(SongWindow::kStartRecording);
        } else {
            QTest::keyClick(window->window(), Qt::Key_R);
        }
        EXPECT_FALSE(window->isRecording());
        EXPECT_FALSE(window->isPlaying());
        // One more box for each attempt, unlike silent playback, which is told only once: a
        // refused recording must not go unnoticed.
        ASSERT_EQ(asked.size(), static_cast<size_t>(i + 1));
        EXPECT_TRUE(asked[i].text.contains("no audio input device")) << asked[i].text.toStdString();
    }
    EXPECT_TRUE(track->segments().empty());
    EXPECT_TRUE(std::filesystem::is_empty(window->song().audioFolder())) << "no take file";
    // The recording journal lies beside the project, and one left behind would make the next
    // opening look for a take to recover.
    EXPECT_FALSE(std::filesystem::exists(RecordingJournal::pathFor(project())));
    EXPECT_TRUE(enabled(SongWindow::kStartRecording));
}

// A song whose project names takes that are missing or refused says which, once, when it
// opens; its segments stay, marked, and the project file is not touched unless saved.
TEST_F(SongWindowTest, OpeningASongWithMissingTakesSaysWhichOnceAndWritesNothing) {
    const std::vector<std::string> takes = {"zel0001.wav", "zel0002.wav", "zel0003.wav",
                                            "zel0004.wav"};
    {
        // The song lives only inside this block, so that the project is saved and let go before
        // the window opens it.
        Song song(project());
        for (int t = 0; t < 2; ++t) {
            Track* track = song.addTrack();
            for (int i = 0; i < 2; ++i) {
                // Track t gets takes 2t and 2t + 1, at 1 s and 3 s: the second track, for example,
                // has zel0003.wav and zel0004.wav.
                const auto file = song.audioFolder() / takes[static_cast<size_t>(2 * t + i)];
                ASSERT_TRUE(takefile::write16(file, 44100, ramp(4410)));
                auto segment = std::make_unique<Segment>(TimeTicks((1 + 2 * i) * kSecond));
                segment->setFile(file);
                track->addSegment(std::move(segment));
            }
        }
        // The second take plays twice.
        auto again = std::make_unique<Segment>(TimeTicks(6 * kSecond));
        again->setFile(song.audioFolder() / takes[1]);
        song.tracks()[1]->addSegment(std::move(again));
        ASSERT_TRUE(song.save());
    }
    const fs::path audio = Song::audioFolderFor(project());
    fs::remove(audio / takes[1]);
    fs::remove(audio / takes[3]);
    // This file exists but is not a WAVE file, and it has to be listed together with the two that
    // are gone.
    takefile::writeAll(audio / takes[2], "RIFF, but not a take"); // refused
    const std::string before = takefile::readAll(project());
    // The time of writing is remembered besides the content, because writing the same bytes again
    // would leave the content equal.
    const auto writtenBefore = fs::last_write_time(project());

    open(scriptedSettings());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "3 takes of this song are missing: zel0002.wav, zel0003.wav, "
                             "zel0004.wav.\n\nTheir segments stay on their tracks, silent and "
                             "marked. The song file is not changed unless you save it.");
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Warning);
    // Missing takes are not an edit, so the title shows no change and closing asks nothing.
    EXPECT_FALSE(window->song().isModified());
    ASSERT_EQ(window->song().tracks().size(), 2u);
    EXPECT_EQ(window->song().tracks()[0]->segments().size(), 2u);
    EXPECT_EQ(window->song().tracks()[1]->segments().size(), 3u);
    EXPECT_TRUE(window->song().tracks()[0]->segments()[0]->hasAudio());
    EXPECT_FALSE(window->song().tracks()[0]->segments()[1]->hasAudio());

    // Playing and stopping says nothing more; closing asks nothing and writes nothing.
    press(kActionSoftkey);
    completeOutput();
    press(kActionSoftkey);
    EXPECT_EQ(asked.size(), 1u);
    shootWindow("song-window-missing-takes.png");
    EXPECT_TRUE(window->canClose(1));
    EXPECT_EQ(asked.size(), 1u);
    window.reset();
    EXPECT_EQ(takefile::readAll(project()), before);
    EXPECT_EQ(fs::last_write_time(project()), writtenBefore);
    EXPECT_TRUE(fs::exists(audio / takes[2])) << "a refused file is not deleted";

    // One missing take: said in the singular.
    fs::remove(audio / takes[2]);
    ASSERT_TRUE(takefile::write16(audio / takes[1], 44100, ramp(10)));
    ASSERT_TRUE(takefile::write16(audio / takes[3], 44100, ramp(10)));
    asked.clear();
    open(scriptedSettings());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith("1 take of this song is missing: zel0003.wav.\n"))
        << asked[0].text.toStdString();
}

// Goes through a short session by keys alone and checks the effect of each one. The track is
// selected first because R records onto it and Delete removes it.
TEST_F(SongWindowTest, KeysPlaySaveRecordAndRemove) {
    open(scriptedSettings());
    window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_TRUE(window->isPlaying());
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_FALSE(window->isPlaying());
    QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window->song().isModified());
    QTest::keyClick(window->window(), Qt::Key_R);
    EXPECT_TRUE(window->isRecording());
    // Space ends a recording just as it ends playing.
    QTest::keyClick(window->window(), Qt::Key_Space);
    EXPECT_FALSE(window->isRecording());
    // Delete on a track asks first, so the answer has to be waiting before the key is sent.
    answers = {MessageBoxAnswer::Ok};
    QTest::keyClick(window->window(), Qt::Key_Delete);
    EXPECT_TRUE(window->song().tracks().empty());
}

// Cancelling the settings must leave the devices and buffers alone, while accepting replaces them
// all even if nothing was changed. The driver's count of opened streams shows which devices were
// opened and closed on the way.
TEST_F(SongWindowTest, SettingsReplaceDevicesAndBuffersOnOkOnly) {
    TempDir config;
    int made = 0;
    auto maker = [&]() {
        ++made;
        return std::make_unique<SettingsDialog>(DeviceFormatList(driver), config.path());
    };
    open(scriptedSettings(), maker);
    // Noted before the dialog opens, to be compared after it was cancelled.
    const AudioBuffer* before[4] = {window->inputBuffer(0), window->inputBuffer(1),
                                    window->outputBuffer(0), window->outputBuffer(1)};
    const InputDevice* inputBefore = window->settings().input.get();
    const size_t opened = driver.openCount();

    // Cancelled: devices and buffers stay.
    QTimer::singleShot(0, [] { Screen::instance().runningDialog()->actionSoftkey()->click(); });
    press(SongWindow::kSettings);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window->settings().input.get(), inputBefore);
    EXPECT_EQ(window->inputBuffer(0), before[0]);
    // Only the input the dialog showed the level of, closed again with it.
    EXPECT_EQ(driver.openCount(), opened + 1);
    EXPECT_EQ(driver.stream(opened), nullptr);

    // Accepted, with nothing changed: both devices and all four buffers are new.
    QTimer::singleShot(0, [] { Screen::instance().runningDialog()->titleButton()->click(); });
    press(SongWindow::kSettings);
    EXPECT_EQ(made, 2);
    // The dialog's level input, closed again, then both new devices.
    EXPECT_EQ(driver.openCount(), opened + 4);
    EXPECT_EQ(driver.stream(opened + 1), nullptr);
    EXPECT_EQ(driver.stream(opened - 1), nullptr) << "the old output was closed";
    EXPECT_EQ(driver.stream(opened - 2), nullptr) << "the old input was closed";
    for (const AudioBuffer* b : {window->inputBuffer(0), window->inputBuffer(1),
                                 window->outputBuffer(0), window->outputBuffer(1)}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->frames(), kFrames);
    }
    // The new devices play.
    press(kActionSoftkey);
    completeOutput();
    // The rate is read from the new buffer, since the accepted dialog decides the format and it
    // need not be 44100.
    const auto rate = static_cast<uint32_t>(window->outputBuffer(0)->sampleRate());
    EXPECT_EQ(window->trackView().playPosition(), TimeTicks::fromFrames(kFrames, rate));
}

// Saves pictures of the window in typical states for someone to look at; the test itself checks
// only that each picture could be written.
TEST_F(SongWindowTest, PicturesOfTheSongWindow) {
    const std::filesystem::path screens = screensFolder();
    auto shoot = [&](const char* name) {
        window->trackView().invalidate();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        ASSERT_TRUE(image.save(QString::fromStdString((screens / name).string())));
    };
    open(scriptedSettings());
    shoot("song-window-empty.png");
    trackWithRamp(TimeTicks(kSecond), 3 * 44100);
    shoot("song-window-one-track.png");
    for (int i = 0; i < 3; ++i) {
        Track* t = window->song().addTrack();
        // One segment on each of the three new tracks, at 2 s, 5 s and 8 s, all playing the take
        // written for the first track.
        auto segment = std::make_unique<Segment>(TimeTicks((2 + 3 * i) * kSecond));
        segment->setFile(window->song().audioFolder() / "ramp.wav");
        t->addSegment(std::move(segment));
    }
    // Lanes are stacked below the 12 units of the strip, so two lane heights further down is the
    // third.
    window->trackView().onTap(50, 12 + 2 * window->trackView().laneHeight() + 5); // third
    window->song().tracks()[1]->toggleMuted();
    window->trackView().advancePosition(TimeTicks(7 * kSecond));
    shoot("song-window-four-tracks.png");
    window->song().tracks()[2]->toggleSolo(); // heard alone: its S looks pressed
    shoot("song-window-solo.png");
    window->song().tracks()[2]->toggleSolo();
}

// Zoom steps multiply or divide the time shown by the square root of 2, so two steps are a factor
// of 2: 16 s becomes about 11.3 s and then 8 s. The position's place on screen must hold through
// all of them.
TEST_F(SongWindowTest, ZoomKeysAndMenuZoomAroundThePlayPosition) {
    open(scriptedSettings());
    TrackView& view = window->trackView();
    view.onTap(timeX(view, 3, 8), 5); // the play position at 6 s
    ASSERT_EQ(view.playPosition().count(), 6 * kSecond);
    const int64_t x = view.axis().xOf(view.playPosition());
    for (int id : {SongWindow::kZoomIn, SongWindow::kZoomOut, SongWindow::kZoomToSong}) {
        EXPECT_TRUE(enabled(id));
    }
    // On many keyboards plus is typed with Shift and on the keypad without it; both have to zoom
    // in.
    QTest::keyClick(window->window(), Qt::Key_Plus, Qt::ShiftModifier);
    // One step gives no whole number of ticks, so one tick either way is allowed. After two steps
    // the span is checked exactly.
    EXPECT_NEAR(static_cast<double>(view.viewSpan().count()), 16 * kSecond / std::sqrt(2.0), 1);
    EXPECT_NEAR(static_cast<double>(view.axis().xOf(view.playPosition())), x, 1)
        << "the play position stays where it was on screen";
    QTest::keyClick(window->window(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(view.viewSpan().count(), 8 * kSecond);
    QTest::keyClick(window->window(), Qt::Key_Minus);
    press(SongWindow::kZoomOut);
    // The steps out undo the steps in without any remainder, so zooming back and forth does not
    // slowly change the span.
    EXPECT_EQ(view.viewSpan().count(), 16 * kSecond);
    press(SongWindow::kZoomIn);
    press(SongWindow::kZoomIn);
    EXPECT_EQ(view.viewSpan().count(), 8 * kSecond);
    EXPECT_NEAR(static_cast<double>(view.axis().xOf(view.playPosition())), x, 1);

    // "Zoom to song": from 0 to just past the last take's end.
    Track* track = trackWithRamp(TimeTicks(0), 44100);
    // A second segment on the same 1 s take ends at 61 s. The view's end has to lie beyond it, but
    // by no more than 4 s.
    auto late = std::make_unique<Segment>(TimeTicks(60 * kSecond));
    late->setFile(window->song().audioFolder() / "ramp.wav");
    track->addSegment(std::move(late));
    press(SongWindow::kZoomToSong);
    EXPECT_EQ(view.viewStart().count(), 0);
    EXPECT_GE(view.viewEnd().count(), 61 * kSecond);
    EXPECT_LE(view.viewEnd().count(), 65 * kSecond);
}

TEST_F(SongWindowTest, NoKeyActsWhileATextFieldHasTheFocus) {
    open(scriptedSettings());
    // The window has to be on the screen for the edit to be given the keyboard focus.
    Screen::instance().push(window.get());
    window->song().addTrack();
    window->trackView().onTap(50, 12 + 5);
    QLineEdit* volume = window->trackPanel().volumeEdit();
    volume->setFocus();
    // Everything below depends on this: with the focus elsewhere, the keys would act on the window
    // as usual.
    ASSERT_EQ(window->window()->focusWidget(), volume);
    // Keys the edit takes never reach the window; those it leaves (Ctrl+S, say) the window
    // leaves too.
    for (const Qt::Key key : {Qt::Key_R, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Space}) {
        QTest::keyClick(volume, key);
    }
    QTest::keyClick(volume, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(window->song().isModified()) << "not saved";
    EXPECT_FALSE(window->isRecording());
    EXPECT_FALSE(window->isPlaying());
    // Plus and minus belong to the text here, so the span is still the 16 s the window opened
    // with.
    EXPECT_EQ(window->trackView().viewSpan().count(), 16 * kSecond);
    // In a text field Delete removes characters; it must neither remove the selected track nor ask
    // about it.
    QTest::keyClick(volume, Qt::Key_Delete);
    EXPECT_EQ(window->song().tracks().size(), 1u);
    EXPECT_TRUE(asked.empty()) << "not even asked";

    // Back on the view, the keys act again.
    window->trackView().window()->setFocus();
    QTest::keyClick(window->trackView().window(), Qt::Key_Plus);
    EXPECT_LT(window->trackView().viewSpan().count(), 16 * kSecond);
    // The screen is one shared object that outlives the test, so the window is taken off it before
    // the fixture destroys the window.
    Screen::instance().pop(window.get());
}

// Enlarges the screen to 1400 by 900 with a song of five tracks. The view has to take all of the
// new width, show more time at the same scale and let its lanes grow; then pictures are saved at
// several zooms and on a small screen with many tracks.
TEST_F(SongWindowTest, AtFourteenHundredByNineHundredTheLanesFillTheWidth) {
    const std::filesystem::path screens = screensFolder();
    // The screen is shared with the other tests, so its size is noted here and put back at the
    // end.
    const QSize before = Screen::instance().size();
    open(scriptedSettings());
    Screen::instance().push(window.get());
    Song& song = window->song();
    const auto take = song.audioFolder() / "ramp.wav";
    ASSERT_TRUE(takefile::write16(take, 44100, ramp(4 * 44100)));
    const char16_t* names[] = {u"Drums", u"Bass", u"Guitar", u"Lead vocal", u"Keys"};
    for (int i = 0; i < 5; ++i) {
        Track* t = song.addTrack();
        t->setName(names[i]);
        // Each track gets three segments, shifted from track to track: the first has them at 1, 9
        // and 60 s, the fifth at 9, 21 and 64 s. The ones near 60 s give the later pictures
        // something to scroll to.
        for (int at : {1 + 2 * i, 9 + 3 * i, 60 + i}) {
            auto segment = std::make_unique<Segment>(TimeTicks(at * kSecond));
            segment->setFile(take);
            t->addSegment(std::move(segment));
        }
    }
    TrackView& view = window->trackView();
    view.onTap(50, 12 + 5 + view.laneHeight()); // the bass
    song.tracks()[2]->toggleMuted();
    view.advancePosition(TimeTicks(7 * kSecond));
    // Drawn once, the view asks for the peaks of the takes it shows; the picture waits for
    // them, so that it shows the waveforms whatever the peak worker's pace.
    auto shoot = [&](const char* name) {
        QCoreApplication::processEvents();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        // A limit of 20 s makes a stuck peak worker fail the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (window->transport().peaks().waiting() > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            // Events are handled between the looks at the queue, so that work which finishes by
            // way of the event loop can get through.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(window->transport().peaks().waiting(), 0u);
        QCoreApplication::processEvents();
        // The second drawing is the one that is saved: the first only made the view ask for its
        // peaks.
        window->window()->render(&image);
        ASSERT_TRUE(image.save(QString::fromStdString((screens / name).string())));
    };

    // Shown and painted first at the screen's own size, as a user sees it before making the
    // window larger: eight measures across.
    window->window()->show();
    QCoreApplication::processEvents();
    {
        // This picture is thrown away; drawing it matters because a view that has already been
        // painted at the small size must still adapt to the large one.
        QImage first(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&first);
    }
    ASSERT_LT(view.window()->width(), 1400);
    EXPECT_EQ(view.viewSpan().count(), 16 * kSecond) << "eight measures across at first";
    // The scale before resizing. It is compared afterwards, because a view that kept its 16 s
    // would only stretch them over the new width.
    const double pixelsPerSecond =
        static_cast<double>(view.axis().width()) * kSecond / view.viewSpan().count();

    Screen::instance().resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->client()->width(), 1400);
    EXPECT_EQ(view.window()->width(), 1400) << "the view takes the new width";
    EXPECT_EQ(window->trackPanel().window()->width(), 1400);
    // QRect::bottom() is the last row inside the rectangle, so a control that ends at the lower
    // edge has its bottom at the height less one. Heights come from dialog units, which accounts
    // for the rounding allowed.
    EXPECT_NEAR(window->infoBar().window()->geometry().bottom(), window->client()->height() - 1,
                unitsToPixelsY(1))
        << "the info bar stays at the bottom, within a dialog unit";
    EXPECT_EQ(view.clientHeightUnits(), window->clientHeightUnits() -
                                            window->trackPanel().clientHeightUnits() -
                                            window->infoBar().clientHeightUnits());
    // The pixels per second stay: the wider window shows more measures, not the same eight
    // stretched.
    EXPECT_NEAR(static_cast<double>(view.axis().width()) * kSecond / view.viewSpan().count(),
                pixelsPerSecond, pixelsPerSecond * 1e-4);
    EXPECT_GT(view.viewSpan().count(), 16 * kSecond) << "more than eight measures";
    EXPECT_EQ(view.axis().right(), view.window()->width()) << "time reaches the right edge";
    // Five tracks leave room: each lane grows to about 120 pixels.
    EXPECT_EQ(view.laneHeight(), pixelsToUnitsY(TrackLayout::kTallestLanePixels));
    EXPECT_NEAR(unitsToPixelsY(view.laneHeight()), TrackLayout::kTallestLanePixels,
                unitsToPixelsY(1));
    // This canvas keeps a list of the drawing calls instead of pixels, so lines can be counted by
    // their ends.
    RecordingCanvas canvas;
    view.paint(canvas);
    int fullWidthLines = 0;
    for (const auto& line : canvas.only("line")) {
        fullWidthLines += line.rect.left == 0 && line.rect.right == 1400 ? 1 : 0;
    }
    EXPECT_EQ(fullWidthLines, 1 + 5) << "the strip's border and each lane's, across the width";
    shoot("song-window-1400x900.png");

    press(SongWindow::kZoomIn);
    press(SongWindow::kZoomIn);
    press(SongWindow::kZoomIn);
    shoot("song-window-zoomed-in.png");
    press(SongWindow::kZoomToSong);
    shoot("song-window-zoomed-to-song.png");
    for (int i = 0; i < 4; ++i) {
        press(SongWindow::kZoomIn);
    }
    view.scrollTo(TimeTicks(50 * kSecond));
    shoot("song-window-scrolled.png");

    Screen::instance().resize(480, 640);
    QCoreApplication::processEvents();
    // 25 tracks in all, more than fit into the height, so the scroll bar for the lanes has to
    // appear.
    for (int i = 0; i < 20; ++i) {
        song.addTrack();
    }
    view.scrollToLane(2);
    shoot("song-window-many-tracks-480x640.png");
    EXPECT_FALSE(view.laneScrollBar()->isHidden());
    Screen::instance().pop(window.get());
    Screen::instance().resize(before);
}

// The line on screen moves more finely than the transport: its position is the transport's plus
// what the output reports as played, and it turns the page at the right edge. Scrolling by hand
// ends this following, and locating starts it again.
TEST_F(SongWindowTest, ThePlayLineMovesBetweenBuffersAndTheViewPagesForward) {
    open(scriptedSettings());
    window->setFrameInterval(0); // a frame at every event round
    TrackView& view = window->trackView();
    press(kActionSoftkey);
    EXPECT_TRUE(window->title().endsWith("(playing)")) << window->title().toStdString();

    // Between buffers the line moves on with what the output has played, at most to the end
    // of the buffer playing.
    outputStream()->setPlayedFrames(4410);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.linePosition().count(), kSecond / 10);
    EXPECT_EQ(view.playPosition().count(), 0) << "the transport's position moves by buffers";
    // The output claims 5 s here, but the line may go no further than the buffer being played,
    // which ends after 8192 frames, about 0.19 s.
    outputStream()->setPlayedFrames(5 * 44100);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.linePosition(), TimeTicks::fromFrames(kFrames, 44100));

    // Buffer by buffer to 40 s: whenever the line reaches the right edge, a page on.
    std::vector<int64_t> starts;
    // At about 0.19 s a buffer this takes some 216 rounds. After each one the line has to be
    // inside the view, so a page that turned a buffer late would be caught.
    for (int n = 0; view.playPosition() < TimeTicks(40 * kSecond); ++n) {
        completeOutput();
        QCoreApplication::processEvents();
        ASSERT_LE(view.viewStart(), view.linePosition()) << "buffer " << n;
        ASSERT_LT(view.linePosition(), view.viewEnd()) << "buffer " << n;
        // Notes a view start only when it differs from the last, which leaves one entry for each
        // page.
        if (starts.empty() || starts.back() != view.viewStart().count()) {
            starts.push_back(view.viewStart().count());
        }
    }
    // Pages are as long as the view, 16 s, and the next one begins where the last ended; 40 s lies
    // on the third.
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 16 * kSecond, 32 * kSecond}));

    // Scrolled back by hand: the view stays where the user put it.
    QWheelEvent wheel(QPointF(100, 50), QPointF(), QPoint(), QPoint(0, 1200), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.window(), &wheel);
    EXPECT_FALSE(view.isFollowing());
    const TimeTicks handStart = view.viewStart();
    // 100 buffers are about 18.6 s, more than the view shows, so a view that was still following
    // would have turned its page by now.
    for (int i = 0; i < 100; ++i) {
        completeOutput();
    }
    EXPECT_EQ(view.viewStart(), handStart);
    EXPECT_GT(view.playPosition(), view.viewEnd());

    // A locate follows again: a tap in the measure strip, then the line pages on from there.
    view.onTap(view.clientWidthUnits() / 2, 5);
    EXPECT_TRUE(view.isFollowing());
    const TimeTicks located = view.playPosition();
    // Plays on for one whole view's length past the tapped place, so the line must have crossed
    // the right edge at least once.
    while (view.playPosition() < located + view.viewSpan()) {
        completeOutput();
    }
    EXPECT_GT(view.viewStart(), handStart);
    EXPECT_LE(view.viewStart(), view.linePosition());

    // Stopping goes back to 0 and the view with it.
    press(kActionSoftkey);
    EXPECT_EQ(view.viewStart().count(), 0);
    // The note about playing is gone from the title, and there is no asterisk because playing
    // changes nothing in the song.
    EXPECT_EQ(window->title(), "demo.zelproj - Korvalt");
}

// While recording, the view draws a red box on the target lane from the place where recording
// began up to the moving line. After the stop an ordinary segment takes its place.
TEST_F(SongWindowTest, WhileRecordingARedTakeGrowsOnTheTrackAndTheTitleSaysSo) {
    const QSize before = Screen::instance().size();
    open(scriptedSettings());
    window->setFrameInterval(0);
    Screen::instance().push(window.get());
    Screen::instance().resize(1400, 900);
    QCoreApplication::processEvents();
    Song& song = window->song();
    // The first track is there only so that the target is the second lane; a box drawn on the
    // first lane by mistake would then be noticed.
    song.addTrack()->setName(u"Drums");
    Track* vocal = song.addTrack();
    vocal->setName(u"Lead vocal");
    TrackView& view = window->trackView();
    view.onTap(50, 12 + view.laneHeight() + 5); // the vocal
    ASSERT_EQ(view.selectedTrack(), vocal);
    view.onTap(timeX(view, 1, 8), 5); // 2 s
    const TimeTicks p = view.playPosition();
    ASSERT_EQ(p.count(), 2 * kSecond);

    press(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    EXPECT_TRUE(window->title().endsWith("(recording)")) << window->title().toStdString();
    // Twenty buffers are about 3.7 s, so recording from 2 s the line stands near 5.8 s, still on
    // the first page of the view.
    for (int i = 0; i < 20; ++i) {
        completeInput(std::vector<uint8_t>(2 * kFrames, 5));
        completeOutput();
    }
    outputStream()->setPlayedFrames(20 * kFrames + 2205); // 50 ms into the buffer playing
    QCoreApplication::processEvents();
    // Paints the view onto a recording canvas and keeps the rounded boxes in the recording colour.
    // It is called again after the stop, when none may be left.
    auto redBoxes = [&] {
        RecordingCanvas canvas;
        view.paint(canvas);
        std::vector<RecordingCanvas::Call> red;
        for (const auto& c : canvas.only("round")) {
            if (c.colour == TrackView::kRecordingColour) {
                red.push_back(c);
            }
        }
        return red;
    };
    const auto red = redBoxes();
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].rect.left, view.axis().xOf(p)) << "from where recording began";
    // The right edge follows the line, which also counts the 50 ms played of the present buffer,
    // and not the transport's position, which moves by whole buffers.
    EXPECT_EQ(red[0].rect.right, view.axis().xOf(view.linePosition())) << "to the line";
    // The box has to start below the whole first lane, which ends one lane height under the strip.
    EXPECT_GT(red[0].rect.top, unitsToPixelsY(12 + view.laneHeight())) << "on the vocal's lane";
    {
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        EXPECT_TRUE(image.save(
            QString::fromStdString((screensFolder() / "song-window-recording.png").string())));
    }

    press(kActionSoftkey);
    EXPECT_TRUE(redBoxes().empty()) << "the take is a segment now";
    ASSERT_EQ(vocal->segments().size(), 1u);
    EXPECT_FALSE(window->title().contains("recording"));
    Screen::instance().pop(window.get());
    Screen::instance().resize(before);
}

} // namespace

namespace {

// Ctrl+T adds a track at once, with no question, and selects it; an empty song says how.
TEST_F(SongWindowTest, CtrlTAddsATrackAtOnceAndAnEmptySongSaysHow) {
    open(scriptedSettings());
    shootWindow("song-window-empty-hint.png");
    RecordingCanvas empty;
    window->trackView().paint(empty);
    // The canvas lists every text drawn, so it is enough that one of them is the hint.
    bool hinted = false;
    for (const auto& text : empty.only("text")) {
        hinted = hinted || text.text == TrackPainter::kEmptySongHint;
    }
    EXPECT_TRUE(hinted) << "the empty song's hint";
    QTest::keyClick(window->window(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(window->song().tracks().size(), 1u);
    EXPECT_EQ(window->song().tracks()[0]->name(), u"Track 1");
    EXPECT_EQ(window->trackView().selectedTrack(), window->song().tracks()[0].get());
    EXPECT_TRUE(asked.empty()) << "no question";
    QTest::keyClick(window->window(), Qt::Key_T, Qt::ControlModifier);
    // A second Ctrl+T adds another track; the selection left by the first does not get in its way.
    EXPECT_EQ(window->song().tracks().size(), 2u);
}

// F1 shows every command of the menu with its keys and gesture, from the command table.
TEST_F(SongWindowTest, F1ShowsEveryCommandWithItsKeysAndGesture) {
    open(scriptedSettings());
    std::vector<std::array<QString, 3>> rows;
    QString title;
    // F1 does not return until the page is closed, so everything about the page is read from this
    // queued function, which runs in the page's own event loop. The results go into `rows` and
    // `title`, which are checked after the key has returned.
    QTimer::singleShot(0, [&] {
        Dialog* page = Screen::instance().runningDialog();
        title = page->title();
        // If some other dialog came up, no rows are collected and the checks below fail; the
        // button is still clicked, so the test ends in either case.
        if (auto* keys = dynamic_cast<KeysDialog*>(page)) {
            for (int i = 0; i < keys->table()->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = keys->table()->topLevelItem(i);
                // Broken into lines where the column is narrow, the same words.
                EXPECT_EQ(
                    item->text(1).simplified(),
                    KeysDialog::keysAndGesture(keys->rows()[static_cast<size_t>(i)]).simplified());
                EXPECT_TRUE(item->text(1).simplified().startsWith(
                    keys->rows()[static_cast<size_t>(i)].keys.simplified()));
                const auto& r = keys->rows()[static_cast<size_t>(i)];
                EXPECT_EQ(item->text(0), r.command);
                // The strings are copied, since the page and its rows are gone when they are
                // compared.
                rows.push_back({r.command, r.keys, r.gesture});
            }
            QImage image(page->window()->size(), QImage::Format_RGB32);
            page->window()->render(&image);
            image.save(
                QString::fromStdString((screensFolder() / "keys-and-gestures.png").string()));
            keys->table()->scrollToBottom();
            page->window()->render(&image);
            image.save(
                QString::fromStdString((screensFolder() / "keys-and-gestures-end.png").string()));
        }
        page->titleButton()->click();
    });
    QTest::keyClick(window->window(), Qt::Key_F1);
    EXPECT_EQ(title, "Keys and gestures");
    // Finds the first row whose command is exactly the given text, or null if there is none. The
    // pointer leads into `rows`, which is not changed any more from here on.
    auto row = [&rows](const QString& command) -> const std::array<QString, 3>* {
        for (const auto& r : rows) {
            if (r[0] == command) {
                return &r;
            }
        }
        return nullptr;
    };
    for (const QAction* a : window->menu()->actions()) {
        // Separators are no commands, and an item that opens a sub-menu has its commands listed
        // one by one under their own names.
        if (a->isSeparator() || a->menu() != nullptr) {
            continue;
        }
        QString command = a->text();
        // Menu texts end in three dots when a dialog follows; the page lists the commands without
        // them.
        command.remove(QStringLiteral("..."));
        const auto* r = row(command);
        ASSERT_NE(r, nullptr) << command.toStdString();
        // A row can list several keys, separated by a comma and a space, with the menu's own key
        // first: from "+, Shift++, =, Shift+=" this takes "+". An item without a key has an empty
        // text on both sides.
        EXPECT_EQ((*r)[1].section(QStringLiteral(", "), 0, 0),
                  a->shortcut().toString(QKeySequence::NativeText))
            << command.toStdString();
    }
    ASSERT_NE(row("Add track"), nullptr);
    EXPECT_FALSE((*row("Add track"))[2].isEmpty()) << "the lane's menu";
    ASSERT_NE(row("Zoom in"), nullptr);
    EXPECT_EQ((*row("Zoom in"))[1], "+, Shift++, =, Shift+=");
    ASSERT_NE(row("Mute, solo a track"), nullptr) << "what only a gesture does";
    // A row that has no key shows that the page also lists what can be done by touch or mouse
    // alone.
    EXPECT_TRUE((*row("Mute, solo a track"))[1].isEmpty());
    // Every command of the table has its row, the sub-menus' and the pop-ups' too.
    SongCommands table(*window);
    for (const SongCommand& command : table.commands()) {
        const bool inRows =
            std::any_of(rows.begin(), rows.end(), [&](const std::array<QString, 3>& r) {
                // Compares the ends because commands of a sub-menu are listed with its name in
                // front: "Snap: Measure" ends with "Measure".
                return r[0].endsWith(QString(command.text()).remove(QStringLiteral("...")));
            });
        EXPECT_TRUE(inRows) << command.text().toStdString();
    }
    ASSERT_NE(row("Snap: Measure"), nullptr);
    // The gestures beside the keys, each in its row.
    const struct {
        const char* command;
        const char* gesture;
    } gestures[] = {
        {"Set the loop range", "Drag along the measure strip"},
        {"Set a fade", "Drag a fade handle"},
        {"Rename marker", "Hold the marker"},
        {"Remove marker", "Hold the marker"},
        {"Show minutes and seconds", "Tap the position"},
        {"Use this take", "Double tap the alternative"},
        {"Show the alternatives", "Tap the strip below a lane"},
        {"Zoom", "Pinch"},
        {"Scroll", "two fingers, a swipe"},
    };
    // `contains` is used because a row may name more than one gesture, and the table above gives
    // only the part that must be there.
    for (const auto& g : gestures) {
        const auto* r = row(QString::fromUtf8(g.command));
        ASSERT_NE(r, nullptr) << g.command;
        EXPECT_TRUE((*r)[2].contains(QString::fromUtf8(g.gesture))) << g.command;
    }
}

// Every control of the song window tells what it is for when the pointer rests on it; the
// track view tells it for the part under the pointer.
TEST_F(SongWindowTest, EveryControlHasATooltip) {
    open(scriptedSettings());
    window->song().addTrack();
    // With a track selected the panel shows its fields, so they are looked at in the state in
    // which they are used.
    window->trackView().selectTrack(window->song().tracks()[0].get());
    // findChildren goes down through all levels, so a control added anywhere in the window is
    // checked without being listed here.
    for (const QWidget* w : window->window()->findChildren<QWidget*>()) {
        const bool control = qobject_cast<const QAbstractButton*>(w) != nullptr ||
                             qobject_cast<const QLineEdit*>(w) != nullptr ||
                             qobject_cast<const QAbstractSlider*>(w) != nullptr;
        // isHidden() is true only for widgets hidden on purpose. isVisible() would not do, because
        // it is false for each child of a window that is not shown, and then nothing would be
        // checked.
        if (control && !w->isHidden()) {
            EXPECT_FALSE(w->toolTip().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    const TrackView& view = window->trackView();
    const int laneTop = TrackLayout::kHeaderHeight;
    struct Case {
        int x, y; // dialog units
        const char* has;
    };
    // The points go through the parts of the first lane from left to right: mute, solo, the rest
    // of the header and the area for segments. The last one lies in the strip above, at y 5.
    const Case cases[] = {
        {5, laneTop + 5, "Mute"},
        {15, laneTop + 5, "Solo"},
        {40, laneTop + 5, "select the track"},
        {TrackLayout::kTrackHeaderWidth + 20, laneTop + 5, "segment"},
        {TrackLayout::kTrackHeaderWidth + 20, 5, "position"},
    };
    for (const Case& c : cases) {
        // The view is asked in pixels while the cases are in dialog units, so they hold whatever
        // the font or the screen's scale.
        const QString tip = view.toolTipAt(QPoint(unitsToPixelsX(c.x), unitsToPixelsY(c.y)));
        EXPECT_TRUE(tip.contains(QString::fromUtf8(c.has))) << c.has << ": " << tip.toStdString();
    }
}

} // namespace
