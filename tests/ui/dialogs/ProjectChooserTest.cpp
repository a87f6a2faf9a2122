// The project chooser: opening, creating and deleting songs, driven through its real widgets
// and modal runs.
#include "ui/dialogs/ProjectChooser.h"

#include "tests/support/TempDir.h"
#include "tests/ui/dialogs/ChooserSupport.h"
#include "ui/dialogs/NewSongDialog.h"
#include "ui/framework/DocumentList.h"
#include "ui/framework/Screen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace choosertest;

// Settings that can be told apart from the defaults once they reach the song window.
Settings markedSettings() {
    Settings settings;
    settings.latency = TimeTicks(4321);
    settings.playbackMetronome = false;
    return settings;
}

// The factory a test gives the chooser: keeps each call and returns a plain dialog.
struct SongWindows {
    struct Made {
        fs::path path;
        int64_t latency;
        bool playbackMetronome;
        const Dialog* window;
    };
    std::vector<Made> made;

    SongWindowFactory factory() {
        return [this](const fs::path& path, Settings settings) {
            auto window = std::make_unique<PlainDialog>();
            made.push_back(
                {path, settings.latency.count(), settings.playbackMetronome, window.get()});
            return std::unique_ptr<Dialog>(std::move(window));
        };
    }
};

// Runs the chooser; `user` acts once it is on the screen.
int runChooser(ProjectChooser& chooser, std::function<void()> user) {
    QTimer::singleShot(0, [&chooser, user] {
        user();
        if (!chooser.hasEnded()) {
            chooser.pressTitleButton(); // the user gives up: close
        }
    });
    return chooser.runModal();
}

void tapProject(ProjectChooser& chooser, const fs::path& path) {
    QTreeWidget* tree = chooser.documentList().window();
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        if (chooser.documentList().paths()[row] == path) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(tree->topLevelItem(row)).center());
            return;
        }
    }
    ADD_FAILURE() << "not listed: " << path;
}

// The folder below the documents folder, the tree's root item.
QTreeWidgetItem* findFolder(QTreeWidget* tree, const QStringList& names) {
    QTreeWidgetItem* item = tree->topLevelItem(0);
    for (const QString& name : names) {
        QTreeWidgetItem* next = nullptr;
        const int count = item != nullptr ? item->childCount() : 0;
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* child = item->child(i);
            if (child->text(0) == name) {
                next = child;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        item = next;
    }
    return item;
}

// Taps "New" and, in the new song dialog, acts as `user` says.
void tapNew(ProjectChooser& chooser, std::function<void(NewSongDialog&)> user) {
    QTimer::singleShot(0, [user] {
        auto* dialog = dynamic_cast<NewSongDialog*>(Screen::instance().runningDialog());
        ASSERT_NE(dialog, nullptr);
        user(*dialog);
        if (!dialog->hasEnded()) {
            dialog->actionSoftkey()->click(); // "Cancel"
        }
    });
    chooser.actionSoftkey()->click();
}

// Selects the folder, types the name and taps OK.
std::function<void(NewSongDialog&)> enter(QStringList folder, QString name) {
    return [folder, name](NewSongDialog& dialog) {
        QTreeWidgetItem* item = findFolder(dialog.folderTree(), folder);
        ASSERT_NE(item, nullptr) << folder.join("/").toStdString();
        dialog.folderTree()->setCurrentItem(item);
        dialog.fileNameEdit()->setText(name);
        dialog.pressTitleButton();
    };
}

TEST(ProjectChooser, IsTitledKorvaltWithACloseButtonAndTheSoftkeyNew) {
    TempDir docs;
    SongWindows windows;
    ProjectChooser chooser(Settings{}, windows.factory(), docs.path());
    EXPECT_EQ(chooser.title(), "Korvalt");
    EXPECT_EQ(chooser.style(), DialogStyle::Close);
    EXPECT_EQ(chooser.actionSoftkey()->text(), "New");
    EXPECT_TRUE(chooser.actionSoftkey()->isEnabled());
    EXPECT_EQ(chooser.documentList().folder(), docs.path());
}

// Where the documents folder cannot hold songs (a file in its place), the songs kept in the
// fallback folder instead are listed; until that folder is made, the documents folder is.
TEST(ProjectChooser, ListsTheFallbackFolderWhereTheDocumentsFolderIsAFile) {
    TempDir home;
    writeFile(home / "Documents");
    SongWindows windows;
    const fs::path fallback = home / "data" / "korvalt";
    {
        ProjectChooser chooser(Settings{}, windows.factory(), home / "Documents", fallback);
        EXPECT_EQ(chooser.documentList().folder(), home / "Documents");
    }
    writeFile(fallback / "Songs" / "Kept.zelproj");
    ProjectChooser chooser(Settings{}, windows.factory(), home / "Documents", fallback);
    EXPECT_EQ(chooser.documentList().folder(), fallback);
    EXPECT_EQ(chooser.documentList().paths(),
              std::vector<fs::path>{fallback / "Songs" / "Kept.zelproj"});
}

TEST(ProjectChooser, TappingAProjectMakesItsSongWindowAndEnds) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj", "x", 10);
    writeFile(docs / "Music" / "Song2.zelproj", "x", 5);
    SongWindows windows;
    ProjectChooser chooser(markedSettings(), windows.factory(), docs.path());
    const int result = runChooser(chooser, [&] { tapProject(chooser, docs / "Song1.zelproj"); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(windows.made.size(), 1u);
    EXPECT_EQ(windows.made[0].path, docs / "Song1.zelproj");
    EXPECT_EQ(windows.made[0].latency, 4321); // the settings went to the song window
    EXPECT_FALSE(windows.made[0].playbackMetronome);
    std::unique_ptr<Dialog> window = chooser.takeSongWindow();
    EXPECT_EQ(window.get(), windows.made[0].window);
    EXPECT_EQ(chooser.takeSongWindow(), nullptr);
    EXPECT_EQ(Screen::instance().runningDialog(), nullptr);
}

TEST(ProjectChooser, ClosingItMakesNoSongWindow) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj");
    SongWindows windows;
    ProjectChooser chooser(Settings{}, windows.factory(), docs.path());
    EXPECT_EQ(runChooser(chooser, [] {}), 1);
    EXPECT_TRUE(windows.made.empty());
    EXPECT_EQ(chooser.takeSongWindow(), nullptr);
}

TEST(ProjectChooser, MakesTheSettingsOnlyWhenASongIsOpened) {
    TempDir docs;
    writeFile(docs / "Song1.zelproj");
    for (const bool open : {false, true}) {
        int made = 0;
        SongWindows windows;
        ProjectChooser chooser(
            [&made] {
                ++made;
                return markedSettings();
            },
            windows.factory(), docs.path());
        EXPECT_EQ(made, 0) << "listing the songs makes no settings";
        runChooser(chooser, [&] {
            if (open) {
                tapProject(chooser, docs / "Song1.zelproj");
            }
        });
        EXPECT_EQ(made, open ? 1 : 0);
        ASSERT_EQ(windows.made.size(), open ? 1u : 0u);
        if (open) {
            EXPECT_EQ(windows.made[0].latency, 4321); // those settings went to the window
        }
    }
}

TEST(ProjectChooser, NewBuildsThePathFromTheFolderAndTheNameAsTyped) {
    struct Case {
        QStringList folder;
        QString name;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {{"Music"}, "Demo", "Music/Demo.zelproj"},
        {{"Music", "Live"}, "Demo", "Music/Live/Demo.zelproj"},
        {{"Music"}, "Demo.zelproj", "Music/Demo.zelproj.zelproj"},
        {{"Music"}, "..Demo", "Music/..Demo.zelproj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TempDir docs;
        fs::create_directories(docs / "Music" / "Live");
        SongWindows windows;
        ProjectChooser chooser(markedSettings(), windows.factory(), docs.path());
        const MessageBoxes boxes;
        const int result = runChooser(chooser, [&] { tapNew(chooser, enter(c.folder, c.name)); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(boxes.asked.empty());
        ASSERT_EQ(windows.made.size(), 1u);
        EXPECT_EQ(windows.made[0].path, docs / c.expected);
        EXPECT_EQ(windows.made[0].latency, 4321);
        // The file is written by the song's first save, not here.
        EXPECT_FALSE(fs::exists(docs / c.expected));
        EXPECT_NE(chooser.takeSongWindow(), nullptr);
    }
}

TEST(ProjectChooser, CancellingNewReturnsToTheList) {
    TempDir docs;
    fs::create_directories(docs / "Music");
    SongWindows windows;
    ProjectChooser chooser(Settings{}, windows.factory(), docs.path());
    bool backInTheChooser = false;
    const int result = runChooser(chooser, [&] {
        tapNew(chooser, [](NewSongDialog& dialog) { dialog.fileNameEdit()->setText("Demo"); });
        backInTheChooser = Screen::instance().runningDialog() == &chooser && !chooser.hasEnded();
    });
    EXPECT_TRUE(backInTheChooser);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(windows.made.empty());
}

// An existing song is never taken over by "New": the dialog says so and stays; the file is
// untouched.
TEST(ProjectChooser, NewRefusesTheNameOfAnExistingSong) {
    TempDir docs;
    writeFile(docs / "Music" / "Demo.zelproj", "<zelProject/>");
    SongWindows windows;
    ProjectChooser chooser(Settings{}, windows.factory(), docs.path());
    MessageBoxes boxes;
    bool dialogStayed = false;
    runChooser(chooser, [&] {
        tapNew(chooser, [&](NewSongDialog& dialog) {
            enter({"Music"}, "Demo")(dialog);
            dialogStayed = !dialog.hasEnded();
        });
    });
    EXPECT_TRUE(dialogStayed);
    EXPECT_EQ(boxes.captions(), QStringList{"Song exists!"});
    EXPECT_TRUE(windows.made.empty());
    EXPECT_EQ(readFile(docs / "Music" / "Demo.zelproj"), "<zelProject/>");
}

// Deleting a song: the list asks; Yes takes the project file, the WAV files of its audio
// folder, its recording journal, and then the folder when nothing else is left in it. Other songs,
// files next to the project, and anything but *.wav files in the folder stay.
TEST(ProjectChooser, DeletingASongRemovesOnlyItsProjectAndItsTakes) {
    struct Case {
        const char* what;
        MessageBoxAnswer answer;
        bool extraInFolder; // a non-WAV file and a sub-folder with a WAV in it
    };
    const Case cases[] = {
        {"no", MessageBoxAnswer::No, false},
        {"yes, only takes", MessageBoxAnswer::Yes, false},
        {"yes, more in the folder", MessageBoxAnswer::Yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir docs;
        writeFile(docs / "Song1.zelproj", "song1", 10);
        writeFile(docs / "Song1.Audio" / "zel1A.wav", "take");
        writeFile(docs / "Song1.Audio" / "zel2B.wav", "take");
        if (c.extraInFolder) {
            writeFile(docs / "Song1.Audio" / "notes.txt", "keep");
            writeFile(docs / "Song1.Audio" / "old" / "zel3C.wav", "keep");
        }
        writeFile(docs / "Song1.zelproj.recording", "zel1A.wav\t0\t0\tTrack 1\n");
        writeFile(docs / "Song10.zelproj", "song10", 5);
        writeFile(docs / "Song10.Audio" / "zel4D.wav", "other song");
        writeFile(docs / "outside.wav", "next to the project");

        SongWindows windows;
        ProjectChooser chooser(Settings{}, windows.factory(), docs.path());
        const PopupMenus menus("Delete");
        MessageBoxes boxes(c.answer);
        runChooser(chooser, [&] {
            QTreeWidget* tree = chooser.documentList().window();
            const int row = chooser.documentList().paths()[0] == docs / "Song1.zelproj" ? 0 : 1;
            QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                              tree->visualItemRect(tree->topLevelItem(row)).center());
        });
        EXPECT_EQ(boxes.asked.size(), 1u);
        EXPECT_TRUE(windows.made.empty());

        const bool deleted = c.answer == MessageBoxAnswer::Yes;
        EXPECT_EQ(fs::exists(docs / "Song1.zelproj"), !deleted);
        EXPECT_EQ(fs::exists(docs / "Song1.Audio" / "zel1A.wav"), !deleted);
        EXPECT_EQ(fs::exists(docs / "Song1.Audio" / "zel2B.wav"), !deleted);
        EXPECT_EQ(fs::exists(docs / "Song1.zelproj.recording"), !deleted);
        EXPECT_EQ(fs::exists(docs / "Song1.Audio"), !deleted || c.extraInFolder);
        if (c.extraInFolder) {
            EXPECT_EQ(readFile(docs / "Song1.Audio" / "notes.txt"), "keep");
            EXPECT_EQ(readFile(docs / "Song1.Audio" / "old" / "zel3C.wav"), "keep");
        }
        EXPECT_EQ(readFile(docs / "Song10.zelproj"), "song10");
        EXPECT_EQ(readFile(docs / "Song10.Audio" / "zel4D.wav"), "other song");
        EXPECT_EQ(readFile(docs / "outside.wav"), "next to the project");
        EXPECT_EQ(chooser.documentList().paths().size(), deleted ? 1u : 2u);
    }
}

// A song whose audio folder is missing, or is a link to somewhere else: the recordings over
// there are not this song's to delete.
TEST(ProjectChooser, RemovingAudioLeavesLinkedAndMissingFoldersAlone) {
    TempDir docs;
    writeFile(docs / "Elsewhere" / "zel1.wav", "keep");
    fs::create_directory_symlink(docs / "Elsewhere", docs / "Song1.Audio");
    ProjectChooser::removeAudio(docs / "Song1.zelproj");
    EXPECT_TRUE(fs::is_symlink(docs / "Song1.Audio"));
    EXPECT_EQ(readFile(docs / "Elsewhere" / "zel1.wav"), "keep");

    ProjectChooser::removeAudio(docs / "Song2.zelproj"); // no Song2.Audio: nothing happens
    EXPECT_TRUE(fs::exists(docs / "Elsewhere"));

    // A link named like a take goes, and what it points to stays.
    writeFile(docs / "Song3.Audio" / "zel2.wav", "take");
    fs::create_symlink(docs / "Elsewhere" / "zel1.wav", docs / "Song3.Audio" / "zel3.wav");
    ProjectChooser::removeAudio(docs / "Song3.zelproj");
    EXPECT_FALSE(fs::exists(docs / "Song3.Audio"));
    EXPECT_EQ(readFile(docs / "Elsewhere" / "zel1.wav"), "keep");
}

} // namespace
