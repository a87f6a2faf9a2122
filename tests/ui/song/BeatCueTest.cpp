// Recording with the click off: the info bar counts the count-in down in large figures, then
// flashes on each beat; with the click on, or playing, it shows the tempo and signature.
#include "tests/support/ScreensFolder.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/song/InfoBar.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class BeatCueTest : public SongWindowFixture {
protected:
    void recordWith(bool click, int countInMeasures) {
        Settings s = scriptedSettings(0, false, click);
        s.countInMeasures = countInMeasures;
        open(std::move(s));
        window->window()->resize(360, 720);
        window->window()->show();
        window->onCommand(SongWindow::kStartRecording);
        ASSERT_TRUE(window->isRecording());
    }
    // One buffer each way: 8192 frames, a little over a third of a beat at 120 per minute.
    void buffer() {
        ASSERT_TRUE(inputStream()->complete(std::vector<uint8_t>(2 * SongWindow::kBufferFrames)));
        ASSERT_TRUE(outputStream()->complete());
        QCoreApplication::sendPostedEvents();
        window->showFrame();
    }
    QLabel* cue() const { return window->infoBar().beatCueLabel(); }
    bool flashing() const {
        return cue()->palette().color(QPalette::Window) == QColor(0xd0, 0x20, 0x20);
    }
};

TEST_F(BeatCueTest, ACountInCountsDownThenEachBeatFlashes) {
    recordWith(false, 1); // four beats of 22050 frames before the take
    window->showFrame();
    ASSERT_TRUE(cue()->isVisibleTo(window->window()));
    EXPECT_FALSE(window->infoBar().bpmLabel()->isVisibleTo(window->window()));
    EXPECT_GE(cue()->font().pixelSize(),
              2 * window->infoBar().positionLabel()->fontInfo().pixelSize())
        << "large figures";
    std::vector<std::string> shown = {cue()->text().toStdString()};
    std::vector<bool> flashes;
    for (int i = 0; i < 16; ++i) {
        buffer();
        if (cue()->text().isEmpty()) {
            flashes.push_back(flashing());
        } else if (shown.back() != cue()->text().toStdString()) {
            shown.push_back(cue()->text().toStdString());
        }
        if (i == 3) {
            QImage image(window->window()->size(), QImage::Format_RGB32);
            window->window()->render(&image);
            EXPECT_TRUE(image.save(
                QString::fromStdString((screensFolder() / "song-window-count-in.png").string())));
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"4", "3", "2", "1"}));
    // 8192-frame steps through beats of 22050: on the beat's first quarter now and then.
    ASSERT_GE(flashes.size(), 4u);
    EXPECT_NE(std::count(flashes.begin(), flashes.end(), true), 0);
    EXPECT_NE(std::count(flashes.begin(), flashes.end(), false), 0);

    window->onCommand(kActionSoftkey);
    EXPECT_FALSE(cue()->isVisibleTo(window->window()));
    EXPECT_TRUE(window->infoBar().bpmLabel()->isVisibleTo(window->window()));
}

TEST_F(BeatCueTest, NotShownWithTheClickOn) {
    recordWith(true, 1);
    buffer();
    EXPECT_FALSE(cue()->isVisibleTo(window->window()));
    EXPECT_TRUE(window->infoBar().bpmLabel()->isVisibleTo(window->window()));
}

} // namespace
