// The new song dialog: its folder tree, the checks of OK and their message boxes, and the
// folders it makes on a fresh machine.
#include "ui/dialogs/NewSongDialog.h"

#include "platform/core/DialogUnits.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/dialogs/ChooserSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using namespace choosertest;

// The tree's one root item is the documents folder; the folders in it are its children.
QTreeWidgetItem* root(QTreeWidget* tree) {
    return tree->topLevelItemCount() == 1 ? tree->topLevelItem(0) : nullptr;
}

// The names below the item; without one, the folders in the documents folder.
QStringList texts(QTreeWidget* tree, QTreeWidgetItem* parent = nullptr) {
    QStringList out;
    QTreeWidgetItem* of = parent != nullptr ? parent : root(tree);
    for (int i = 0; of != nullptr && i < of->childCount(); ++i) {
        out << of->child(i)->text(0);
    }
    return out;
}

// A folder in the documents folder, by name.
QTreeWidgetItem* topLevel(QTreeWidget* tree, const QString& name) {
    QTreeWidgetItem* of = root(tree);
    for (int i = 0; of != nullptr && i < of->childCount(); ++i) {
        if (of->child(i)->text(0) == name) {
            return of->child(i);
        }
    }
    return nullptr;
}

QTreeWidgetItem* firstFolder(QTreeWidget* tree) {
    return root(tree) != nullptr ? root(tree)->child(0) : nullptr;
}

TEST(NewSongDialog, ShowsTheFoldersBelowTheDocumentsFolder) {
    TempDir home;
    const fs::path docs = home / "Documents";
    fs::create_directories(docs / "Music" / "Live");
    fs::create_directories(docs / "Music" / ".git" / "objects");
    fs::create_directories(docs / "alpha");
    fs::create_directories(docs / "Zeta");
    fs::create_directories(docs / ".hidden" / "Inside");
    fs::create_directory_symlink(docs, docs / "Music" / "Back"); // followed, it would loop
    writeFile(docs / "readme.txt");
    // A song's audio folder holds its takes: not a place for songs.
    writeFile(docs / "Music" / "Demo.zelproj");
    fs::create_directories(docs / "Music" / "Demo.Audio" / "Inside");

    NewSongDialog dialog("New song", docs);
    EXPECT_EQ(dialog.title(), "New song");
    EXPECT_EQ(dialog.style(), DialogStyle::OkCancel);
    EXPECT_EQ(dialog.actionSoftkey()->text(), "Cancel");
    QTreeWidget* tree = dialog.folderTree();
    EXPECT_EQ(texts(tree), (QStringList{"alpha", "Music", "Zeta"}));
    QTreeWidgetItem* music = topLevel(tree, "Music");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(texts(tree, music), QStringList{"Live"});
    EXPECT_EQ(music->child(0)->childCount(), 0);
    EXPECT_FALSE(music->icon(0).isNull()); // the folder icon
    EXPECT_FALSE(music->icon(0).pixmap(16, 16).isNull());
    EXPECT_FALSE(fs::exists(docs / "Songs")); // there were folders to offer

    // The layout in dialog units: the tree over the edit, as wide as the client area.
    const int w = dialog.clientWidthUnits();
    const int h = dialog.clientHeightUnits();
    EXPECT_EQ(tree->geometry(), QRect(unitsToPixelsX(-1), unitsToPixelsY(-1), unitsToPixelsX(w + 2),
                                      unitsToPixelsY(h - 19)));
    // The name's row: "Name:" from 4 units in, then the edit up to 4 units from the right.
    QLabel* label = dialog.fileNameLabel();
    EXPECT_EQ(label->text(), "Name:");
    EXPECT_EQ(label->buddy(), dialog.fileNameEdit());
    const QRect edit = dialog.fileNameEdit()->geometry();
    EXPECT_EQ(label->geometry().left(), unitsToPixelsX(4));
    EXPECT_EQ(label->geometry().top(), unitsToPixelsY(h - 16));
    EXPECT_EQ(label->geometry().height(), unitsToPixelsY(12));
    EXPECT_LE(label->sizeHint().width(), label->width()) << "the text fits";
    EXPECT_LT(label->geometry().right(), edit.left());
    EXPECT_EQ(edit.top(), unitsToPixelsY(h - 16));
    EXPECT_EQ(edit.height(), unitsToPixelsY(12));
    EXPECT_NEAR(edit.right() + 1, unitsToPixelsX(w - 4), 1);
    EXPECT_GT(edit.width(), unitsToPixelsX(w) / 2) << "most of the row is for the name";

    // Selecting Live and typing Demo gives that folder and name.
    tree->setCurrentItem(music->child(0));
    dialog.fileNameEdit()->setText("Demo");
    const MessageBoxes boxes;
    dialog.pressTitleButton();
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.fileName(), "Demo");
    EXPECT_EQ(dialog.chosenFolder(), docs / "Music" / "Live");
    EXPECT_EQ(dialog.projectPath(), docs / "Music" / "Live" / "Demo.zelproj");
}

// OK checks the name first, then the folder, then that no song of that name is there; each
// refusal says why and leaves the dialog open.
TEST(NewSongDialog, OkChecksTheNameAndTheFolder) {
    struct Case {
        QString name;
        bool selectFolder;
        QString caption; // empty: accepted
        QString text;
    };
    const QString invalid = "A filename cannot contain \"/\", and cannot be \".\" or \"..\"!";
    const std::vector<Case> cases = {
        {"", false, "No filename!", "You must provide a filename!"},
        {"", true, "No filename!", "You must provide a filename!"},
        {"Demo", false, "No folder!", "You must select a folder in which to place the file!"},
        {"a/b", true, "Invalid filename!", invalid},
        {"../../Escape", true, "Invalid filename!", invalid},
        {"/tmp/x", false, "Invalid filename!", invalid},
        {".", true, "Invalid filename!", invalid},
        {"..", true, "Invalid filename!", invalid},
        {"Existing", true, "Song exists!",
         "A song of that name is already in this folder! Choose another name, or open the song "
         "from the list."},
        {"Existing.zelproj", true, "", ""}, // Existing.zelproj.zelproj is new
        {"Demo", true, "", ""},
        {"My song: take 2?", true, "", ""}, // passed on as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.selectFolder ? ", folder" : ", no folder"));
        TempDir docs;
        writeFile(docs / "Music" / "Existing.zelproj", "keep");
        NewSongDialog dialog("New song", docs.path());
        if (c.selectFolder) {
            dialog.folderTree()->setCurrentItem(firstFolder(dialog.folderTree()));
        } else {
            dialog.folderTree()->clearSelection(); // the documents folder was chosen
        }
        dialog.fileNameEdit()->setText(c.name);
        MessageBoxes boxes;
        dialog.pressTitleButton();
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(boxes.asked.empty());
            EXPECT_TRUE(dialog.hasEnded());
            EXPECT_EQ(dialog.projectPath(), docs / "Music" / (c.name.toStdString() + ".zelproj"));
        } else {
            ASSERT_EQ(boxes.asked.size(), 1u);
            EXPECT_EQ(boxes.asked[0].caption, c.caption);
            EXPECT_EQ(boxes.asked[0].text, c.text);
            EXPECT_EQ(boxes.asked[0].icon, MessageBoxIcon::Error);
            EXPECT_EQ(boxes.asked[0].buttons, MessageBoxButtons::Ok);
            EXPECT_FALSE(dialog.hasEnded());
        }
        EXPECT_EQ(readFile(docs / "Music" / "Existing.zelproj"), "keep");
    }
}

// On a keyboard: what is typed goes to the name, Return is OK and Escape is "Cancel".
TEST(NewSongDialog, TypingGoesToTheNameAndReturnAccepts) {
    for (const bool accept : {true, false}) {
        TempDir docs;
        fs::create_directories(docs / "Music");
        NewSongDialog dialog("New song", docs.path());
        const MessageBoxes boxes;
        EXPECT_EQ(dialog.window()->focusProxy(), dialog.fileNameEdit());
        QTimer::singleShot(0, [&] {
            dialog.folderTree()->setCurrentItem(firstFolder(dialog.folderTree()));
            QTest::keyClicks(dialog.fileNameEdit(), "Demo");
            QTest::keyClick(dialog.fileNameEdit(), accept ? Qt::Key_Return : Qt::Key_Escape);
            if (!dialog.hasEnded()) {
                ADD_FAILURE() << "the key did not end the dialog";
                dialog.end(1);
            }
        });
        EXPECT_EQ(dialog.runModal(), accept ? 0 : 1);
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_EQ(dialog.fileNameEdit()->text(), "Demo");
        if (accept) {
            EXPECT_EQ(dialog.projectPath(), docs / "Music" / "Demo.zelproj");
        }
    }
}

// The documents folder is the tree's root and chosen from the start: a name and OK make the
// song there.
TEST(NewSongDialog, TheDocumentsFolderIsChosenFromTheStart) {
    TempDir home;
    const fs::path docs = home / "Documents";
    fs::create_directories(docs / "Music");
    NewSongDialog dialog("New song", docs);
    QTreeWidget* tree = dialog.folderTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_EQ(top->text(0), "Documents");
    EXPECT_FALSE(top->icon(0).isNull());
    EXPECT_TRUE(top->isSelected());
    EXPECT_TRUE(top->isExpanded()) << "its folders show";
    dialog.fileNameEdit()->setText("Demo");
    const MessageBoxes boxes;
    dialog.pressTitleButton();
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_EQ(dialog.chosenFolder(), docs);
    EXPECT_EQ(dialog.projectPath(), docs / "Demo.zelproj");
}

TEST(NewSongDialog, CancelEndsWithoutAnyCheck) {
    TempDir docs;
    NewSongDialog dialog("New song", docs.path());
    const MessageBoxes boxes;
    dialog.actionSoftkey()->click();
    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_TRUE(boxes.asked.empty());
}

// Selecting a folder opens it; selecting one on another branch closes the first again.
TEST(NewSongDialog, OnlyTheSelectedBranchIsOpen) {
    TempDir docs;
    fs::create_directories(docs / "Music" / "Live" / "2024");
    fs::create_directories(docs / "Music" / "Studio");
    fs::create_directories(docs / "Voice" / "Notes");
    NewSongDialog dialog("New song", docs.path());
    QTreeWidget* tree = dialog.folderTree();
    QTreeWidgetItem* music = topLevel(tree, "Music");
    QTreeWidgetItem* voice = topLevel(tree, "Voice");
    ASSERT_NE(music, nullptr);
    ASSERT_NE(voice, nullptr);
    QTreeWidgetItem* live = music->child(0);
    EXPECT_FALSE(music->isExpanded());
    tree->setCurrentItem(music);
    EXPECT_TRUE(music->isExpanded());
    tree->setCurrentItem(live);
    EXPECT_TRUE(music->isExpanded());
    EXPECT_TRUE(live->isExpanded());
    tree->setCurrentItem(voice);
    EXPECT_TRUE(voice->isExpanded());
    EXPECT_FALSE(live->isExpanded());
    EXPECT_FALSE(music->isExpanded());
}

// A fresh machine: the documents folder is made when missing, and "Songs" in it when it has
// no folder to offer, so that the first song can be made at once.
TEST(NewSongDialog, AFreshMachineGetsAFolderToChoose) {
    struct Case {
        const char* what;
        std::vector<fs::path> folders; // made below Documents first; empty: none
        bool makeDocuments;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {"no documents folder", {}, false, {"Songs"}},
        {"an empty documents folder", {}, true, {"Songs"}},
        {"only hidden folders", {".config", ".local/share"}, true, {"Songs"}},
        {"a folder already", {"Music"}, true, {"Music"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const fs::path docs = home / "Documents";
        if (c.makeDocuments) {
            fs::create_directories(docs);
        }
        for (const fs::path& folder : c.folders) {
            fs::create_directories(docs / folder);
        }
        if (c.makeDocuments) {
            writeFile(docs / "loose.zelproj"); // a file is not a folder to offer
        }
        NewSongDialog dialog("New song", docs);
        EXPECT_EQ(texts(dialog.folderTree()), c.shown);
        EXPECT_EQ(fs::is_directory(docs / "Songs"), c.shown == QStringList{"Songs"});

        dialog.folderTree()->setCurrentItem(firstFolder(dialog.folderTree()));
        dialog.fileNameEdit()->setText("First");
        const MessageBoxes boxes;
        dialog.pressTitleButton();
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_EQ(dialog.projectPath(), docs / c.shown[0].toStdString() / "First.zelproj");
    }
}

// A documents folder that cannot hold songs (a file in its place, a folder that cannot be
// written) is said to be so, with the fallback offered; accepted, the fallback's Songs folder
// is offered, and declined, OK says what is wrong rather than "No folder!"'s usual words.
TEST(NewSongDialog, ADocumentsFolderThatCannotHoldSongsIsSaidAndTheFallbackOffered) {
    TempDir home;
    const fs::path fallback = home / "data" / "korvalt";
    const struct {
        const char* what;
        bool isFile;
        const char* problem;
    } cases[] = {{"a file", true, "it is a file, not a folder"}, {"read-only", false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path docs = home / c.what;
        std::optional<ReadOnlyFolder> readOnly;
        if (c.isFile) {
            writeFile(docs);
        } else {
            fs::create_directories(docs);
            readOnly.emplace(docs);
            if (!readOnly->ok()) {
                ADD_FAILURE() << readOnly->error;
                continue;
            }
        }
        for (const MessageBoxAnswer answer : {MessageBoxAnswer::No, MessageBoxAnswer::Yes}) {
            MessageBoxes boxes;
            boxes.answers.push_back(answer);
            NewSongDialog dialog("New song", docs, fallback);
            ASSERT_EQ(boxes.asked.size(), 1u);
            const std::string asked = boxes.asked[0].text.toStdString();
            EXPECT_TRUE(
                asked.starts_with("The documents folder " + docs.native() + " cannot hold songs: "))
                << asked;
            if (c.problem != nullptr) {
                EXPECT_NE(asked.find(c.problem), std::string::npos) << asked;
            }
            EXPECT_NE(
                asked.find("Keep new songs in " + (fallback / "Songs").native() + " instead?"),
                std::string::npos)
                << asked;
            dialog.fileNameEdit()->setText("First");
            if (answer == MessageBoxAnswer::No) {
                EXPECT_EQ(texts(dialog.folderTree()), QStringList{});
                dialog.pressTitleButton();
                ASSERT_EQ(boxes.asked.size(), 2u);
                EXPECT_EQ(boxes.asked[1].caption, "No folder!");
                EXPECT_TRUE(boxes.asked[1].text.startsWith("The documents folder "))
                    << boxes.asked[1].text.toStdString();
                EXPECT_FALSE(dialog.hasEnded());
            } else {
                EXPECT_EQ(texts(dialog.folderTree()), QStringList{"Songs"});
                dialog.folderTree()->setCurrentItem(firstFolder(dialog.folderTree()));
                dialog.pressTitleButton();
                EXPECT_EQ(boxes.asked.size(), 1u);
                EXPECT_EQ(dialog.projectPath(), fallback / "Songs" / "First.zelproj");
            }
        }
        fs::remove_all(fallback);
    }
}

// Without a folder given, the dialog lists the user's documents folder, and makes it on a
// fresh account.
TEST(NewSongDialog, ListsTheUsersDocumentsFolderByDefault) {
    TempDir home;
    const ScopedEnv homeEnv("HOME", home.path().string());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", (home / ".config").string());
    NewSongDialog dialog("New song");
    EXPECT_EQ(texts(dialog.folderTree()), QStringList{"Songs"});
    EXPECT_TRUE(fs::is_directory(home / "Documents" / "Songs"));
}

} // namespace
