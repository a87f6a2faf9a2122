// The level meter on the screen: what it draws for a reading (through a recording canvas), the
// tap that clears its clip mark, where the info bar puts it, and which meter the song window's
// info bar shows while recording and while playing. Pictures of a moving and of a clipping
// meter go to the screens folder.
#include "ui/framework/LevelMeterView.h"

#include "audio/AudioBuffer.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ScreensFolder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/HostDialog.h"
#include "tests/ui/RecordingCanvas.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/song/InfoBar.h"
#include "ui/song/TrackView.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using platform::Colour;
using platform::ColourTable;
using platform::Rect;
using platform::SystemColour;

// The song window's own buffer length, so that level() yields by default as many frames as one
// buffer of the window.
constexpr uint32_t kFrames = SongWindow::kBufferFrames;

// Captured bytes of a mono 16-bit buffer of `frames` frames, every sample `value`.
std::vector<uint8_t> level(int16_t value, uint32_t frames = kFrames) {
    // Two bytes a sample, low byte first. Going through uint16_t keeps the bit pattern of negative
    // values: -12000 is 0xD120 and is stored as 0x20, 0xD1.
    std::vector<uint8_t> b(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < b.size(); i += 2) {
        b[i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
        b[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
    return b;
}

// Levels are sample magnitudes up to 32768, not decibels. The right channel comes last and
// defaults to 0, so that mono cases can leave it out.
LevelMeter::Reading reading(int32_t channels, int32_t left, int32_t heldLeft, bool clipped,
                            int32_t right = 0, int32_t heldRight = 0) {
    LevelMeter::Reading r;
    r.channels = channels;
    r.level[0] = left;
    r.held[0] = heldLeft;
    r.level[1] = right;
    r.held[1] = heldRight;
    r.clipped = clipped;
    return r;
}

// A meter of 100 × 10 pixels: the frame from 0 to 88, the clip box from 90 to 100; inside the
// frame the bars run from x 1 to 87, with -6 dB at x 78.
TEST(LevelMeterViewTest, DrawsTheBarsTheHeldPeakAndTheClipBox) {
    const Colour face = ColourTable::colour(SystemColour::ButtonFace);
    const Colour window = ColourTable::colour(SystemColour::Window);
    // Rectangles are left, top, right, bottom, with right and bottom just outside the filled part.
    struct Fill {
        Rect rect;
        Colour colour;
    };
    struct Case {
        const char* what;
        LevelMeter::Reading reading;
        // Compared by index, so they must be listed in the order they are painted: channel by
        // channel, green before amber.
        std::vector<Fill> fills;
        std::vector<Rect> lines; // the held peaks
        Colour clipBox;
    };
    // The 86 pixels inside the frame stand for 60 dB, so a bar ends at 1 + 86 × (60 + dB) / 60,
    // rounded down. 3277 is a tenth of 32768, thus -20 dB: 86 × 40 / 60 = 57.3, and the bar ends
    // at 58. The held peak is drawn in the last column it would fill, 57 here and 86 at full
    // scale. A level of 30 is about -60.8 dB and falls below the scale.
    const Case cases[] = {
        {"nothing measured: the empty frame", {}, {}, {}, window},
        {"silence", reading(1, 0, 0, false), {}, {}, window},
        {"-20 dB, held at -20 dB",
         reading(1, 3277, 3277, false),
         {{{1, 1, 58, 9}, LevelMeterView::kSafeColour}},
         {{57, 1, 57, 9}},
         window},
        {"-20 dB, held at full scale and clipped",
         reading(1, 3277, 32768, true),
         {{{1, 1, 58, 9}, LevelMeterView::kSafeColour}},
         {{86, 1, 86, 9}},
         LevelMeterView::kClipColour},
        {"full scale: green to -6 dB, amber above",
         reading(1, 32768, 32768, false),
         {{{1, 1, 78, 9}, LevelMeterView::kSafeColour},
          {{78, 1, 87, 9}, LevelMeterView::kWarnColour}},
         {{86, 1, 86, 9}},
         window},
        {"under the floor of -60 dB: nothing", reading(1, 30, 30, false), {}, {}, window},
        {"stereo: one row a channel",
         reading(2, 3277, 3277, false, 32768, 32768),
         {{{1, 1, 58, 4}, LevelMeterView::kSafeColour},
          {{1, 5, 78, 8}, LevelMeterView::kSafeColour},
          {{78, 5, 87, 8}, LevelMeterView::kWarnColour}},
         {{57, 1, 57, 4}, {86, 5, 86, 8}},
         window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCanvas canvas;
        // paint takes the canvas, the size and the reading, so the drawing can be tested without a
        // widget or a measured buffer.
        LevelMeterView::paint(canvas, 100, 10, c.reading);
        const auto boxes = canvas.only("round");
        // The sizes are asserted before indexing, here and below. They also catch extra drawing:
        // silence must give no fill and no line at all.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].rect, (Rect{0, 0, 88, 10}));
        EXPECT_EQ(boxes[0].colour, face);
        EXPECT_EQ(boxes[1].rect, (Rect{90, 0, 100, 10}));
        EXPECT_EQ(boxes[1].colour, c.clipBox);
        const auto fills = canvas.only("fill");
        ASSERT_EQ(fills.size(), c.fills.size());
        for (size_t i = 0; i < fills.size(); ++i) {
            EXPECT_EQ(fills[i].rect, c.fills[i].rect) << i;
            EXPECT_EQ(fills[i].colour, c.fills[i].colour) << i;
        }
        const auto lines = canvas.only("line");
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rect, c.lines[i]) << i;
        }
    }
}

TEST(LevelMeterViewTest, ATapClearsTheClipMark) {
    HostDialog host;
    LevelMeterView view(host.client());
    view.setGeometry(0, 0, 100, 12);
    view.show();
    LevelMeter meter;
    // Four mono frames of two bytes a sample. Silencing them first leaves the one sample set below
    // as the only loud one, and that is enough to set the clip mark.
    AudioBuffer loud(4, 1, 44100, 2);
    loud.silence();
    loud.data()[0] = 0xFF; // 32767
    loud.data()[1] = 0x7F;
    meter.measure(loud);
    ASSERT_TRUE(meter.clipped());
    view.setMeter(&meter);
    // The point lies on the bars, far left of the clip box at the right end: a tap anywhere on the
    // meter is meant to count.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 6));
    EXPECT_FALSE(meter.clipped());
    EXPECT_EQ(meter.reading().level[0], 32767) << "the level stays";
    view.setMeter(nullptr);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 6)); // no meter: nothing to do
}

TEST(LevelMeterViewTest, PictureOfAStereoMeter) {
    HostDialog host;
    LevelMeterView view(host.client());
    view.setGeometry(0, 0, 160, 16);
    LevelMeter meter;
    AudioBuffer loud(2, 2, 44100, 2); // left at -3 dB, right at -14 dB
    // Interleaved, left sample first: the left channel gets 23000 and -1000, the right one 6500
    // and 0. The larger magnitude of each gives the -3 and -14 dB.
    const int16_t samples[4] = {23000, 6500, -1000, 0};
    for (int i = 0; i < 4; ++i) {
        loud.data()[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) & 0xFF);
        loud.data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    meter.measure(loud);
    view.setMeter(&meter);
    // The picture is for looking at; the test itself just checks that it could be saved.
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view.render(&image);
    EXPECT_TRUE(
        image.save(QString::fromStdString((screensFolder() / "level-meter-stereo.png").string())));
}

// Where the bar is too narrow for the meter beside the position, it goes under the position.
TEST(InfoBarMeterPlace, BesideThePositionOrUnderItWhereTheBarIsNarrow) {
    HostDialog host;
    TempDir folder;
    Song song(folder / "song.zelproj");
    InfoBar bar(&host, &song);
    LevelMeter level;
    bar.showLevel(&level);
    // place() takes dialog units while widgets report pixels, so geometry is converted back before
    // it is compared.
    auto units = [](const QRect& r) {
        return QRect(pixelsToUnitsX(r.x()), pixelsToUnitsY(r.y()), pixelsToUnitsX(r.width()),
                     pixelsToUnitsY(r.height()));
    };
    // Measured with a long position instead of the one on show, so that the meter's place does not
    // depend on where the song stands.
    const int text = pixelsToUnitsX(
        bar.positionLabel()->fontMetrics().horizontalAdvance(QStringLiteral("Position: 9999:99")));
    for (int width : {120, 160, 240, 400}) {
        SCOPED_TRACE(width);
        bar.place(0, 0, width, 24);
        const int half = width / 2;
        const QRect at = units(bar.levelMeter()->geometry());
        // Beside the position the meter needs a gap of 4, at least 24 units of its own and a
        // margin of 8 on the right. That comes to text <= width / 2 - 36, so a bar of 240 has room
        // for a text of up to 84 units and one of 120 for up to 24.
        if (half + text + 4 + 24 <= width - 8) {
            EXPECT_EQ(at.topLeft(), QPoint(half + text + 4, 2)) << "beside";
            // QRect::right() is the last column inside the rectangle, one less than x plus width,
            // hence the + 1.
            EXPECT_EQ(at.right() + 1, width - 8);
        } else {
            EXPECT_EQ(at, QRect(half, 12, half - 8, 8)) << "under";
        }
        // isVisibleTo asks whether the meter would show if the bar's window did, so it works
        // although nothing here puts the bar on screen.
        EXPECT_TRUE(bar.levelMeter()->isVisibleTo(bar.window())) << "placing keeps it shown";
    }
    bar.showLevel(nullptr);
    bar.place(0, 0, 300, 24);
    EXPECT_FALSE(bar.levelMeter()->isVisibleTo(bar.window())) << "placing keeps it hidden";
}

class InfoBarMeterTest : public SongWindowFixture {
protected:
    // Finishes one output buffer, then delivers the events posted for it at once, as no event loop
    // runs here. A failed ASSERT leaves just this helper; the calling test goes on and is reported
    // as failed.
    void completeOutput() {
        ASSERT_TRUE(outputStream()->complete());
        QCoreApplication::sendPostedEvents();
    }
    void completeInput(const std::vector<uint8_t>& captured) {
        ASSERT_TRUE(inputStream()->complete(captured));
        QCoreApplication::sendPostedEvents();
    }
    // A track with a take of a 441 Hz sine at the amplitude.
    void sineTrack(int16_t amplitude, uint32_t frames) {
        std::vector<int16_t> samples(frames);
        // A period of 100 frames gives 44100 / 100 = 441 Hz. Frame 25 of each period falls on the
        // top of the wave, so the peak is exactly the amplitude and tests can compare readings for
        // equality.
        for (uint32_t i = 0; i < frames; ++i) {
            samples[i] =
                static_cast<int16_t>(std::lround(amplitude * std::sin(i * 2 * M_PI / 100)));
        }
        const auto file = window->song().audioFolder() / "sine.wav";
        ASSERT_TRUE(takefile::write16(file, 44100, samples));
        auto segment = std::make_unique<Segment>(TimeTicks(0));
        segment->setFile(file);
        window->song().addTrack()->addSegment(std::move(segment));
    }
    void shoot(QWidget* widget, const char* name) {
        QCoreApplication::processEvents();
        // Marks the track view for drawing anew, so that the picture shows the present state.
        window->trackView().invalidate();
        QImage image(widget->size(), QImage::Format_RGB32);
        widget->render(&image);
        EXPECT_TRUE(image.save(QString::fromStdString((screensFolder() / name).string())));
    }
    // Goes through window, so open() must have been called first.
    LevelMeterView& meter() const { return *window->infoBar().levelMeter(); }
    bool meterShows() const { return meter().isVisibleTo(window->infoBar().window()); }
};

TEST_F(InfoBarMeterTest, TheMeterSitsRightOfThePositionInsideTheBar) {
    open(scriptedSettings());
    InfoBar& bar = window->infoBar();
    EXPECT_FALSE(meterShows()) << "stopped: no meter";
    LevelMeter level;
    bar.showLevel(&level);
    EXPECT_TRUE(meterShows());
    const QLabel* position = bar.positionLabel();
    // The label can be wider than its text, so the end is worked out from the text and not from
    // the label's right edge.
    const int textEnd = position->x() + position->fontMetrics().horizontalAdvance(position->text());
    EXPECT_GT(meter().x(), textEnd);
    EXPECT_EQ(meter().y(), position->y());
    EXPECT_LE(meter().geometry().right(), bar.window()->width());
    EXPECT_GE(meter().width(), unitsToPixelsX(24));
    bar.showLevel(nullptr);
    EXPECT_FALSE(meterShows());
    // The meter passed in is a local of this test, so the view must have let go of its pointer
    // before that goes out of scope.
    EXPECT_EQ(meter().meter(), nullptr);
}

TEST_F(InfoBarMeterTest, TheOutputsMeterWhilePlayingTheInputsWhileRecording) {
    open(scriptedSettings());
    sineTrack(3000, 5 * 44100);
    window->togglePlayback();
    EXPECT_TRUE(meterShows());
    // Compares addresses: the view has to read the transport's own meter, which goes on changing
    // while the song plays.
    EXPECT_EQ(meter().meter(), &window->transport().outputLevel());
    completeOutput();
    window->showFrame();
    EXPECT_EQ(meter().meter()->reading().level[0], 3000) << "what went out";
    window->togglePlayback();
    EXPECT_FALSE(meterShows());
    // Delivers what the stopped playback still had posted, so that it does not arrive in the
    // middle of the recording.
    QCoreApplication::sendPostedEvents();

    window->trackView().onTap(50, 12 + 5); // select the track
    ASSERT_TRUE(window->toggleRecording());
    EXPECT_TRUE(meterShows());
    EXPECT_EQ(meter().meter(), &window->transport().inputLevel());
    // Negative samples count by magnitude, so this must read 12000. The take on the track peaks at
    // 3000, so the two meters cannot be mistaken for each other.
    completeInput(level(-12000));
    completeOutput();
    window->showFrame();
    EXPECT_EQ(meter().meter()->reading().level[0], 12000) << "what came in";
    window->toggleRecording(); // stop
    EXPECT_FALSE(meterShows());
}

TEST_F(InfoBarMeterTest, PicturesOfAMovingAndAClippingMeter) {
    open(scriptedSettings());
    sineTrack(6000, 10 * 44100); // about -15 dB
    window->togglePlayback();
    completeOutput();
    completeOutput();
    window->showFrame();
    shoot(window->infoBar().window(), "info-bar-level.png");
    window->togglePlayback();
    QCoreApplication::sendPostedEvents();

    window->trackView().onTap(50, 12 + 5); // select the track
    ASSERT_TRUE(window->toggleRecording());
    // A full-scale buffer, then a quieter one: the mark must outlast the buffer that set it, which
    // the ASSERT below makes sure of before the pictures are taken.
    completeInput(level(32767));
    completeInput(level(-9000));
    completeOutput();
    window->showFrame();
    ASSERT_TRUE(window->transport().inputLevel().clipped());
    shoot(window->infoBar().window(), "info-bar-level-clipped.png");
    shoot(window->window(), "song-window-recording-clipped.png");

    // The user taps the meter: the mark goes, the recording goes on.
    QTest::mouseClick(&meter(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(window->transport().inputLevel().clipped());
    EXPECT_TRUE(window->isRecording());
    window->toggleRecording();
}

} // namespace
