// The song window's command table as a whole: every key reaches its own command, every command
// with a key is in the menu showing it, and no key belongs to two commands.
#include "ui/song/SongCommands.h"
#include "model/Song.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/dialogs/KeysDialog.h"
#include "ui/song/TrackView.h"

#include <QAction>
#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

class SongCommandsTest : public SongWindowFixture {
protected:
    void SetUp() override {
        SongWindowFixture::SetUp();
        open(scriptedSettings());
    }
    const SongCommands& commands() const { return window->commands(); }
};

QKeySequence sequenceOf(const QString& key) {
    return QKeySequence::fromString(key, QKeySequence::PortableText);
}

TEST_F(SongCommandsTest, EveryKeyReachesItsOwnCommandAlsoFromTheKeypad) {
    for (const SongCommand& command : commands().commands()) {
        for (const QString& key : command.keys) {
            const QKeySequence sequence = sequenceOf(key);
            ASSERT_EQ(sequence.count(), 1) << key.toStdString() << " is one key";
            const QKeyCombination chord = sequence[0];
            EXPECT_EQ(commands().commandForKey(chord.key(), chord.keyboardModifiers()), &command)
                << key.toStdString();
            EXPECT_EQ(commands().commandForKey(chord.key(),
                                               chord.keyboardModifiers() | Qt::KeypadModifier),
                      &command)
                << key.toStdString();
        }
    }
}

TEST_F(SongCommandsTest, NoKeyIsDeclaredTwice) {
    std::set<int> seen;
    for (const SongCommand& command : commands().commands()) {
        for (const QString& key : command.keys) {
            EXPECT_TRUE(seen.insert(sequenceOf(key)[0].toCombined()).second)
                << key.toStdString() << " again, for command " << command.id;
        }
    }
    EXPECT_FALSE(seen.empty());
}

TEST_F(SongCommandsTest, EveryCommandWithAKeyIsInTheMenuShowingItsKeys) {
    for (const SongCommand& command : commands().commands()) {
        if (command.keys.isEmpty()) {
            continue;
        }
        const QAction* item = window->menuItem(command.id);
        ASSERT_NE(item, nullptr) << "command " << command.id << " has keys but no menu item";
        EXPECT_EQ(item->text(), command.text());
        EXPECT_EQ(item->shortcut().toString(), command.keys.front()) << "the first key shows";
        QList<QKeySequence> keys;
        for (const QString& key : command.keys) {
            keys << sequenceOf(key);
        }
        EXPECT_EQ(item->shortcuts(), keys);
        EXPECT_EQ(item->shortcutContext(), Qt::WidgetShortcut) << "only inside the open menu";
    }
}

// What a key does when its command cannot be used now: taken anyway, or left to the window
// (Escape then closes it) while no move or drag is in progress.
TEST_F(SongCommandsTest, AKeyOfACommandThatCannotRunNowIsTakenUnlessItBelongsToAMove) {
    const struct {
        const char* key;
        bool taken;
    } cases[] = {
        {"S", true},         // no track to split: taken, though nothing happens
        {"Backspace", true}, // no segment selected
        {"Del", true},       // nothing selected
        {"Esc", false},      // nothing to cancel: the window closes on it
        {"Left", false},     // no key move in progress
        {"Shift+Up", false},
        {"Return", false},
        {"Shift+S", false}, // the key of no command
        {"Ctrl+Shift+0", false},
    };
    for (const auto& c : cases) {
        const QKeyCombination chord = sequenceOf(c.key)[0];
        EXPECT_EQ(commands().handleKey(chord.key(), chord.keyboardModifiers()), c.taken) << c.key;
    }
    EXPECT_TRUE(window->song().tracks().empty());
    EXPECT_FALSE(window->song().isModified()) << "no command ran";
    EXPECT_FALSE(window->isRecording());
}

// The keys page names each command plainly, not by what its menu item reads now: the last edit's
// name, the transport's state.
TEST_F(SongCommandsTest, TheKeysPageNamesCommandsWhoseTextFollowsTheStatePlainly) {
    QTest::keyClick(window->window(), Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(window->window(), Qt::Key_T, Qt::ControlModifier);
    window->undo();
    ASSERT_TRUE(window->song().history().nextRedo() != nullptr);
    window->trackView().selectTrack(window->song().tracks().front().get());
    QTest::keyClick(window->window(), Qt::Key_Space);
    ASSERT_TRUE(window->isPlaying());
    ASSERT_NE(commands().find(SongCommands::kUndo)->text(), "Undo");
    ASSERT_EQ(commands().find(SongCommands::kPlay)->text(), "Stop");
    ASSERT_EQ(commands().find(SongCommands::kStartRecording)->text(), "Punch in");

    QStringList names;
    for (const KeysDialog::Row& row : commands().keysAndGestures()) {
        names << row.command;
    }
    for (const char* plain : {"Undo", "Redo", "Play", "Start recording"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(plain))) << plain;
    }
    for (const char* stateful : {"Undo Add track", "Redo Add track", "Stop", "Punch in"}) {
        EXPECT_FALSE(names.contains(QString::fromUtf8(stateful))) << stateful;
    }
    QTest::keyClick(window->window(), Qt::Key_Space);
}

} // namespace
