// The song on a time axis: a strip of measure numbers, one lane per track with its name and
// segments, an "M" box per lane that mutes the track, and the play position as a vertical
// line. Shows the play position it is given (the transport keeps it); a tap on the measure
// strip shows the tapped beat and asks the owner to move there. Holds the selected track and
// reports changes of it to its owner. The view scrolls along the song and zooms, follows the
// play line while the transport runs, and scrolls lanes that do not fit vertically.
//
// It also edits segments: it holds the selected segments (view state, not a song edit), moves
// them by dragging or with the keys, trims a selected segment by its edges, splits and deletes;
// each of these is one step of the song's history, made by SegmentEdits. Where things are is
// TrackLayout's, the painting TrackPainter's, a press in progress a TrackGesture's and the play
// line PlayLineFollower's; the view joins them to the widget. It hears every edit of the song,
// so that no selected track or segment outlives its place in the song after an undo or redo.
#pragma once

#include "core/TimeAxis.h"
#include "core/TimeTicks.h"
#include "model/SegmentClipboard.h"
#include "model/SongListener.h"
#include "platform/core/Colour.h"
#include "platform/core/Rect.h"
#include "ui/framework/Control.h"
#include "ui/song/PositionDisplay.h"
#include "ui/song/SongCommands.h"
#include "ui/song/trackview/PlayLineFollower.h"
#include "ui/song/trackview/SegmentSelection.h"
#include "ui/song/trackview/TrackGesture.h"
#include "ui/song/trackview/TrackLayout.h"
#include "ui/song/trackview/TrackPainter.h"

#include <QElapsedTimer>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

class Dialog;
class QMenu;
class QScrollBar;
class Segment;
class Song;
class TakePeaks;
class Track;
class TrackViewOwner;
class TouchGestures;

class TrackView : public Control, public PositionDisplay, private SongListener {
public:
    // Dialog units.
    static constexpr int kHeaderHeight = TrackLayout::kHeaderHeight;
    static constexpr int kScrollBarHeight = TrackLayout::kScrollBarHeight;
    static constexpr int kMaxLaneHeight = TrackLayout::kMaxLaneHeight;
    static constexpr int kVisibleMeasures = 8;
    static constexpr int kMinLaneHeight = TrackLayout::kMinLaneHeight;
    static constexpr int kLaneBarWidth = TrackLayout::kLaneBarWidth;
    static constexpr int kNameLeft = TrackLayout::kNameLeft;

    // The time across the view: from 1 s to 30 min; each zoom step is a factor of √2.
    static constexpr TimeTicks kMinSpan{TimeTicks::kTicksPerSecond};
    static constexpr TimeTicks kMaxSpan{30 * 60 * TimeTicks::kTicksPerSecond};

    // The pop-up's command ids.
    enum MenuCommand {
        kAddTrack = SongCommands::kAddTrack,
        kRemoveTrack = SongCommands::kRemoveTrack,
        kMove = SongCommands::kMove,
        kDelete = SongCommands::kDelete,
        kScissors = SongCommands::kScissors,
        kRemoveFades = SongCommands::kRemoveFades,
    };

    // Full width of the parent at the top, height in dialog units. The time across the view is
    // first eight measures at the song's tempo and signature now, whatever the width; it
    // changes only by zooming, also when the view is resized or the tempo changes.
    TrackView(Dialog* parent, TrackViewOwner* owner, int height, Song* song);
    ~TrackView() override;

    void paint(platform::Canvas& canvas) override;
    void onCommand(const QObject* child, int code) override;
    void onTap(int x, int y) override;
    // The header's buttons and name, the measure strip, the lanes: what a tap there does.
    QString toolTipAt(QPoint at) const override;
    void layOut() override;
    bool onWheel(const Wheel& wheel) override;
    void onPointerMove(const Pointer& pointer) override;
    void onRelease(const Pointer& pointer) override;

    // The position shown.
    TimeTicks playPosition() const { return line.position(); }
    Track* selectedTrack() const { return selected; }
    TimeTicks viewStart() const { return spanStart; }
    TimeTicks viewEnd() const { return spanStart + span; }
    // Ticks across the lanes' width.
    TimeTicks viewSpan() const { return span; }
    // Shows the position and repaints, paging when following; the owner is not told. A
    // position before the one shown (a locate, a stop) also ends the line's moving on.
    // Repaints only the play line's strips unless the view pages.
    void showPosition(const TimeTicks& position) override;
    // Shows position 0.
    void resetPosition();
    // Where the play line is drawn while the transport runs, between the positions shown
    // (which come a buffer at a time): the position heard from the output now. Follows it
    // when following; repaints only the strips of the old and the new line unless the view
    // pages.
    void showPlayPosition(TimeTicks shown);
    // The time the play line is drawn at.
    TimeTicks linePosition() const;
    // From now on the view keeps the play line in view, paging forward when it reaches the
    // right edge: on every play and locate. Scrolling by hand stops it.
    void startFollowing();
    bool isFollowing() const { return line.isFollowing(); }
    // While recording: a red box from `start` to the play line on the selected track, the
    // track the take will go to. stopShowingRecording takes it away.
    void showRecording(TimeTicks start);
    void stopShowingRecording();
    static constexpr platform::Colour kRecordingColour = TrackPainter::kRecordingColour;
    // Shows the position moved on by the duration and asks the owner to move there, as a tap
    // on the measure strip does.
    void advancePosition(TimeTicks duration);
    // The selected segments into the view's clipboard (their takes shared, not copied); cut
    // also removes them as one step.
    void copySelectedSegments();
    bool cutSelectedSegments();
    // The clipboard's segments at the play position on the selected track, selected then.
    bool canPaste() const { return !clipboard.empty() && selected != nullptr; }
    // Lets the clipboard's takes go: before the song closes, so that a take only it names is
    // deleted with the others.
    void clearClipboard() { clipboard.clear(); }
    bool pasteAtPlayPosition();
    // A copy of the selected segments right after them, selected then.
    bool duplicateSelectedSegments();
    // Where files dropped at the pixel of the view go: onto the lane's track at the time under
    // the pointer (to the snap), onto new tracks below the last lane (at that time), or,
    // elsewhere (the measure strip, the scroll bars), as "Import audio..." puts them.
    struct DropPlace {
        enum class Kind { AsImport, OntoTrack, NewTracks };
        Kind kind = Kind::AsImport;
        Track* track = nullptr;
        TimeTicks at;
    };
    DropPlace dropPlace(QPoint pixel) const;
    // Where a tap on the measure strip and a drag land (Shift: to the frame); Beat at first.
    Snap snap() const { return snapMode; }
    void setSnap(Snap snap) { snapMode = snap; }
    // A marker at the play position, named at once. "Add marker".
    bool addMarker();
    // Moves the play position to the nearest marker after or before it, as a tap on the
    // measure strip does; false when there is none.
    bool locateToMarker(bool next);
    // The marker whose pop-up is open (the one held in the measure strip), or -1.
    int heldMarker() const { return markerHeld; }
    // Asks for the held marker's new name; an empty or unchanged answer changes nothing.
    bool renameHeldMarker();
    bool removeHeldMarker();
    // Asks, then removes the selected track with its takes (the popup's "Remove track...").
    void removeSelectedTrack();
    // Appends a new track and selects it (the popup's "Add track").
    void addTrack();
    // Selects a track of the song (an imported file's) and keeps it in view.
    void selectTrack(Track* track);
    // Lane height in dialog units for the current number of tracks (at least kMinLaneHeight
    // when there is one, more on a touch screen: TrackLayout::minLaneHeight).
    int laneHeight() const;
    QMenu* popupMenu() const { return menu.get(); }
    // Where the pop-up's items come from (not owned); without a table a hold opens no pop-up.
    void setCommands(const SongCommands* table) { commands = table; }
    // How tall lanes grow when there are few tracks, in dialog units: kMaxLaneHeight unless
    // set taller (the song window lets them fill it up to TrackLayout::kTallestLanePixels).
    void setTallestLane(int units);

    // Where the waveforms come from (not owned; none: boxes without waveforms). A segment draws
    // its waveform once the peaks of its take are ready; the peaks' listener repaints the view.
    void setPeaks(TakePeaks* peaks) { takePeaks = peaks; }
    // The waveform's colour inside a box of the colour: a darker shade of it.
    static platform::Colour waveformColour(platform::Colour c) {
        return TrackPainter::waveformColour(c);
    }
    // How a muted track's lane, segments and name are coloured: washed out toward grey.
    static platform::Colour mutedColour(platform::Colour c) { return TrackPainter::mutedColour(c); }

    // Song time across the lanes' width in pixels: every time-to-x of the view goes through it.
    TimeAxis axis() const;
    // How far the view scrolls: the end of the last segment or the play line, whichever
    // is later, plus a view's width of room; never less than the eight measures of the start.
    TimeTicks extent() const;

    // Zooms by √2 per step (positive: in), keeping the time at pixel x where it is.
    void zoomBy(int steps, int anchorX);
    // Multiplies the time across the view by the factor (below 1: in), within kMinSpan and
    // kMaxSpan, keeping the time at pixel x where it is: a pinch's continuous zoom.
    void zoomAround(double spanFactor, int anchorX);
    // While a pinch goes on: its frames draw waveforms from the takes' peaks alone, and the
    // end repaints them in full.
    void setPinching(bool on);
    // One step in or out around the play position (the keys and the menu): it stays where it
    // is on screen, or comes to the middle when it was out of view.
    void zoomIn();
    void zoomOut();
    // The whole song across the view, from 0.
    void zoomToSong();
    // Shows the song from `start` on (kept within 0 and the extent).
    void scrollTo(TimeTicks start);
    // Scrolls by pixels (positive: later in the song).
    void scrollByPixels(int dx);
    // Scrolling by hand (a finger, the wheel): the view stops following.
    void scrollByHand(int dx);
    // True when pixel p of the view is on a selected segment or within its edges' or fade
    // handles' reach: a finger there edits it, elsewhere it scrolls.
    bool onSelectedSegment(QPoint p) const;

    // The selected segments, in the order they were selected; none by default. A tap on a
    // segment selects it (Shift or Ctrl+tap adds it), a tap on empty lane space clears them.
    const std::vector<Segment*>& selectedSegments() const { return chosen.segments(); }
    // Selects the segment of the song (adding it to the selection, or instead of it); its
    // track becomes the selected track.
    void selectSegment(Segment* segment, bool add);
    void clearSegmentSelection();

    // Colours of the editing marks: the outline and handles of a selected segment, the ghost
    // where a move or trim lands, the scissors' cut line.
    static constexpr platform::Colour kSelectionColour = TrackPainter::kSelectionColour;
    static constexpr platform::Colour kGhostColour = TrackPainter::kGhostColour;
    static constexpr platform::Colour kScissorsColour = TrackPainter::kScissorsColour;

    // What a press on a lane is doing, while it lasts; the menu's "Move" is a drag by keys.
    using Drag = TrackDrag;
    Drag drag() const { return gesture ? gesture->drag() : Drag::None; }
    // True while a move (by the pointer or the keys) or a trim shows its ghost.
    bool showsGhost() const;
    // Ends a drag, the menu's move or the scissors mode without changing the song; false when
    // none was in progress (Escape then keeps its meaning).
    bool cancelDrag();

    // The menu's "Move": the selected segments move by keys until placed. False without a
    // selection (or while recording onto its track).
    bool startKeyMove();
    // A beat per step (a frame per step with `frames`), positive later; stops at 0.
    void keyMoveBy(int steps, bool frames);
    // Lanes down (positive) or up, as far as there are lanes.
    void keyMoveLanes(int lanes);
    // Places the segments where the ghost shows them: one step "Move". False when nothing was
    // in move mode.
    bool placeKeyMove();

    // "Scissors": splits the selected segments at the play position, or with none selected
    // every segment of the selected track under it; one step. False when nothing was split.
    bool splitAtPlayPosition();
    // The menu's "Scissors": the next tap on a lane splits its segments under the tapped point.
    void startScissors();
    bool inScissorsMode() const { return scissors != nullptr; }
    // Removes the selected segments as one step "Delete"; their takes stay until nothing
    // names them. False without a selection.
    bool deleteSelectedSegments();
    // The menu's "Remove fades": off the selected segments, or with none the selected track's.
    bool removeFades();
    // While recording, the track the take goes to (the selected one): its segments are not
    // moved, trimmed, split or deleted, and nothing is moved onto it. None otherwise.
    const Track* lockedTrack() const;
    // Applies an edit that appends segments (a paste, a duplicate) and selects what it added.
    bool applyAndSelectAdded(std::unique_ptr<SongEdit> edit);

    // The loop range is drawn stronger while looping is on (the owner tells).
    void showLooping(bool on);
    // A drag along the measure strip of more than this many pixels sets the loop range (to
    // the beat, with Shift to the frame) rather than only locating.
    static constexpr int kLoopDragPixels = 6;
    bool isDraggingLoop() const { return loopDrag; }

    // A tap on a track's strip of alternatives opens it into one lane per take below the
    // track's own (the lanes below move down); a tap on their empty space closes it again.
    bool isStripOpen(const Track* track) const;
    void setStripOpen(const Track* track, bool open);

    // The alternative last pressed in a lane's strip, while it is in the song; none.
    Segment* pressedAlternative() const;
    // "Use this take": the pressed alternative plays over its span, what played there becomes
    // alternative; one step "Use take". False when there is none (or it is on the locked track).
    bool canUseTake() const;
    bool useTake();
    // Two taps on the same alternative less than this many milliseconds apart use it (a double
    // tap); the platform's double-click interval by default.
    void setDoubleTapInterval(int milliseconds) { doubleTapMs = milliseconds; }

    // The first lane shown below the measure strip, while the lanes scroll vertically; counted
    // over all lanes, the opened strips' too (TrackLayout::rows).
    int firstLane() const { return topLane; }
    void scrollToLane(int lane);
    QScrollBar* horizontalScrollBar() const { return scrollBar; }
    QScrollBar* laneScrollBar() const { return laneBar; }
    TouchGestures* touchGestures() const { return touch.get(); }

private:
    // The range a drag along the measure strip from `loopDragFrom` to pixel x sets.
    TimeTicks loopDragTime(int x, bool toFrame) const;
    void onEditApplied(const SongEdit& edit) override;
    void onEditReverted(const SongEdit& edit) override;
    void onModifiedChanged(bool modified) override;
    // Lets go of a selected track or segment that is no longer in the song.
    void forgetWhatLeftTheSong();

    // Where things are now.
    TrackLayout layout() const;
    GestureScene sceneFor(const TrackLayout& layout);
    // Ends the gesture in progress (the pointer's or the keys') without changing the song.
    void endDrag();
    void endScissors();
    // Applies the step a finished gesture made; its track becomes the selected one.
    void placeGesture(GestureResult result);

    int lanesWidthPixels() const { return layout().lanesWidthPixels(); }
    int timeWidthPixels() const { return layout().timeWidthPixels(); }
    int visibleLanes() const { return layout().visibleLanes(); }
    bool lanesScroll() const { return layout().lanesScroll(); }
    void keepSelectedInView();
    void updateScrollBars();
    // The pixels of the view that a play line anywhere from `a` to `b` covers, top to the
    // scroll bar (and the recording box's rounded end).
    platform::Rect lineStrip(TimeTicks a, TimeTicks b) const;
    // The line moved from `before`, the view started at `startBefore`: repaints what changed.
    void repaintLine(TimeTicks before, TimeTicks startBefore);
    // Pages forward (or back) so that the time is in view, while following.
    void follow(TimeTicks t);
    // The end of the last segment; 0 without any.
    TimeTicks songEnd() const;
    // Zooms by the steps around the play position (zoomIn, zoomOut).
    void zoomAroundPlayPosition(int steps);

    TrackViewOwner* owner;          // not owned
    TakePeaks* takePeaks = nullptr; // not owned
    TrackPainter painter;
    QScrollBar* scrollBar = nullptr; // children of the view's widget
    QScrollBar* laneBar = nullptr;
    std::unique_ptr<QMenu> menu;
    const SongCommands* commands = nullptr; // not owned
    Song* song;                             // not owned
    Track* selected = nullptr;
    TimeTicks spanStart;
    TimeTicks span;
    TimeTicks startSpan; // the eight measures of the start
    PlayLineFollower line;
    TimeTicks recordingStart; // valid while recording
    TimeTicks grownShown;     // where the recording's peaks ended when last repainted
    bool recording = false;
    int topLane = 0;
    int wheelRemainder = 0; // eighths of a degree of Ctrl+wheel not yet a zoom step
    bool updatingBars = false;
    // Once the view has been painted, a resize keeps the pixels per second: a wider view
    // shows more of the song. Before, the start's eight measures fill whatever width it gets.
    bool scaleShown = false;
    int tallestLane = kMaxLaneHeight; // dialog units
    int shownTimeWidth = 0;           // pixels, at the last lay-out

    SegmentSelection chosen;
    SegmentClipboard clipboard;
    int markerHeld = -1; // while its pop-up is open
    Snap snapMode = Snap::Beat;
    std::unique_ptr<TrackGesture> gesture;     // the press or the keys' move in progress
    std::unique_ptr<ScissorsGesture> scissors; // while the next lane tap splits
    std::unique_ptr<TouchGestures> touch;      // the fingers' pinch, scroll and swipe
    bool looping = false;
    // A press on the measure strip, and whether it became a drag that sets the loop range.
    bool headerPress = false;
    bool loopDrag = false;
    int headerPressX = 0;
    TimeTicks loopDragFrom;
    TimeTicks loopDragTo;
    Segment* alternative = nullptr; // checked against the song before use
    std::vector<const Track*> openStrips;
    // The alternative tapped last and when (a double tap uses it).
    const Segment* tappedAlternative = nullptr;
    QElapsedTimer sinceAlternativeTap;
    int doubleTapMs = -1; // -1: the platform's
};
