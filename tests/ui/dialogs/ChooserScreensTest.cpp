// Renders the chooser (empty, and with three songs) and the new song dialog as they appear on
// the screen, to PNG files in the build folder's screens/ for a person to look at.
#include "ui/dialogs/ProjectChooser.h"

#include "tests/support/ScreensFolder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/dialogs/ChooserSupport.h"
#include "ui/dialogs/NewSongDialog.h"
#include "ui/framework/DocumentList.h"
#include "ui/framework/Screen.h"

#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace choosertest;

// Shows the dialog on the screen, lets `prepare` act, saves the screen and closes the dialog.
void saveScreen(
    Dialog& dialog, const std::string& file, const std::function<void()>& prepare = [] {}) {
    const MessageBoxes boxes; // none expected; never a real one in a test
    QImage image;
    QTimer::singleShot(0, [&] {
        prepare();
        image = Screen::instance().grab().toImage();
        dialog.pressTitleButton();
        if (!dialog.hasEnded()) {
            dialog.end(1);
        }
    });
    dialog.runModal();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), Screen::instance().pageSize());
    const fs::path path = screensFolder() / file;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

void expectFontResolved(const QWidget* widget) {
    const QFontInfo font(widget->font());
    EXPECT_FALSE(font.family().isEmpty());
    EXPECT_GT(font.pixelSize(), 0);
}

TEST(ChooserScreens, EmptyChooser) {
    TempDir home;
    ProjectChooser chooser(Settings{}, {}, home / "Documents");
    expectFontResolved(chooser.documentList().window());
    saveScreen(chooser, "chooser-empty.png");
}

TEST(ChooserScreens, ChooserWithThreeSongs) {
    TempDir home;
    const fs::path docs = home / "Documents";
    writeFile(docs / "Songs" / "Morning rehearsal.zelproj", "x", 60);
    writeFile(docs / "Songs" / "Demo.zelproj", "x", 60 * 26);
    writeFile(docs / "Band" / "Live at the Corner Bar" / "Encore with a rather long name.zelproj",
              "x", 60 * 24 * 9);
    ProjectChooser chooser(Settings{}, {}, docs);
    ASSERT_EQ(chooser.documentList().paths().size(), 3u);
    expectFontResolved(chooser.documentList().window());
    saveScreen(chooser, "chooser-three-songs.png");
}

TEST(ChooserScreens, NewSongDialog) {
    TempDir home;
    const fs::path docs = home / "Documents";
    fs::create_directories(docs / "Band" / "Live");
    fs::create_directories(docs / "Band" / "Studio");
    fs::create_directories(docs / "Songs");
    fs::create_directories(docs / "Voice notes");
    NewSongDialog dialog("New song", docs);
    expectFontResolved(dialog.folderTree());
    expectFontResolved(dialog.fileNameEdit());
    saveScreen(dialog, "new-song.png", [&] {
        QTreeWidget* tree = dialog.folderTree();
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0)); // Band/Live
        dialog.fileNameEdit()->setText("Demo");
    });
}

} // namespace
