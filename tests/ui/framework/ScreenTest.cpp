// The application window: its first size on displays of every kind, which remembered
// positions count, and that a running dialog follows the window when it is resized.
#include "ui/framework/Screen.h"
#include "model/Song.h"
#include "platform/core/DialogUnits.h"
#include "tests/support/TempDir.h"
#include "tests/ui/HostDialog.h"
#include "ui/song/InfoBar.h"
#include "ui/song/TrackPanel.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(Screen, FirstSizeFollowsTheDisplay) {
    const struct {
        QSize available;
        QSize size;
        bool fullScreen;
    } cases[] = {
        {{480, 640}, {480, 640}, false},  // the page exactly
        {{800, 1280}, {480, 640}, false}, // a portrait tablet: still the page
        {{800, 600}, {800, 600}, true},   // at most 800 wide and lower than the page
        {{320, 480}, {320, 480}, true},   // a handheld
        {{1024, 768}, {819, 614}, false}, // 80 % each way is smaller than 1280 × 800
        {{1920, 1040}, {1280, 800}, false}, {{3840, 2160}, {1280, 800}, false},
        {{1600, 900}, {1280, 720}, false}, // 80 % of the height, 1280 across
    };
    for (const auto& c : cases) {
        const Screen::FirstSize first = Screen::firstSize(c.available);
        EXPECT_EQ(first.size, c.size) << c.available.width() << "x" << c.available.height();
        EXPECT_EQ(first.fullScreen, c.fullScreen)
            << c.available.width() << "x" << c.available.height();
    }
}

TEST(Screen, ARememberedPositionCountsOnlyOnAScreen) {
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        QRect window;
        bool onScreen;
    } cases[] = {
        {{100, 100, 1280, 800}, true},    {{2000, 50, 800, 600}, true}, // on the second screen
        {{-1200, 100, 1280, 800}, true},  // mostly left of the first, its right part on it
        {{-1250, 100, 1280, 800}, false}, // 30 pixels on it: too little to grab
        {{3300, 100, 800, 600}, false},   // right of every screen (a screen unplugged)
        {{100, 1070, 800, 600}, false},   // its title below the bottom
        {{100, -500, 800, 600}, false},   // its title above the top
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Screen::liesOnAScreen(c.window, screens), c.onScreen)
            << c.window.x() << "," << c.window.y();
    }
}

TEST(Screen, ARunningDialogsControlsFollowAResize) {
    TempDir folder;
    Song song(folder / "song.zelproj");
    const QSize before = Screen::instance().size();
    {
        HostDialog host; // running: shown in the window
        InfoBar bar(&host, &song);
        TrackPanel panel(&host, host.clientHeightUnits() - bar.clientHeightUnits());
        Screen::instance().resize(1400, 900);
        QCoreApplication::processEvents();
        EXPECT_EQ(host.window()->width(), 1400);
        EXPECT_EQ(host.client()->width(), 1400);
        // The panel's own layout follows its width; its place in the dialog is the dialog's
        // layOut (the song window's, say).
        panel.place(0, 0, host.clientWidthUnits(), 30);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.nameEdit()->width(), unitsToPixelsX(panel.clientWidthUnits() - 32));
    }
    Screen::instance().resize(before);
}

} // namespace
