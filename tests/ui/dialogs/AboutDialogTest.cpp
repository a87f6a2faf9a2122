/*
 * Checks the about dialog's text, its layout and the way it ends. The first two tests inspect a
 * dialog that is built but not run; the last runs it modally and closes it from a timer.
 */
#include "ui/dialogs/AboutDialog.h"
#include "platform/core/DialogUnits.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(AboutDialog, ShowsTheVersionAndOurNotices) {
    AboutDialog dialog;
    EXPECT_EQ(dialog.title(), "About Korvalt");
    EXPECT_EQ(dialog.style(), DialogStyle::Ok);
    // The second softkey is blank and disabled, which leaves the title button as the way out.
    EXPECT_FALSE(dialog.actionSoftkey()->isEnabled());
    EXPECT_TRUE(dialog.actionSoftkey()->text().isEmpty());

    const QString text = dialog.aboutText()->text();
    EXPECT_EQ(text, AboutDialog::text());
    // Splitting keeps empty parts, so the blank lines count towards the seven and hold their own
    // indexes.
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Korvalt 0.0.6");
    EXPECT_EQ(lines[1], QString::fromUtf8("Copyright \xc2\xa9 2026 the Korvalt developers"));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(lines[3].contains("NO WARRANTY"));
    EXPECT_TRUE(lines[3].contains("GPL-3.0-or-later"));
    EXPECT_TRUE(lines[4].contains("COPYING"));
    EXPECT_TRUE(lines[4].contains("https://www.gnu.org/licenses/gpl-3.0.html"));
    EXPECT_TRUE(lines[5].isEmpty());
    EXPECT_TRUE(lines[6].contains("README"));
    EXPECT_LT(text.size(), 1024); // as the format buffer held it
}

TEST(AboutDialog, TextWrapsInsideItsMarginsAndFits) {
    AboutDialog dialog;
    const QLabel* label = dialog.aboutText();
    // A margin of 4 units on every side takes 8 from both the width and the height.
    EXPECT_EQ(label->geometry(), QRect(unitsToPixelsX(4), unitsToPixelsY(4),
                                       unitsToPixelsX(dialog.clientWidthUnits() - 8),
                                       unitsToPixelsY(dialog.clientHeightUnits() - 8)));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
}

TEST(AboutDialog, OkEndsIt) {
    AboutDialog dialog;
    EXPECT_TRUE(dialog.canClose(1));
    // Queued before the modal loop starts and fired once it runs; without it runModal would wait
    // for a user.
    QTimer::singleShot(0, [&] { dialog.pressTitleButton(); });
    EXPECT_EQ(dialog.runModal(), 0);
}

} // namespace
