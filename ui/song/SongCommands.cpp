/*
 * Fills one table of commands for a song window or a lone track view and serves menus, pop-ups,
 * key presses and the keys page from it. The constructors add the commands first and the gestures
 * last, since a gesture attaches to a command already there. The id arrays fix the menus' order,
 * and an id missing from the table is passed over. Each item carries its command's id as data, by
 * which refresh() finds the command and asks it for text and state. A pressed key goes from
 * handleKey() through commandForKey() to the same functions.
 */
#include "ui/song/SongCommands.h"

#include "core/TimeTicks.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <QAction>
#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QVariant>
#include <algorithm>

namespace {

// The marks in the id arrays are 0 or below, clear of the ids numbered from 1 in the enum.
// addItem() turns 0 into a separator, but the two sub-menu marks have to be caught before it,
// since find() knows neither.
constexpr int kSeparator = 0;
// Where the menu holds the sub-menu of the key move.
constexpr int kMoveByKeysMenu = -1;
// Where the menu holds the snap's sub-menu.
constexpr int kSnapMenu = -2;

// The window's menu, top to bottom.
constexpr int kMenuItems[] = {
    SongCommands::kUndo,
    SongCommands::kRedo,
    kSeparator,
    SongCommands::kSaveSong,
    SongCommands::kSaveSongAs,
    SongCommands::kImportAudio,
    SongCommands::kOpenSong,
    SongCommands::kSongProperties,
    SongCommands::kExportMixdown,
    kSeparator,
    SongCommands::kSettings,
    SongCommands::kKeysAndGestures,
    SongCommands::kAbout,
    kSeparator,
    SongCommands::kPlay,
    SongCommands::kStartRecording,
    SongCommands::kGoToStart,
    SongCommands::kGoToEnd,
    SongCommands::kLoop,
    SongCommands::kLoopSelection,
    SongCommands::kAddMarker,
    SongCommands::kNextMarker,
    SongCommands::kPreviousMarker,
    SongCommands::kLoopBetweenMarkers,
    kSeparator,
    SongCommands::kAddTrack,
    SongCommands::kSplit,
    SongCommands::kDelete,
    SongCommands::kDeleteOrRemoveTrack,
    SongCommands::kCopy,
    SongCommands::kCut,
    SongCommands::kPaste,
    SongCommands::kDuplicate,
    SongCommands::kCancel,
    kMoveByKeysMenu,
    kSnapMenu,
    kSeparator,
    SongCommands::kZoomIn,
    SongCommands::kZoomOut,
    SongCommands::kZoomToSong,
};

// The menu's "Move by keys": what the keys do while the pop-up's "Move" is in progress.
constexpr int kMoveByKeysItems[] = {
    SongCommands::kMoveEarlier,    SongCommands::kMoveLater,  SongCommands::kMoveFrameEarlier,
    SongCommands::kMoveFrameLater, SongCommands::kMoveLaneUp, SongCommands::kMoveLaneDown,
    SongCommands::kPlace,
};

// The track view's pop-up.
constexpr int kPopupItems[] = {
    SongCommands::kAddTrack,    SongCommands::kRemoveTrack, kSeparator,
    SongCommands::kMove,        SongCommands::kDelete,      SongCommands::kScissors,
    SongCommands::kRemoveFades, SongCommands::kUseTake,
};

// The menu's "Snap": where a tap on the measure strip and a drag land.
constexpr int kSnapItems[] = {SongCommands::kSnapBeat, SongCommands::kSnapMeasure,
                              SongCommands::kSnapOff};

// The pop-up of a marker held in the measure strip.
constexpr int kMarkerPopupItems[] = {
    SongCommands::kRenameMarker,
    SongCommands::kRemoveMarker,
};

// Portable text names keys the same way on every platform and in every language. Each entry
// becomes an alternative of its own, not one step of a longer sequence.
QList<QKeySequence> sequencesOf(const QStringList& keys) {
    QList<QKeySequence> sequences;
    for (const QString& key : keys) {
        sequences << QKeySequence::fromString(key, QKeySequence::PortableText);
    }
    return sequences;
}

// The commands of a move or drag in progress: when none is, their keys reach the window.
constexpr bool kOnlyWhileInProgress = true;
// A key move's step: a beat, or with Shift a frame.
constexpr bool kByBeat = false;
constexpr bool kByFrame = true;

// For commands without a condition. Their enabled field cannot stay empty, because refresh() and
// handleKey() call it untested and calling an empty std::function throws.
bool always() {
    return true;
}

} // namespace

// What only a gesture does, for the "Keys and gestures" page.
constexpr const char* kGestureOnly[][2] = {
    {"Select a track", "Tap its lane or the name in its header"},
    {"Mute, solo a track", "Tap M or S in its header"},
    {"Place the position", "Tap the measure strip (to the nearest beat)"},
    {"Set the loop range", "Drag along the measure strip (to the beat, Shift for the frame)"},
    {"Select segments", "Tap one; Ctrl or Shift and a tap adds one"},
    {"Trim a segment", "Drag a handle at an edge of the selected segment"},
    {"Set a fade", "Drag a fade handle at a top corner of the selected segment"},
    {"Show minutes and seconds", "Tap the position in the info bar (again: measure and beat)"},
    {"Show the alternatives", "Tap the strip below a lane (again: close it)"},
    {"Zoom", "Pinch or spread two fingers, or Ctrl and the wheel"},
    {"Scroll", "The wheel, two fingers, a swipe, or the scroll bars"},
    {"Open the lane's menu", "Hold a lane, or the right mouse button"},
};

// A lone view's table lacks the window's ids, such as kPlay: find() gives null for them and run()
// false. The commands keep the addresses of the view and the song, so both must outlive their use.
SongCommands::SongCommands(TrackView& view, const Song& song) {
    addViewCommands(view, song);
    addGestures();
}

// The window must already have its track view and song, as both are fetched here. Its own commands
// go in ahead of the view's, which would decide the winner if two shared a key.
SongCommands::SongCommands(SongWindow& window) {
    addWindowCommands(window);
    addViewCommands(window.trackView(), window.song());
    addGestures();
}

// For a lone view, kPlay and kGoToStart are not in the table, and setGesture() silently passes
// over them, so one list serves both constructors.
void SongCommands::addGestures() {
    const char* const lanesMenu = "Hold a lane (or the right mouse button): its menu";
    setGesture(kPlay, "The action softkey at the bottom left");
    setGesture(kAddTrack, lanesMenu);
    setGesture(kRemoveTrack, lanesMenu);
    setGesture(kMove, "Drag a selected segment");
    setGesture(kDelete, lanesMenu);
    setGesture(kScissors, "From the lane's menu, then tap where to cut");
    setGesture(kZoomIn, "Ctrl and the wheel up, or spread two fingers");
    setGesture(kZoomOut, "Ctrl and the wheel down, or pinch");
    setGesture(kGoToStart, "Tap the measure strip at its start");
    setGesture(kUseTake, "Double tap the alternative");
    const char* const markersMenu = "Hold the marker in the measure strip: its menu";
    setGesture(kRenameMarker, markersMenu);
    setGesture(kRemoveMarker, markersMenu);
}

void SongCommands::setGesture(int id, const char* gesture) {
    for (SongCommand& command : table) {
        if (command.id == id) {
            command.gesture = QString::fromUtf8(gesture);
        }
    }
}

// The keys page names a command as it reads with nothing done and the transport stopped, not
// by what its menu item says now ("Undo Add marker", "Stop", "Punch in").
QString SongCommands::plainName(const SongCommand& command) {
    // The cases are the commands whose text function asks the window; the others return a fixed
    // text. A new command with changing text needs a case here, or the page would show the state
    // it was opened in.
    switch (command.id) {
    case kUndo:
        return QStringLiteral("Undo");
    case kRedo:
        return QStringLiteral("Redo");
    case kPlay:
        return QStringLiteral("Play");
    case kStartRecording:
        return QStringLiteral("Start recording");
    default:
        return command.text();
    }
}

std::vector<KeysDialog::Row> SongCommands::keysAndGestures() const {
    std::vector<KeysDialog::Row> rows;
    std::vector<int> shown;
    // Adds one row at most per id. kAddTrack and kDelete stand in both the menu and the track
    // view's pop-up, so the menu's pass adds them and the pop-up's skips them. The prefix gives
    // "Snap: Beat", as "Beat" alone would say little outside its sub-menu.
    auto addRow = [&](int id, const QString& menuName = QString()) {
        const SongCommand* command = find(id);
        if (command == nullptr || std::find(shown.begin(), shown.end(), id) != shown.end()) {
            return;
        }
        shown.push_back(id);
        QStringList keys;
        // Shown as this platform writes its keys, unlike the portable text of the table, and with
        // all alternatives, so Redo lists both of its keys.
        for (const QKeySequence& sequence : sequencesOf(command->keys)) {
            keys << sequence.toString(QKeySequence::NativeText);
        }
        QString text = menuName + plainName(*command);
        text.remove(QStringLiteral("..."));
        rows.push_back({text, keys.join(QStringLiteral(", ")), command->gesture});
    };
    for (const int id : kMenuItems) {
        if (id == kMoveByKeysMenu) {
            for (const int moveId : kMoveByKeysItems) {
                addRow(moveId);
            }
        } else if (id == kSnapMenu) {
            for (const int snapId : kSnapItems) {
                addRow(snapId, QStringLiteral("Snap: "));
            }
        } else if (id != kSeparator) {
            addRow(id);
        }
    }
    for (const int id : kPopupItems) {
        if (id != kSeparator) {
            addRow(id);
        }
    }
    for (const int id : kMarkerPopupItems) {
        addRow(id);
    }
    // No command stands behind these, so they go past addRow() and leave the keys column empty.
    for (const auto& only : kGestureOnly) {
        rows.push_back({QString::fromUtf8(only[0]), QString(), QString::fromUtf8(only[1])});
    }
    return rows;
}

// For a command with a fixed text. checked and gesture start empty and are filled in afterwards
// where a command has them.
void SongCommands::add(int id, const char* text, QStringList keys, std::function<bool()> enabled,
                       std::function<void()> run, bool keysOnlyWhenEnabled) {
    const QString shown = text;
    table.push_back({id,
                     [shown] { return shown; },
                     std::move(keys),
                     std::move(enabled),
                     std::move(run),
                     keysOnlyWhenEnabled,
                     {},
                     QString()});
}

void SongCommands::addViewCommands(TrackView& v, const Song& song) {
    // The lambdas outlive this call, so they hold copied pointers. They ask the view and the song
    // anew each time rather than keep a state from when the table was built.
    TrackView* view = &v;
    const Song* shown = &song;
    const auto hasSegments = [view] { return !view->selectedSegments().empty(); };
    // Together with kOnlyWhileInProgress this leaves the arrows and Return to the window outside a
    // key move: Left then makes handleKey() return false.
    const auto keyMoving = [view] { return view->drag() == TrackView::Drag::KeyMove; };

    add(kAddTrack, "Add track", {"Ctrl+T"}, always, [view] { view->addTrack(); });
    add(
        kRemoveTrack, "Remove track...", {}, [view] { return view->selectedTrack() != nullptr; },
        [view] { view->removeSelectedTrack(); });
    add(kMove, "Move", {}, hasSegments, [view] { view->startKeyMove(); });
    add(kDelete, "Delete", {"Backspace"}, hasSegments, [view] { view->deleteSelectedSegments(); });
    add(
        kRemoveFades, "Remove fades", {},
        [view] { return SegmentEdits::hasFades(view->selectedSegments(), view->selectedTrack()); },
        [view] { view->removeFades(); });
    add(
        kScissors, "Scissors", {}, [shown] { return !shown->tracks().empty(); },
        [view] { view->startScissors(); });
    // The selected segments at the play position, or with none the selected track's.
    add(
        kSplit, "Split", {"S"},
        [view] { return !view->selectedSegments().empty() || view->selectedTrack() != nullptr; },
        [view] { view->splitAtPlayPosition(); });
    // The selected segments; with none, the selected track after its question.
    add(
        kDeleteOrRemoveTrack, "Delete or remove track...", {"Del"},
        [view] { return !view->selectedSegments().empty() || view->selectedTrack() != nullptr; },
        [view] {
            // Asked again because run(id) does not look at enabled. Selected segments win over the
            // selected track, and with neither nothing happens.
            if (!view->selectedSegments().empty()) {
                view->deleteSelectedSegments();
            } else if (view->selectedTrack() != nullptr) {
                view->removeSelectedTrack();
            }
        });
    add(kCopy, "Copy", {"Ctrl+C"}, hasSegments, [view] { view->copySelectedSegments(); });
    add(kCut, "Cut", {"Ctrl+X"}, hasSegments, [view] { view->cutSelectedSegments(); });
    // At the play position on the selected track.
    add(
        kPaste, "Paste", {"Ctrl+V"}, [view] { return view->canPaste(); },
        [view] { view->pasteAtPlayPosition(); });
    add(kDuplicate, "Duplicate", {"Ctrl+D"}, hasSegments,
        [view] { view->duplicateSelectedSegments(); });
    // At the play position, named at once.
    add(kAddMarker, "Add marker", {"Ctrl+M"}, always, [view] { view->addMarker(); });
    const auto hasMarkers = [shown] { return !shown->markers().empty(); };
    add(kNextMarker, "Next marker", {}, hasMarkers, [view] { view->locateToMarker(true); });
    add(kPreviousMarker, "Previous marker", {}, hasMarkers,
        [view] { view->locateToMarker(false); });
    // A held marker is numbered from 0 up; a negative number means none, and then both commands
    // below are disabled.
    const auto markerHeld = [view] { return view->heldMarker() >= 0; };
    add(kRenameMarker, "Rename marker...", {}, markerHeld, [view] { view->renameHeldMarker(); });
    add(kRemoveMarker, "Remove marker", {}, markerHeld, [view] { view->removeHeldMarker(); });
    // Only a drag, a move or the scissors in progress; otherwise Escape closes the window.
    add(
        kCancel, "Cancel", {"Esc"},
        [view] { return view->drag() != TrackView::Drag::None || view->inScissorsMode(); },
        [view] { view->cancelDrag(); }, kOnlyWhileInProgress);
    // A beat per arrow press, a frame with Shift, a lane up or down.
    add(
        kMoveEarlier, "Earlier", {"Left"}, keyMoving, [view] { view->keyMoveBy(-1, kByBeat); },
        kOnlyWhileInProgress);
    add(
        kMoveLater, "Later", {"Right"}, keyMoving, [view] { view->keyMoveBy(1, kByBeat); },
        kOnlyWhileInProgress);
    add(
        kMoveFrameEarlier, "A frame earlier", {"Shift+Left"}, keyMoving,
        [view] { view->keyMoveBy(-1, kByFrame); }, kOnlyWhileInProgress);
    add(
        kMoveFrameLater, "A frame later", {"Shift+Right"}, keyMoving,
        [view] { view->keyMoveBy(1, kByFrame); }, kOnlyWhileInProgress);
    // Keys match with exactly their modifiers, so Shift+Up needs its own entry. Whoever steps by
    // frames with Shift held can then change lanes without letting go.
    add(
        kMoveLaneUp, "A lane up", {"Up", "Shift+Up"}, keyMoving, [view] { view->keyMoveLanes(-1); },
        kOnlyWhileInProgress);
    add(
        kMoveLaneDown, "A lane down", {"Down", "Shift+Down"}, keyMoving,
        [view] { view->keyMoveLanes(1); }, kOnlyWhileInProgress);
    // Return and the keypad's Enter are two different keys to Qt, and exact matching calls for
    // each with and without Shift.
    add(
        kPlace, "Place", {"Return", "Shift+Return", "Enter", "Shift+Enter"}, keyMoving,
        [view] { view->placeKeyMove(); }, kOnlyWhileInProgress);
    // "+" needs Shift on many keyboards; "=" shares its key.
    add(kZoomIn, "Zoom in", {"+", "Shift++", "=", "Shift+="}, always, [view] { view->zoomIn(); });
    add(kZoomOut, "Zoom out", {"-", "Shift+-", "_", "Shift+_"}, always,
        [view] { view->zoomOut(); });
    add(kZoomToSong, "Zoom to song", {"Ctrl+0"}, always, [view] { view->zoomToSong(); });
    // The pressed alternative plays over its span instead of what played there.
    add(
        kUseTake, "Use this take", {}, [view] { return view->canUseTake(); },
        [view] { view->useTake(); });
}

void SongCommands::addWindowCommands(SongWindow& w) {
    SongWindow* window = &w;
    const auto stopped = [window] { return !window->isPlaying(); };

    // Written out instead of going through add(), whose text is fixed: the window supplies this
    // one at each call. Redo, Play and recording do the same; Loop is written out for its checked
    // function.
    table.push_back({kUndo,
                     [window] { return window->undoText(); },
                     {"Ctrl+Z"},
                     [window] { return window->canUndo(); },
                     [window] { window->undo(); },
                     false,
                     {},
                     QString()});
    table.push_back({kRedo,
                     [window] { return window->redoText(); },
                     {"Ctrl+Shift+Z", "Ctrl+Y"},
                     [window] { return window->canRedo(); },
                     [window] { window->redo(); },
                     false,
                     {},
                     QString()});
    add(kSaveSong, "Save song", {"Ctrl+S"}, always, [window] { window->saveSong(); });
    add(kSaveSongAs, "Save song as...", {"Ctrl+Shift+S"}, stopped,
        [window] { window->saveSongAs(); });
    add(kImportAudio, "Import audio...", {"Ctrl+I"}, stopped, [window] { window->importAudio(); });
    add(kOpenSong, "Open song...", {"Ctrl+O"}, always, [window] { window->openAnotherSong(); });
    add(kSongProperties, "Song properties...", {"Ctrl+P"}, stopped,
        [window] { window->editSongProperties(); });
    // Held back by a running export, not by playback, so it can be chosen while the song plays.
    add(
        kExportMixdown, "Export mixdown...", {"Ctrl+E"},
        [window] { return !window->exportRunning(); }, [window] { window->exportMixdown(); });
    add(kSettings, "Settings...", {"Ctrl+,"}, stopped, [window] { window->replaceDevices(); });
    add(kAbout, "About...", {"Ctrl+Shift+A"}, always, [window] { window->showAbout(); });
    add(kKeysAndGestures, "Keys and gestures", {"F1"}, always,
        [window] { window->showKeysAndGestures(); });
    table.push_back({kPlay,
                     [window] { return QString(window->isPlaying() ? "Stop" : "Play"); },
                     {"Space"},
                     always,
                     [window] { window->togglePlayback(); },
                     false,
                     {},
                     QString()});
    // Stopped, it starts a recording (with no track selected, onto a new track); playing, it
    // records at once onto the selected track (a punch-in); pressed again after a punch-in, it
    // stops the recording alone.
    table.push_back({kStartRecording,
                     [window] {
                         // canPunchOut() comes first here and in enabled, so an item reading "Stop
                         // recording" can be used even with no track selected. Playing with no
                         // track selected and nothing to punch out of, it reads "Punch in" and is
                         // disabled.
                         return QString(window->canPunchOut() ? "Stop recording"
                                        : window->isPlaying() ? "Punch in"
                                                              : "Start recording");
                     },
                     {"R"},
                     [window] {
                         return window->canPunchOut() || !window->isPlaying() ||
                                (window->canPunchIn() &&
                                 window->trackView().selectedTrack() != nullptr);
                     },
                     [window] { window->toggleRecording(); },
                     false,
                     [window] { return window->isRecording(); },
                     QString()});
    table.push_back({kLoop,
                     [] { return QString("Loop"); },
                     {"L"},
                     always,
                     [window] { window->toggleLooping(); },
                     false,
                     [window] { return window->transport().isLooping(); },
                     QString()});
    add(
        kLoopSelection, "Loop selection", {"Shift+L"},
        [window] { return !window->trackView().selectedSegments().empty(); },
        [window] { window->loopSelection(); });
    // The markers around the play position become the loop range, and looping turns on.
    add(
        kLoopBetweenMarkers, "Loop between markers", {},
        [window] { return window->canLoopBetweenMarkers(); },
        [window] { window->loopBetweenMarkers(); });
    add(kGoToStart, "Go to start", {"Home"}, always,
        [window] { window->onPositionChanged(TimeTicks()); });
    add(kGoToEnd, "Go to end", {"End"}, always,
        [window] { window->onPositionChanged(window->songEnd()); });
    const struct {
        int id;
        const char* text;
        Snap snap;
    } snaps[] = {{kSnapBeat, "Beat", Snap::Beat},
                 {kSnapMeasure, "Measure", Snap::Measure},
                 {kSnapOff, "Off", Snap::Off}};
    for (const auto& s : snaps) {
        // Copied by value into the lambdas, since the array is gone by the time a command runs.
        const Snap snap = s.snap;
        add(s.id, s.text, {}, always, [window, snap] { window->setSnap(snap); });
        // back() is the command add() has just put in, so nothing may be added in between. Only
        // the item whose snap equals the view's is checked, which makes the three a single choice
        // without a QActionGroup.
        table.back().checked = [window, snap] { return window->trackView().snap() == snap; };
    }
}

// The pointer leads into the table's vector. It stays good while this object lives, because only
// the constructors add commands.
const SongCommand* SongCommands::find(int id) const {
    for (const SongCommand& command : table) {
        if (command.id == id) {
            return &command;
        }
    }
    return nullptr;
}

// Appends to what the menu already holds, where the pop-up builders clear first, so a second call
// on the same menu would double its items.
void SongCommands::buildMenu(QMenu& menu) const {
    for (const int id : kMenuItems) {
        if (id == kMoveByKeysMenu) {
            QMenu* keys = menu.addMenu("Move by keys"); // owned by the menu
            for (const int moveId : kMoveByKeysItems) {
                addItem(*keys, moveId, true);
            }
        } else if (id == kSnapMenu) {
            // The three snap commands are added together, so one stands for all. Without this test
            // an empty "Snap" sub-menu would appear, as addItem() leaves out ids it cannot find.
            if (find(kSnapBeat) == nullptr) {
                continue; // a view outside a window
            }
            QMenu* snap = menu.addMenu("Snap"); // owned by the menu
            for (const int snapId : kSnapItems) {
                addItem(*snap, snapId, true);
            }
        } else {
            addItem(menu, id, true);
        }
    }
    refresh(menu);
}

// Connects no trigger: the id in the item's data is its whole link to the command. Enabled and
// checked are left to refresh(), which each builder calls last.
void SongCommands::addItem(QMenu& menu, int id, bool withKeys) const {
    if (id == kSeparator) {
        menu.addSeparator();
        return;
    }
    const SongCommand* command = find(id);
    if (command == nullptr) {
        return;
    }
    QAction* action = menu.addAction(command->text());
    action->setData(id);
    if (withKeys) {
        action->setShortcuts(sequencesOf(command->keys));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
}

// Clearing lets one QMenu serve every opening, but it deletes the items the menu owns, so a
// QAction got from itemOf() must not be kept across this call.
void SongCommands::buildPopup(QMenu& menu) const {
    menu.clear();
    for (const int id : kPopupItems) {
        addItem(menu, id, false);
    }
    refresh(menu);
}

// Both commands need a held marker, so the view must hold it before this runs or the items come
// out disabled.
void SongCommands::buildMarkerPopup(QMenu& menu) const {
    menu.clear();
    for (const int id : kMarkerPopupItems) {
        addItem(menu, id, false);
    }
    refresh(menu);
}

// An item that opens a sub-menu is only descended into, never matched to a command itself. One
// whose id is not in the table keeps its text and state.
void SongCommands::refresh(QMenu& menu) const {
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            refresh(*sub);
        } else if (const SongCommand* command =
                       action->isSeparator() ? nullptr : find(action->data().toInt())) {
            const QString text = command->text();
            if (action->text() != text) {
                action->setText(text);
            }
            action->setEnabled(command->enabled());
            // Checkable comes first, or the mark would not show. Qt flips a checkable item by
            // itself when it is chosen: choosing "Beat" while the snap is already the beat
            // unchecks it, and this sets it back from the command.
            if (command->checked) {
                action->setCheckable(true);
                action->setChecked(command->checked());
            }
        }
    }
}

// Searches depth first by the id in the data alone, so it needs no table and works on whatever
// addItem() filled.
QAction* SongCommands::itemOf(const QMenu& menu, int id) {
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = itemOf(*sub, id)) {
                return found;
            }
        } else if (!action->isSeparator() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

bool SongCommands::run(int id) const {
    const SongCommand* command = find(id);
    if (command == nullptr) {
        return false;
    }
    command->run();
    return true;
}

// The first match in table order wins. Qt flags keys from the keypad, so its plus arrives as
// Key_Plus with KeypadModifier; with the flag dropped it equals the "+" of Zoom in. The other
// modifiers count: Ctrl+Z finds Undo, Ctrl+Shift+Z Redo.
const SongCommand* SongCommands::commandForKey(int key, Qt::KeyboardModifiers modifiers) const {
    const QKeySequence pressed(
        QKeyCombination(modifiers & ~Qt::KeypadModifier, static_cast<Qt::Key>(key)));
    for (const SongCommand& command : table) {
        for (const QKeySequence& sequence : sequencesOf(command.keys)) {
            if (sequence == pressed) {
                return &command;
            }
        }
    }
    return nullptr;
}

// True means the key is taken, not that a command ran. Ctrl+C with no segment selected finds Copy
// disabled and returns true with nothing copied. Esc with no drag and no scissors finds Cancel
// disabled, but that was added with kOnlyWhileInProgress, so the result is false and the window
// may use the key.
bool SongCommands::handleKey(int key, Qt::KeyboardModifiers modifiers) const {
    const SongCommand* command = commandForKey(key, modifiers);
    if (command == nullptr) {
        return false;
    }
    if (command->enabled()) {
        command->run();
        return true;
    }
    return !command->keysOnlyWhenEnabled;
}
