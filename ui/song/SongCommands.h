// The song window's commands in one table: each with its id, its text, its keys, when it can
// be used and what it does. The window's menu, the keys pressed in the window and the track
// view's pop-up are all built from it, so a key is declared once, here, and every command with
// a key is in the menu showing it. Lives on the UI thread.
#pragma once

#include "model/Snap.h"
#include "ui/dialogs/KeysDialog.h"
#include "ui/framework/DialogMessage.h"

#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class Song;
class SongWindow;
class TrackView;

struct SongCommand {
    int id = 0;
    // What the menu shows; Undo, Redo and Play follow the song and the transport.
    std::function<QString()> text;
    // Portable key texts ("Ctrl+Shift+Z"), each pressed with exactly its modifiers (the keypad's
    // aside); the menu shows the first.
    QStringList keys;
    // Asked by the menu, the keys and the pop-up alike.
    std::function<bool()> enabled;
    std::function<void()> run;
    // A key of a command that cannot be used now is left to the window (Escape then closes it)
    // rather than taken: the commands of a move or drag in progress.
    bool keysOnlyWhenEnabled = false;
    // For a command that is on or off (recording, Loop) or one choice among several (the snap):
    // whether it is on, or the one chosen, now. Its bar button shows pressed then and its menu
    // item checked; none for a plain command.
    std::function<bool()> checked = nullptr;
    // The gesture that does the same, shown on the "Keys and gestures" page; empty for none.
    QString gesture;
};

class SongCommands {
public:
    // Command ids: the data of the menu's and the pop-up's items.
    enum Id {
        kSaveSong = 1,
        kSongProperties = 2,
        kSettings = 3,
        kAbout = 4,
        kStartRecording = 5,
        kZoomIn = 6,
        kZoomOut = 7,
        kZoomToSong = 8,
        kUndo = 9,
        kRedo = 10,
        kOpenSong = 11,
        kSaveSongAs = 13,
        kImportAudio = 14,
        kExportMixdown = 20,
        kAddTrack = 21,
        kRemoveTrack = 22,
        kMove = 23,
        kDelete = 24,
        kScissors = 25,
        kSplit = 26,
        kDeleteOrRemoveTrack = 27,
        kCancel = 28,
        kGoToStart = 29,
        kGoToEnd = 30,
        kMoveEarlier = 31,
        kMoveLater = 32,
        kMoveFrameEarlier = 33,
        kMoveFrameLater = 34,
        kMoveLaneUp = 35,
        kMoveLaneDown = 36,
        kPlace = 37,
        kCopy = 60,
        kCut = 61,
        kPaste = 62,
        kDuplicate = 63,
        kAddMarker = 64,
        kNextMarker = 65,
        kPreviousMarker = 66,
        kRenameMarker = 67,
        kRemoveMarker = 68,
        kSnapBeat = 69,
        kSnapMeasure = 70,
        kSnapOff = 71,
        kLoopBetweenMarkers = 72,
        kRemoveFades = 38,
        kLoop = 39,
        kLoopSelection = 40,
        kUseTake = 41,
        kKeysAndGestures = 42,
        // The same as the action softkey's: Play, or Stop while the transport runs.
        kPlay = kActionSoftkey,
    };

    // The track view's own commands (its pop-up, its editing keys), for a view outside a window.
    SongCommands(TrackView& view, const Song& song);
    // Every command of the song window, its track view's included.
    explicit SongCommands(SongWindow& window);

    const std::vector<SongCommand>& commands() const { return table; }
    // Null for an id not in the table.
    const SongCommand* find(int id) const;

    // Fills the window's menu in its order. Each item shows its key; the shortcut acts only
    // inside the open menu, so that a key pressed in the window is never taken twice.
    void buildMenu(QMenu& menu) const;
    // Fills the pop-up anew (no keys shown), its items enabled as they can be used now.
    void buildPopup(QMenu& menu) const;
    // Fills the pop-up of a marker held in the measure strip anew.
    void buildMarkerPopup(QMenu& menu) const;
    // Every item of the menu (and of its sub-menus) takes its command's text and state now.
    void refresh(QMenu& menu) const;
    // The item of the menu or of a sub-menu that runs the command; null when there is none.
    static QAction* itemOf(const QMenu& menu, int id);

    // Runs the command as chosen from a menu, whatever it says it can do; false for an id not
    // in the table.
    bool run(int id) const;
    // The command a key pressed in the window belongs to; null for a key of none.
    const SongCommand* commandForKey(int key, Qt::KeyboardModifiers modifiers) const;
    // A key pressed in the window runs its command when that can be used now; true when the
    // key is taken.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers) const;

    // The "Keys and gestures" page: every command of the table, the menu's in its order (its
    // sub-menus' included), then the pop-ups', with its keys and gesture, then what only a
    // gesture does.
    std::vector<KeysDialog::Row> keysAndGestures() const;

private:
    void addViewCommands(TrackView& view, const Song& song);
    void addWindowCommands(SongWindow& window);
    void add(int id, const char* text, QStringList keys, std::function<bool()> enabled,
             std::function<void()> run, bool keysOnlyWhenEnabled = false);
    // An item of the command (a separator for 0) at the end of the menu, showing its keys or not.
    void addItem(QMenu& menu, int id, bool withKeys) const;
    void setGesture(int id, const char* gesture);
    void addGestures();
    static QString plainName(const SongCommand& command);

    std::vector<SongCommand> table;
};
