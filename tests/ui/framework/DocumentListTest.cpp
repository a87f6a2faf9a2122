// The document list: what it lists and in which order, taps, and deleting through its menu.
#include "ui/framework/DocumentList.h"

#include "tests/support/TempDir.h"
#include "tests/ui/dialogs/ChooserSupport.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/DialogMessage.h"
#include "ui/framework/Screen.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace choosertest;

// Holds a list and keeps what it tells the dialog, with the selected path at that moment.
class ListHost : public Dialog {
public:
    // The list gets this host as its dialog, so what it reports arrives in onNotify. The push here
    // and the pop in the destructor belong together: a test that returns early on a failed ASSERT
    // still takes its host off the screen before the next test starts.
    explicit ListHost(const fs::path& folder)
        : Dialog("Korvalt", DialogStyle::Close), list(this, folder) {
        Screen::instance().push(this);
    }
    ~ListHost() override { Screen::instance().pop(this); }

    bool canClose(int) override { return true; }
    // Reads the selection and looks for the file during the call itself. A deletion goes on after
    // the call returns, so a check made by the test afterwards could not tell whether the file was
    // still there when the dialog was told.
    void onNotify(const QObject* from, int code) override {
        const fs::path path = list.selectedPath();
        heard.push_back({from == list.window(), code, path, fs::exists(path)});
    }
    void onCommand(int) override {}

    // Filled by position in onNotify, so the order of these fields must match the braces there.
    struct Heard {
        bool fromList;
        int code;
        fs::path selected;
        bool selectedExists;
    };
    DocumentList list;
    std::vector<Heard> heard;
};

// The point is in viewport coordinates, so mouse events that use it must go to tree->viewport(),
// not to the tree itself. The row must exist.
QPoint centreOf(QTreeWidget* tree, int row) {
    return tree->visualItemRect(tree->topLevelItem(row)).center();
}

// Gives the index in paths(), which the tests use as the row in the tree; that holds only while
// both keep the same order. Returns -1 for a path that is not listed.
int rowOf(const DocumentList& list, const fs::path& path) {
    for (size_t i = 0; i < list.paths().size(); ++i) {
        if (list.paths()[i] == path) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(DocumentList, ListsProjectFilesBelowTheFolderNewestFirst) {
    TempDir home;
    const fs::path docs = home / "Documents";
    // The last number works as an age: the larger it is, the older the file. Here 1, 100, 200 and
    // 300 must come out as Newest, Middle, Demo and Oldest, whatever folder each file lies in.
    writeFile(docs / "Oldest.zelproj", "x", 300);
    writeFile(docs / "Music" / "Newest.zelproj", "x", 1);
    writeFile(docs / "Music" / "Live" / "Middle.zelproj", "x", 100);
    // Only the last ending is taken off for the Name column, so this one shows as "Demo.zelproj".
    writeFile(docs / "Demo.zelproj.zelproj", "x", 200);
    // Left out: hidden folders, other files, a folder that only looks like a project.
    writeFile(docs / ".hidden" / "Hidden.zelproj");
    // Hidden folders are left out at depth too, not just directly below the listed folder.
    writeFile(docs / "Music" / ".cache" / "Cached.zelproj");
    writeFile(docs / "notes.txt");
    writeFile(docs / "Old.zelproj.bak");
    writeFile(docs / "Oldest.Audio" / "zel1.wav");
    fs::create_directories(docs / "Folder.zelproj");
    // A link back up the tree is not followed, so the walk ends.
    fs::create_directory_symlink(docs, docs / "Music" / "Loop");

    ListHost host(docs);
    const std::vector<fs::path> expected = {docs / "Music" / "Newest.zelproj",
                                            docs / "Music" / "Live" / "Middle.zelproj",
                                            docs / "Demo.zelproj.zelproj", docs / "Oldest.zelproj"};
    EXPECT_EQ(host.list.paths(), expected);

    QTreeWidget* tree = host.list.window();
    // ASSERT rather than EXPECT, because the loop below dereferences topLevelItem(row), which is
    // null for a row that does not exist.
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->headerItem()->text(0), "Name");
    EXPECT_EQ(tree->headerItem()->text(1), "Folder");
    EXPECT_EQ(tree->headerItem()->text(2), "Date");
    const QStringList names = {"Newest", "Middle", "Demo.zelproj", "Oldest"};
    // The folder is given relative to the listed one, as in "Music/Live". A project directly in
    // the listed folder has no relative part and shows that folder's own name, "Documents".
    const QStringList folders = {"Music", "Music/Live", "Documents", "Documents"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(tree->topLevelItem(row)->text(0), names[row]);
        EXPECT_EQ(tree->topLevelItem(row)->text(1), folders[row]);
        // The date depends on when the test runs, so just its length is checked: 10 characters of
        // date, a space and 5 of time.
        EXPECT_EQ(tree->topLevelItem(row)->text(2).size(), 16); // yyyy-MM-dd hh:mm
    }
    EXPECT_TRUE(host.list.selectedPath().empty()); // nothing selected until tapped
}

// A finger swiped up the list moves it with the finger, as on a phone, and opens nothing.
TEST(DocumentList, ScrollsBySwiping) {
    TempDir home;
    const fs::path docs = home / "Documents";
    for (int i = 0; i < 60; ++i) {
        writeFile(docs / ("Song " + std::to_string(i) + ".zelproj"), "x", i);
    }
    ListHost host(docs);
    QTreeWidget* tree = host.list.window();
    Screen::instance().window()->resize(360, 720);
    Screen::instance().window()->show();
    // Lets the pending layout happen, so that the viewport size and the scroll range read below
    // belong to the 360 × 720 window.
    QCoreApplication::processEvents();
    QScrollBar* bar = tree->verticalScrollBar();
    // Sixty rows counted one by one could not give a range above 200, so this also makes sure that
    // the bar counts in pixels, as the distances below assume.
    ASSERT_GT(bar->maximum(), 200) << "the list is longer than the screen";
    ASSERT_EQ(bar->value(), 0);

    const std::unique_ptr<QPointingDevice> finger(
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen));
    QWidget* rows = tree->viewport();
    // Starts 20 pixels above the bottom edge, which leaves room for the whole 200 pixels upwards.
    const QPoint from(rows->width() / 2, rows->height() - 20);
    QTest::touchEvent(rows, finger.get()).press(0, from, rows);
    // Twenty steps of 10 pixels, as a finger would move, instead of one jump. Each touchEvent
    // sequence is sent when its temporary is destroyed at the end of the statement.
    for (int i = 1; i <= 20; ++i) {
        QTest::touchEvent(rows, finger.get()).move(0, from - QPoint(0, i * 10), rows);
    }
    // Read before the release, so that movement running on after the finger is lifted cannot make
    // the check pass. Of the 200 pixels swiped more than 100 must show, which leaves some for the
    // distance before scrolling sets in.
    const int whileDown = bar->value();
    QTest::touchEvent(rows, finger.get()).release(0, from - QPoint(0, 200), rows);
    EXPECT_GT(whileDown, 100) << "it follows the finger";
    EXPECT_TRUE(host.heard.empty()) << "a swipe opens nothing";
}

// The songs given as opened most recently come first, in that order, then the others newest
// first.
TEST(DocumentList, RecentSongsComeFirst) {
    TempDir home;
    const fs::path docs = home / "Documents";
    writeFile(docs / "A.zelproj", "x", 400);
    writeFile(docs / "B.zelproj", "x", 300);
    writeFile(docs / "C.zelproj", "x", 200);
    writeFile(docs / "D.zelproj", "x", 100);
    // A host of its own, because ListHost has no way to pass the recent songs. It is not pushed on
    // the Screen, as the test just reads paths() and sends no input.
    struct Host : Dialog {
        Host(const fs::path& folder, std::vector<fs::path> first)
            : Dialog("Korvalt", DialogStyle::Close), list(this, folder, std::move(first)) {}
        bool canClose(int) override { return true; }
        void onNotify(const QObject*, int) override {}
        void onCommand(int) override {}
        DocumentList list;
    };
    // Gone songs in the recent list are simply not there.
    Host host(docs, {docs / "B.zelproj", docs / "Gone.zelproj", docs / "A.zelproj"});
    // B (age 300) and A (400) keep the order they were given in, although both are older than the
    // rest. Then come D (100) and C (200) by age, and Gone.zelproj leaves no gap.
    EXPECT_EQ(host.list.paths(), (std::vector<fs::path>{docs / "B.zelproj", docs / "A.zelproj",
                                                        docs / "D.zelproj", docs / "C.zelproj"}));
}

TEST(DocumentList, AudioFoldersAreNotSearched) {
    // A song's audio folder holds its takes; the walk does not look inside.
    TempDir home;
    const fs::path docs = home / "Documents";
    writeFile(docs / "Demo.zelproj", "x", 1);
    writeFile(docs / "Demo.Audio" / "zel0001.wav");
    // This has the project ending, so nothing but skipping its folder can keep it out of the list.
    writeFile(docs / "Demo.Audio" / "Stray.zelproj");
    writeFile(docs / "Live.Audio.d" / "Set.zelproj", "x", 2); // only ".Audio" at the end counts
    ListHost host(docs);
    EXPECT_EQ(host.list.paths(), (std::vector<fs::path>{docs / "Demo.zelproj",
                                                        docs / "Live.Audio.d" / "Set.zelproj"}));
}

TEST(DocumentList, TheFolderAndDateColumnsShowTheirWidestText) {
    TempDir home;
    const fs::path docs = home / "Documents";
    writeFile(docs / "A.zelproj", "x", 1);
    // The long name sets the width of the Folder column; the other rows show that the widest text
    // counts, not the first or the last.
    writeFile(docs / "A rather longer folder name" / "B.zelproj", "x", 2);
    writeFile(docs / "C" / "C.zelproj", "x", 3);
    ListHost host(docs);
    QTreeWidget* tree = host.list.window();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    const QFontMetrics metrics(tree->font());
    // Columns 1 and 2 are Folder and Date. Name is left out, since its width is not tied to its
    // text here.
    for (const int column : {1, 2}) {
        int widest = 0;
        for (int row = 0; row < 3; ++row) {
            widest =
                std::max(widest, metrics.horizontalAdvance(tree->topLevelItem(row)->text(column)));
        }
        EXPECT_GT(tree->columnWidth(column), widest) << column;
        EXPECT_LT(tree->columnWidth(column), widest + 40) << column << ": no wider than needed";
        // The heading has to fit as well, which matters where it is wider than the texts below it.
        EXPECT_GE(tree->columnWidth(column), tree->header()->sectionSizeHint(column));
    }
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(row)).height(),
                  tree->visualItemRect(tree->topLevelItem(0)).height());
    }
}

TEST(DocumentList, AMissingFolderListsNothing) {
    TempDir home;
    // The temporary folder exists but "Documents" inside it was never made, so the list starts
    // from a path that is not there.
    ListHost host(home / "Documents");
    EXPECT_TRUE(host.list.paths().empty());
    EXPECT_EQ(host.list.window()->topLevelItemCount(), 0);
    EXPECT_FALSE(fs::exists(home / "Documents")); // listing creates nothing
}

TEST(DocumentList, ATapActivatesThatProject) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj", "x", 10);
    writeFile(docs / "Song2.zelproj", "x", 5);
    ListHost host(docs.path());
    // The empty choice stands for a dismissed menu. Any menu that opens is still recorded in
    // shown, which is checked below.
    const PopupMenus menus(""); // a tap must not open the menu
    // Song2 (age 5) is newer and takes row 0, so Song1 (age 10) is in row 1. Looking it up by path
    // keeps the test right if the order changes.
    const int row = rowOf(host.list, docs / "Song1.zelproj");
    QTest::mouseClick(host.list.window()->viewport(), Qt::LeftButton, {},
                      centreOf(host.list.window(), row));
    // One click must give exactly one notice, although the tree sees a press and a release.
    ASSERT_EQ(host.heard.size(), 1u);
    EXPECT_TRUE(host.heard[0].fromList);
    EXPECT_EQ(host.heard[0].code, kDocumentActivated);
    EXPECT_EQ(host.heard[0].selected, docs / "Song1.zelproj");
    EXPECT_TRUE(menus.shown.empty());

    // Return on the selected project activates it too.
    QTest::keyClick(host.list.window(), Qt::Key_Return);
    // The key acts on the selection the tap left behind, so this part depends on the click above.
    ASSERT_EQ(host.heard.size(), 2u);
    EXPECT_EQ(host.heard[1].code, kDocumentActivated);
    EXPECT_EQ(host.heard[1].selected, docs / "Song1.zelproj");
}

TEST(DocumentList, APressThatMovesAwayIsNeitherATapNorAHold) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj");
    ListHost host(docs.path());
    // The menu would choose "Delete" if it opened, so a press wrongly taken for a hold would show
    // up in shown.
    const PopupMenus menus("Delete");
    QWidget* viewport = host.list.window()->viewport();
    const QPoint at = centreOf(host.list.window(), 0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    // A move has no button of its own, hence NoButton, while LeftButton in the held buttons says
    // that the press is still going on.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, 40)), viewport->mapToGlobal(at),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The button stays down while qWait runs the event loop, so a hold timer that the move had not
    // stopped gets its chance to fire before the release.
    QTest::qWait(700);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at + QPoint(0, 40));
    EXPECT_TRUE(host.heard.empty());
    EXPECT_TRUE(menus.shown.empty());
    EXPECT_TRUE(fs::exists(docs / "Song1.zelproj"));
}

TEST(DocumentList, DeleteAsksAndNoKeepsTheProject) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj", "project");
    ListHost host(docs.path());
    const PopupMenus menus("Delete");
    MessageBoxes boxes(MessageBoxAnswer::No);
    QTest::mouseClick(host.list.window()->viewport(), Qt::RightButton, {},
                      centreOf(host.list.window(), 0));
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0], QStringList{"Delete"});
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].caption, "Delete song");
    EXPECT_EQ(boxes.asked[0].text, "Delete \"Song1\" and its recordings?");
    EXPECT_EQ(boxes.asked[0].buttons, MessageBoxButtons::YesNo);
    // After No not even the notice that a deletion is coming may reach the dialog.
    EXPECT_TRUE(host.heard.empty());
    // Reads the contents back, which also shows that the file was not emptied or written anew.
    EXPECT_EQ(readFile(docs / "Song1.zelproj"), "project");
    EXPECT_EQ(host.list.paths().size(), 1u);
}

TEST(DocumentList, DismissingTheMenuDeletesNothing) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj");
    ListHost host(docs.path());
    const PopupMenus menus(""); // dismissed
    // Yes is ready on purpose: if the question came up in spite of the dismissed menu, the file
    // would really go and the checks below would fail.
    MessageBoxes boxes(MessageBoxAnswer::Yes);
    QTest::mouseClick(host.list.window()->viewport(), Qt::RightButton, {},
                      centreOf(host.list.window(), 0));
    EXPECT_EQ(menus.shown.size(), 1u);
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(host.heard.empty());
    EXPECT_TRUE(fs::exists(docs / "Song1.zelproj"));
}

// Yes: the dialog hears of it while the file is still there, then the file goes and the list
// shows what is left. The menu comes from the right button, or from a press held still.
TEST(DocumentList, DeleteTellsTheDialogFirstThenRemovesTheProject) {
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held press" : "right button");
        // Each pass needs a fresh folder, since the first one deletes Song1.
        TempDir docs;
        writeFile(docs / "Song1.zelproj", "x", 10);
        writeFile(docs / "Song2.zelproj", "x", 5);
        ListHost host(docs.path());
        const PopupMenus menus("Delete");
        MessageBoxes boxes(MessageBoxAnswer::Yes);
        const int row = rowOf(host.list, docs / "Song1.zelproj");
        QWidget* viewport = host.list.window()->viewport();
        const QPoint at = centreOf(host.list.window(), row);
        if (hold) {
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
            // The pointer rests at the same point until the menu has come up by itself; the
            // release follows just to end the press.
            QTest::qWait(800);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        }
        EXPECT_EQ(boxes.asked.size(), 1u);
        // A held press ends with a release at the place where it began, which looks like a tap. It
        // must not activate the song on top of deleting it.
        ASSERT_EQ(host.heard.size(), 1u); // no activation as well
        EXPECT_EQ(host.heard[0].code, kDocumentDeleting);
        EXPECT_EQ(host.heard[0].selected, docs / "Song1.zelproj");
        // Together with the next check this proves the order: the file existed during the notice
        // and is gone once the click or press is over.
        EXPECT_TRUE(host.heard[0].selectedExists);
        EXPECT_FALSE(fs::exists(docs / "Song1.zelproj"));
        EXPECT_TRUE(fs::exists(docs / "Song2.zelproj"));
        EXPECT_EQ(host.list.paths(), std::vector<fs::path>{docs / "Song2.zelproj"});
        EXPECT_EQ(host.list.window()->topLevelItemCount(), 1);
    }
}

} // namespace
