/*
 * Checks the bar under the song window on a host dialog: where its three labels sit, what they say
 * at the start and how a time in ticks becomes measure and beat. The position is worked out anew
 * at each showPosition(), while tempo and signature text change only with refresh().
 */
#include "ui/song/InfoBar.h"
#include "model/Song.h"
#include "platform/core/DialogUnits.h"
#include "tests/support/TempDir.h"
#include "tests/ui/HostDialog.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class InfoBarTest : public ::testing::Test {
protected:
    // The song's path lies in the folder and the bar gets pointers to song and host, so these are
    // members that outlive the bar each test makes.
    TempDir folder;
    Song song{folder / "song.zelproj"};
    HostDialog host;
};

TEST_F(InfoBarTest, FillsTheBottomOfItsDialog) {
    InfoBar bar(&host, &song);
    const int width = host.clientWidthUnits();
    // The bar spans the dialog's width and takes its lowest 24 units.
    EXPECT_EQ(bar.window()->geometry(), QRect(0, unitsToPixelsY(host.clientHeightUnits() - 24),
                                              unitsToPixelsX(width), unitsToPixelsY(24)));
    const int half = bar.clientWidthUnits() / 2;
    auto place = [](int x, int y, int w, int h) {
        return QRect(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(w), unitsToPixelsY(h));
    };
    EXPECT_EQ(bar.bpmLabel()->geometry(), place(4, 2, half - 8, 8));
    EXPECT_EQ(bar.signatureLabel()->geometry(), place(4, 12, half - 8, 8));
    EXPECT_EQ(bar.positionLabel()->geometry(), place(half, 2, half - 8, 8));
    EXPECT_TRUE(bar.positionLabel()->isVisible());
}

TEST_F(InfoBarTest, StartsWithTheSongsValuesAtPositionZero) {
    // Set before the bar is made, which reads them once; the tempo is left at its default of 120.
    song.setBeatsPerMeasure(3);
    song.setBeatNoteType(8);
    InfoBar bar(&host, &song);
    EXPECT_EQ(bar.bpmLabel()->text(), "BPM: 120");
    EXPECT_EQ(bar.signatureLabel()->text(), "Signature: 3/8");
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 1:1");
}

TEST_F(InfoBarTest, ShowsThePositionAsMeasureAndBeat) {
    InfoBar bar(&host, &song); // 120 beats per minute, 4/4: half a second a beat
    // A beat is 48000 ticks and a measure 192000. Tick 191999 is still in the fourth beat, hence
    // 1:4, and 60 seconds are 120 beats or 30 full measures, hence 31:1.
    const struct {
        int64_t ticks;
        const char* text;
    } cases[] = {
        {0, "Position: 1:1"},
        {2 * 96000, "Position: 2:1"},
        {2 * 96000 + 48000, "Position: 2:2"},
        {2 * 96000 - 1, "Position: 1:4"},
        {60 * 96000, "Position: 31:1"},
    };
    for (const auto& c : cases) {
        bar.showPosition(TimeTicks(c.ticks));
        EXPECT_EQ(bar.positionLabel()->text(), c.text) << c.ticks;
    }
}

TEST_F(InfoBarTest, PositionUsesTheTempoOfNowWhileTheLabelsWaitForRefresh) {
    InfoBar bar(&host, &song);
    song.setTempo(60);
    song.setBeatsPerMeasure(3);
    bar.showPosition(TimeTicks(2 * 96000)); // a beat a second, three to the measure
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 1:3");
    EXPECT_EQ(bar.bpmLabel()->text(), "BPM: 120");
    EXPECT_EQ(bar.signatureLabel()->text(), "Signature: 4/4");

    // Brings the labels up to date and keeps the position last shown.
    bar.refresh();
    EXPECT_EQ(bar.bpmLabel()->text(), "BPM: 60");
    EXPECT_EQ(bar.signatureLabel()->text(), "Signature: 3/4");
    EXPECT_EQ(bar.positionLabel()->text(), "Position: 1:3");
}

} // namespace
