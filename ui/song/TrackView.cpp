/*
 * Shows a song's tracks as lanes over time and turns taps, drags, wheel turns and key moves into
 * selections, scrolling, zooming and song edits. What is in view is held in spanStart, span and
 * topLane, and layout() builds the geometry for painting and hit tests afresh from them, so a
 * layout taken before a change of these is stale. Changes to them end in updateScrollBars(), which
 * also brings them back into range. A press on a segment starts a gesture that pointer moves drive
 * and the release turns into an edit. Segment and marker edits go through song->history(), whose
 * callbacks drop the raw track and segment pointers that have left the song.
 */
#include "ui/song/TrackView.h"

#include "engine/peaks/PeakTable.h"
#include "engine/peaks/TakePeaks.h"
#include "model/Marker.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/Take.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/PopupMenu.h"
#include "ui/framework/TextQuestion.h"
#include "ui/song/TrackViewOwner.h"
#include "ui/song/trackview/TouchGestures.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// One wheel notch scrolls an eighth of the view across, or one lane down.
constexpr int kNotch = 120;
constexpr int kNotchesPerView = 8;

} // namespace

// The order matters: layOut() returns early while laneBar is null, so both bars are made before it
// is called here. The view joins the history's listeners last, when its members are ready for a
// callback. The song must outlive the view, since the destructor still reaches its history.
TrackView::TrackView(Dialog* parent, TrackViewOwner* viewOwner, int height, Song* shownSong)
    : Control(parent, 0, 0, parent->clientWidthUnits(), height), owner(viewOwner),
      menu(std::make_unique<QMenu>()), song(shownSong) {
    // Kept before clamping: startSpan is also the least extent() and the span zoomToSong() shows
    // for a song without segments. Only span itself is held between kMinSpan and kMaxSpan.
    startSpan =
        TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()) * kVisibleMeasures,
                             static_cast<uint32_t>(song->tempo()));
    span = std::clamp(startSpan, kMinSpan, kMaxSpan);

    // Both bars have the window as parent, so Qt deletes them with it and the view holds plain
    // pointers.
    scrollBar = new QScrollBar(Qt::Horizontal, window());
    scrollBar->setFocusPolicy(Qt::NoFocus);
    scrollBar->setToolTip(QStringLiteral("Scroll along the song"));
    // Qt emits valueChanged during setRange and setValue too. Without the updatingBars test,
    // updateScrollBars() would write its own value, rounded to whole pixels, back into spanStart
    // and shift the view a little at each repaint.
    QObject::connect(scrollBar, &QScrollBar::valueChanged, scrollBar, [this](int value) {
        if (updatingBars) {
            return;
        }
        // The bar's value counts pixels from the song's start at the present zoom, so it is read
        // on an axis that begins at time zero and not at spanStart.
        spanStart = TimeAxis(TimeTicks(0), span, timeWidthPixels()).timeAt(value);
        invalidate();
    });
    // Only the user's own moves of the bar stop the following, not the view setting it.
    QObject::connect(scrollBar, &QScrollBar::actionTriggered, scrollBar,
                     [this](int) { line.stopFollowing(); });
    laneBar = new QScrollBar(Qt::Vertical, window());
    laneBar->setFocusPolicy(Qt::NoFocus);
    laneBar->setToolTip(QStringLiteral("Scroll through the tracks"));
    QObject::connect(laneBar, &QScrollBar::valueChanged, laneBar, [this](int value) {
        if (!updatingBars) {
            topLane = value;
            invalidate();
        }
    });

    window()->setFocusPolicy(Qt::ClickFocus);
    touch = std::make_unique<TouchGestures>(*this);
    layOut();
    song->history().addListener(this);
}

TrackView::~TrackView() {
    song->history().removeListener(this);
}

void TrackView::layOut() {
    if (laneBar == nullptr) {
        return; // still being made
    }
    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    const int timeWidth = timeWidthPixels();
    // Until the first paint no scale has been seen, so a resize keeps the starting span whatever
    // the width. Afterwards the scale is kept: 8000 ticks over 800 pixels become 10000 ticks over
    // 1000, still 10 ticks a pixel. The test for a positive old width guards the division, and the
    // 128-bit product cannot overflow.
    if (scaleShown && shownTimeWidth > 0 && timeWidth != shownTimeWidth) {
        // The same ticks a pixel across the new width.
        const auto wider = static_cast<__int128>(span.count()) * timeWidth / shownTimeWidth;
        span = std::clamp(TimeTicks(static_cast<int64_t>(wider)), kMinSpan, kMaxSpan);
    }
    shownTimeWidth = timeWidth;
    // One pixel wider than the window on either side, so the bar's outer edges fall outside it.
    scrollBar->setGeometry(-1, unitsToPixelsY(h - kScrollBarHeight), window()->width() + 2,
                           unitsToPixelsY(kScrollBarHeight));
    scrollBar->show();
    // Width and height are differences of converted edges, not converted lengths. Rounding units
    // to pixels therefore leaves no gap at the window's right side or above the horizontal bar.
    laneBar->setGeometry(unitsToPixelsX(w - kLaneBarWidth), unitsToPixelsY(kHeaderHeight),
                         window()->width() - unitsToPixelsX(w - kLaneBarWidth),
                         unitsToPixelsY(h - kScrollBarHeight) - unitsToPixelsY(kHeaderHeight));
    updateScrollBars();
}

// Returns a snapshot by value. Take a new one after anything that moves topLane, spanStart or
// span, updateScrollBars() included.
TrackLayout TrackView::layout() const {
    const auto& tracks = song->tracks();
    TrackLayout where(window()->width(), clientWidthUnits(), clientHeightUnits(),
                      static_cast<int>(tracks.size()), topLane, spanStart, span, tallestLane);
    if (!openStrips.empty()) {
        // An opened strip: lanes of its alternatives below the track's own.
        std::vector<int> lanes(tracks.size(), 0);
        // The vector runs parallel to the tracks; a closed strip keeps zero lanes.
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (isStripOpen(tracks[i].get())) {
                lanes[i] = static_cast<int>(TrackLayout::takeLanes(*tracks[i]).size());
            }
        }
        where.setStripLanes(std::move(lanes));
    }
    return where;
}

GestureScene TrackView::sceneFor(const TrackLayout& where) {
    return GestureScene{*song, chosen, where, lockedTrack(), snapMode};
}

int TrackView::laneHeight() const {
    return layout().laneHeight();
}

TimeAxis TrackView::axis() const {
    return layout().axis();
}

// One whole span past the later of the line and the song's end, so either can be scrolled to the
// left edge. With the line at 10, the song's end at 40 and a span of 8, the extent is 48 and the
// furthest view start is 40.
TimeTicks TrackView::extent() const {
    return std::max(std::max(linePosition(), songEnd()) + span, startSpan);
}

// Pulls spanStart and topLane back into range and then shows them on the bars. It repaints nothing
// itself, so callers invalidate; paint() can therefore call it without asking for another paint.
void TrackView::updateScrollBars() {
    updatingBars = true;
    // The horizontal bar counts pixels at the present zoom from the song's start.
    const int width = timeWidthPixels();
    const TimeAxis whole(TimeTicks(0), span, width);
    // The pixels that do not fit: an extent of three spans at a width of 1000 leaves 2000.
    // QScrollBar counts in int, and the limit of half INT_MAX lets the range plus a page step
    // still fit in one.
    const int64_t room = std::clamp<int64_t>(whole.xOf(extent()) - width, 0, INT_MAX / 2);
    // A song that got shorter (a track removed) brings the view back within it.
    spanStart = std::min(spanStart, std::max(TimeTicks(0), extent() - span));
    const int64_t at = std::clamp<int64_t>(whole.xOf(spanStart), 0, room);
    scrollBar->setRange(0, static_cast<int>(room));
    scrollBar->setPageStep(width);
    scrollBar->setSingleStep(std::max(1, width / 20));
    scrollBar->setValue(static_cast<int>(at));
    scrollBar->setEnabled(true);

    // Taken after spanStart was corrected. Of 12 rows with 8 visible, 4 are hidden, so topLane may
    // be 0 to 4; when all rows fit it goes back to 0 and the bar disappears.
    const TrackLayout where = layout();
    const int hidden = std::max(0, where.rows() - where.visibleLanes());
    topLane = std::clamp(topLane, 0, hidden);
    laneBar->setRange(0, hidden);
    laneBar->setPageStep(where.visibleLanes());
    laneBar->setValue(topLane);
    laneBar->setVisible(hidden > 0);
    updatingBars = false;
}

void TrackView::paint(platform::Canvas& canvas) {
    // From here on a change of width keeps the scale on screen instead of the span; see layOut().
    scaleShown = true;
    shownTimeWidth = timeWidthPixels();
    // The bars follow the song as it grows (takes recorded, tracks added) at every repaint.
    updateScrollBars();
    // Must follow updateScrollBars(), which may have moved spanStart or topLane; the gesture and
    // the painter then work from the same geometry.
    const TrackLayout where = layout();
    uint32_t fadeIn = 0;
    uint32_t fadeOut = 0;
    const Segment* fading = gesture ? gesture->fading(sceneFor(where), fadeIn, fadeOut) : nullptr;
    TrackScene scene{*song,          where,     selected, chosen, linePosition(), recording,
                     recordingStart, takePeaks, fading,   fadeIn, fadeOut};
    scene.looping = looping;
    scene.draggingLoop = loopDrag;
    scene.dragFrom = loopDragFrom;
    scene.dragTo = loopDragTo;
    // Later calls draw over earlier ones. The headers come after the lanes, the ghost and the
    // scissors, so they cover what reaches into them, and the play line comes last, on top.
    painter.paintMeasureStrip(canvas, scene);
    painter.paintLanes(canvas, scene);
    painter.paintSelection(canvas, scene);
    if (gesture && gesture->showsGhost()) {
        painter.paintGhost(canvas, scene, gesture->ghost(sceneFor(where)));
    }
    if (scissors && scissors->isHovering()) {
        painter.paintScissors(canvas, scene, scissors->hover());
    }
    painter.paintTrackHeaders(canvas, scene);
    painter.paintPlayLine(canvas, scene);
}

void TrackView::onCommand(const QObject*, int) {}

// A height below kMaxLaneHeight counts as kMaxLaneHeight. The lane height decides how many lanes
// fit, so the bars are set again.
void TrackView::setTallestLane(int units) {
    tallestLane = std::max(kMaxLaneHeight, units);
    updateScrollBars();
    invalidate();
}

// Takes x and y in dialog units, while pressPoint() is in pixels and is used where finer aim
// counts. A tap is for the measure strip, then for the scissors if they are out, then for the
// lanes. Selection is settled before the wait for a hold, so the menu acts on what was just
// pressed.
void TrackView::onTap(int x, int y) {
    // A pressed alternative lasts until the next tap, so "Use this take" cannot act on one pressed
    // earlier.
    alternative = nullptr;
    if (y < kHeaderHeight) {
        if (TrackLayout::inTrackHeader(x)) {
            return; // the corner above the track headers holds no time
        }
        // A drag from here may set the loop range; the press locates either way.
        headerPress = pressButton() == Qt::LeftButton;
        // The drag is armed but not begun: the start time is noted at the press, and
        // onPointerMove() sets loopDrag once the pointer has gone more than kLoopDragPixels. A
        // plain tap thus leaves the loop range as it was.
        loopDrag = false;
        headerPressX = pressPoint().x();
        loopDragFrom = loopDragTime(headerPressX, (pressModifiers() & Qt::ShiftModifier) != 0);
        loopDragTo = loopDragFrom;
        // On a marker: to the marker, and a hold opens its pop-up. Elsewhere the nearest beat
        // to the tapped time, and never a menu.
        const int px = pressButton() != Qt::NoButton ? pressPoint().x() : unitsToPixelsX(x);
        const int marker = layout().markerAt(song->markers(), px);
        // Off: the press's own pixel, finer than a dialog unit.
        const TimeTicks tapped = axis().timeAt(snapMode == Snap::Off ? px : unitsToPixelsX(x));
        // A marker wins over snapping, so the line lands exactly on it even between beats.
        line.moveTo(marker >= 0 ? song->markers()[static_cast<size_t>(marker)].position
                    : snapMode == Snap::Beat
                        ? tapped.snapToBeat(static_cast<uint32_t>(song->tempo()))
                        : snapping::snapped(*song, tapped, snapMode));
        owner->onPositionChanged(line.position());
        invalidate();
        if (marker >= 0 && commands != nullptr && recognizeTapAndHold()) {
            // Set only while the pop-up and its command run, because renameHeldMarker() and
            // removeHeldMarker() read it to know which marker is meant. Back at -1, both refuse.
            markerHeld = marker;
            commands->buildMarkerPopup(*menu);
            const int chosenId = runPopupMenu(*menu, window()->mapToGlobal(pressPoint()));
            commands->run(chosenId);
            markerHeld = -1;
        }
        return;
    }
    if (drag() == Drag::KeyMove) {
        endDrag(); // a tap leaves the keys' move without placing it
    }
    const auto& tracks = song->tracks();
    if (!tracks.empty()) {
        const TrackLayout where = layout();
        const int i = where.laneAtUnits(y);
        const bool onLane = i >= 0;
        // The press's own pixel, finer than a dialog unit, when there is a press.
        const int px = pressButton() != Qt::NoButton ? pressPoint().x() : unitsToPixelsX(x);
        const int py = pressButton() != Qt::NoButton ? pressPoint().y() : unitsToPixelsY(y);
        const bool adding = (pressModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
        // A tap on a track header or below the lanes is no cut: it goes on to the normal selection
        // and leaves the scissors out.
        if (scissors && onLane && !TrackLayout::inTrackHeader(x)) {
            // The cut is the whole meaning of this tap.
            selected = tracks[static_cast<size_t>(i)].get();
            // The cut is worked out before endScissors(), which destroys the gesture that computes
            // it.
            GestureResult cut = scissors->cut(sceneFor(where), *selected, where.axis().timeAt(px));
            endScissors();
            song->history().apply(std::move(cut.edit));
            owner->onSelectedTrackChanged(selected);
            window()->setFocus();
            invalidate();
            return;
        }
        // A tap below the last lane leaves no track selected.
        selected = nullptr;
        if (onLane) {
            selected = tracks[static_cast<size_t>(i)].get();
            const platform::Rect lane = where.laneRect(where.shownOf(i));
            // Opened, the strip is the lanes below the track's own; closed, the lane's foot.
            const int takeLane = where.takeLaneAtUnits(y);
            const bool open = where.stripLanes(i) > 0;
            const platform::Rect strip = TrackLayout::alternativesArea(lane);
            // Needs a real press, since the foot is tested against the press's pixel; a tap
            // without a button does not count as in the foot.
            const bool inFoot = selected->hasAlternatives() && pressButton() != Qt::NoButton &&
                                pressPoint().y() >= strip.top;
            // A negative doubleTapMs means the desktop's own double-click time; zero or more
            // replaces it.
            const int interval =
                doubleTapMs >= 0 ? doubleTapMs : QApplication::doubleClickInterval();
            const bool soon = sinceAlternativeTap.isValid() &&
                              sinceAlternativeTap.elapsed() < interval &&
                              pressButton() == Qt::LeftButton;
            // The second tap of a double tap whose first opened the strip lands where the
            // strip was: it still uses the alternative the first pointed at.
            const bool secondTap = open && inFoot && soon && tappedAlternative != nullptr &&
                                   where.alternativeAt(*selected, px) == tappedAlternative;
            // Example: a tap on the foot of a closed strip opens it and remembers alternative A. A
            // second quick tap in the same place finds the strip open and takeLane negative, but
            // the foot still points at A, so secondTap holds and A is used. Without that case the
            // second tap would be taken for one on the track's own segments.
            const bool inStrip = takeLane >= 0 || (inFoot && (!open || secondTap));
            if (TrackLayout::inTrackHeader(x)) {
                // The header: its buttons, or the name, which selects the track alone.
                if (where.inMuteBox(x, y)) {
                    selected->toggleMuted();
                } else if (where.inSoloBox(x, y)) {
                    selected->toggleSolo();
                }
            } else if (inStrip) {
                // The strip of alternatives: one is pressed (for "Use this take"), none selected.
                alternative = takeLane >= 0 ? where.alternativeAt(*selected, px, takeLane)
                                            : where.alternativeAt(*selected, px);
                // A closed strip opens wherever it is pressed; an open one closes only on an empty
                // part, so pressing a take leaves its lanes in place.
                if (pressButton() == Qt::LeftButton && (!open || alternative == nullptr)) {
                    setStripOpen(selected, !open);
                }
                if (!adding) {
                    chosen.clear();
                }
                // Compared before tappedAlternative is overwritten on the next line; the other way
                // round a first tap would match itself.
                const bool again =
                    alternative != nullptr && alternative == tappedAlternative && soon;
                tappedAlternative = pressButton() == Qt::LeftButton ? alternative : nullptr;
                sinceAlternativeTap.start();
                if (again) {
                    // Forgotten so that a third quick tap starts a new pair instead of using the
                    // take again.
                    tappedAlternative = nullptr;
                    useTake();
                }
            } else {
                SegmentPart part = SegmentPart::Body;
                Segment* hit = where.segmentAt(*selected, px, py, where.shownOf(i), chosen, part);
                bool collapseOnRelease = false;
                if (hit == nullptr) {
                    if (!adding) {
                        chosen.clear();
                    }
                } else if (adding) {
                    chosen.add(hit);
                } else if (!chosen.contains(hit)) {
                    chosen.selectOnly(hit);
                } else {
                    // Kept for a drag of them all; a plain tap selects it alone.
                    collapseOnRelease = part == SegmentPart::Body && chosen.size() > 1;
                }
                if (hit != nullptr && pressButton() == Qt::LeftButton) {
                    // A left press on a segment begins as a PressGesture. onPointerMove() replaces
                    // it with whatever gesture its motion() returns, and onRelease() finishes the
                    // one then in place.
                    gesture = std::make_unique<PressGesture>(*hit, part, pressPoint(), i,
                                                             collapseOnRelease);
                    gesture->begin(sceneFor(where));
                }
            }
        } else if (!adding) {
            chosen.clear();
        }
        owner->onSelectedTrackChanged(selected);
        window()->setFocus();
        invalidate();
    }
    if (!recognizeTapAndHold()) {
        return;
    }
    // A hold opens the menu; it drags nothing.
    endDrag();
    invalidate();
    if (commands == nullptr) {
        return;
    }
    commands->buildPopup(*menu);
    // A dismissed menu (0) changes nothing.
    commands->run(runPopupMenu(*menu, window()->mapToGlobal(pressPoint())));
}

// Times left of the song's start count as zero. With toFrame, which callers set from Shift, the
// pixel's own time is kept; otherwise it goes to a beat.
TimeTicks TrackView::loopDragTime(int x, bool toFrame) const {
    const TimeTicks t = std::max(axis().timeAt(x), TimeTicks());
    return toFrame ? t : t.snapToBeat(static_cast<uint32_t>(song->tempo()));
}

bool TrackView::isStripOpen(const Track* track) const {
    return std::find(openStrips.begin(), openStrips.end(), track) != openStrips.end();
}

void TrackView::setStripOpen(const Track* track, bool open) {
    if (open == isStripOpen(track)) {
        return;
    }
    if (open) {
        openStrips.push_back(track);
    } else {
        // The search finds the track, because the test at the top returned unless its strip was
        // open.
        openStrips.erase(std::find(openStrips.begin(), openStrips.end(), track));
    }
    // The number of rows has changed, so the bars and topLane are corrected before the layout
    // below is taken.
    updateScrollBars();
    const TrackLayout where = layout();
    const int index = SegmentEdits::laneOf(*song, track);
    if (open && index >= 0) {
        // Brings the opened lanes into view as far as they fit below the track's own.
        const int own = where.firstLane() + where.shownOf(index);
        // Example: own lane 5 with 4 strip lanes gives last 9. With 8 lanes visible from 0, it
        // scrolls to the smaller of 5 and 2, showing lanes 2 to 9. With 10 strip lanes it scrolls
        // to 5, since the track's own lane must not leave at the top.
        const int last = own + where.stripLanes(index);
        if (last >= topLane + where.visibleLanes()) {
            scrollToLane(std::min(own, last - where.visibleLanes() + 1));
        }
    }
    invalidate();
}

void TrackView::showLooping(bool on) {
    looping = on;
    invalidate();
}

// Checked on each call and not just at the press, since an edit in between can take the segment
// out of the song or make it the take in use.
Segment* TrackView::pressedAlternative() const {
    if (alternative == nullptr || song->trackOf(*alternative) == nullptr ||
        !alternative->isAlternative()) {
        return nullptr;
    }
    return alternative;
}

bool TrackView::canUseTake() const {
    const Segment* s = pressedAlternative();
    return s != nullptr && song->trackOf(*s) != lockedTrack();
}

bool TrackView::useTake() {
    Segment* s = pressedAlternative();
    if (s == nullptr) {
        return false;
    }
    const bool used = song->history().apply(SegmentEdits::useTake(*song, *s, lockedTrack()));
    // Cleared whether or not the edit was applied; another use needs another press.
    alternative = nullptr;
    invalidate();
    return used;
}

QString TrackView::toolTipAt(QPoint at) const {
    const int x = pixelsToUnitsX(at.x());
    const int y = pixelsToUnitsY(at.y());
    if (y < kHeaderHeight) {
        return TrackLayout::inTrackHeader(x)
                   ? QString()
                   : QStringLiteral("Tap to place the position at the nearest beat");
    }
    const TrackLayout where = layout();
    if (where.laneAtUnits(y) < 0) {
        return song->tracks().empty() ? QStringLiteral("Add a track: \"Add track\" in the menu "
                                                       "(Ctrl+T)")
                                      : QString();
    }
    if (where.takeLaneAtUnits(y) >= 0) {
        return QStringLiteral("Double-tap a take to use it, or hold for \"Use this take\"; tap an "
                              "empty part to close these lanes");
    }
    // The mute and solo boxes lie within the track header, so they are tested first; otherwise the
    // header's general text would answer for them.
    if (where.inMuteBox(x, y)) {
        return QStringLiteral("Mute: the track is not heard while on");
    }
    if (where.inSoloBox(x, y)) {
        return QStringLiteral("Solo: while any track is soloed, only the soloed tracks are heard");
    }
    if (TrackLayout::inTrackHeader(x)) {
        return QStringLiteral("Tap to select the track; hold for its menu");
    }
    return QStringLiteral("Tap a segment to select it, drag it to move it; hold for the menu");
}

// A press in the measure strip keeps the pointer until its release, even when it moves over the
// lanes. Otherwise the scissors follow any move, and a gesture follows only moves with the button
// down.
void TrackView::onPointerMove(const Pointer& pointer) {
    if (headerPress && pointer.pressed) {
        // Once begun, the drag stays one even if the pointer comes back within the limit.
        if (!loopDrag && std::abs(pointer.at.x() - headerPressX) > kLoopDragPixels) {
            loopDrag = true;
        }
        if (loopDrag) {
            loopDragTo = loopDragTime(pointer.at.x(), pointer.shift);
            invalidate();
        }
        return;
    }
    const TrackLayout where = layout();
    if (scissors) {
        scissors->motion(sceneFor(where), pointer);
        invalidate();
    }
    if (!pointer.pressed || !gesture || !gesture->endsOnRelease()) {
        return;
    }
    // motion() returns a gesture only when another is to take over, as when a press becomes a
    // drag; null keeps the present one.
    if (std::unique_ptr<TrackGesture> next = gesture->motion(sceneFor(where), pointer)) {
        gesture = std::move(next);
    } else if (gesture->drag() == Drag::Pending) {
        return; // a shaky tap is no drag
    }
    invalidate();
}

void TrackView::onRelease(const Pointer& pointer) {
    if (headerPress) {
        headerPress = false;
        if (loopDrag) {
            loopDrag = false;
            loopDragTo = loopDragTime(pointer.at.x(), pointer.shift);
            // Put in order, since a drag may go left: from beat 8 back to beat 4 sets the range 4
            // to 8.
            song->setLoopRange(std::min(loopDragFrom, loopDragTo),
                               std::max(loopDragFrom, loopDragTo));
            invalidate();
        }
        return;
    }
    if (!gesture || !gesture->endsOnRelease()) {
        return; // a move by keys is placed by Return
    }
    const TrackLayout where = layout();
    // Applying the edit can reach endDrag() through forgetWhatLeftTheSong(), so the gesture may
    // already be gone afterwards. The endDrag() below then does nothing.
    placeGesture(gesture->finish(sceneFor(where), pointer));
    endDrag();
    invalidate();
}

void TrackView::placeGesture(GestureResult result) {
    song->history().apply(std::move(result.edit));
    if (result.select != nullptr && result.select != selected) {
        // The selected track follows the segment the pointer moved.
        selected = result.select;
        keepSelectedInView();
        owner->onSelectedTrackChanged(selected);
    }
}

// Selection

void TrackView::selectSegment(Segment* segment, bool add) {
    // A null segment, or one no longer in the song, leaves the selection as it was, even without
    // add.
    Track* track = segment != nullptr ? song->trackOf(*segment) : nullptr;
    if (track == nullptr) {
        return;
    }
    if (!add) {
        chosen.clear();
    }
    chosen.add(segment);
    if (selected != track) {
        selected = track;
        owner->onSelectedTrackChanged(selected);
    }
    invalidate();
}

void TrackView::clearSegmentSelection() {
    chosen.clear();
    invalidate();
}

// While recording this is the selected track, otherwise null. It is worked out at each call, so
// segment edits and gestures get the state of that moment.
const Track* TrackView::lockedTrack() const {
    return recording ? selected : nullptr;
}

// Applying and reverting need the same care, because either can take tracks or segments out of the
// song: an applied removal, or a reverted addition.
void TrackView::onEditApplied(const SongEdit&) {
    forgetWhatLeftTheSong();
    invalidate();
}

void TrackView::onEditReverted(const SongEdit&) {
    forgetWhatLeftTheSong();
    invalidate();
}

void TrackView::onModifiedChanged(bool) {}

void TrackView::forgetWhatLeftTheSong() {
    if (selected != nullptr && SegmentEdits::laneOf(*song, selected) < 0) {
        selected = nullptr;
        owner->onSelectedTrackChanged(nullptr);
    }
    // The order of the two conditions matters: the chosen segments must be pruned even when no
    // gesture runs.
    if (chosen.forgetWhatLeft(*song) && gesture) {
        endDrag(); // what was being dragged is gone
    }
    // A strip whose last alternative went closes: new ones show closed.
    std::erase_if(openStrips, [this](const Track* t) {
        // laneOf() goes first, so a track that has left the song is not asked for its
        // alternatives.
        return SegmentEdits::laneOf(*song, t) < 0 || !t->hasAlternatives();
    });
}

// Moving, trimming, splitting and deleting

bool TrackView::showsGhost() const {
    return gesture && gesture->showsGhost();
}

// Drops the gesture without placing it. It may be called with none running, which lets callers use
// it before starting something new.
void TrackView::endDrag() {
    if (gesture) {
        gesture->abort();
        gesture.reset();
    }
}

// Undoes the hover tracking and the cursor that startScissors() set.
void TrackView::endScissors() {
    scissors.reset();
    setHoverTracking(false);
    window()->unsetCursor();
}

// Returns false when neither a gesture nor the scissors were active, so the caller can tell that
// nothing was cancelled.
bool TrackView::cancelDrag() {
    if (!gesture && !scissors) {
        return false;
    }
    if (scissors) {
        scissors->abort();
        endScissors();
    }
    endDrag();
    invalidate();
    return true;
}

// Needs at least one chosen segment. The move then lasts over many key presses, until
// placeKeyMove() places it or a tap, a cancel or another gesture ends it.
bool TrackView::startKeyMove() {
    if (chosen.empty()) {
        return false;
    }
    endDrag();
    gesture = std::make_unique<KeyMove>();
    gesture->begin(sceneFor(layout()));
    window()->setFocus();
    invalidate();
    return true;
}

void TrackView::keyMoveBy(int steps, bool frames) {
    if (drag() != Drag::KeyMove) {
        return;
    }
    // The cast holds because drag() was just found to be KeyMove.
    static_cast<KeyMove&>(*gesture).step(sceneFor(layout()), steps, frames);
    invalidate();
}

void TrackView::keyMoveLanes(int lanes) {
    if (drag() != Drag::KeyMove) {
        return;
    }
    static_cast<KeyMove&>(*gesture).stepLanes(sceneFor(layout()), lanes);
    invalidate();
}

bool TrackView::placeKeyMove() {
    if (drag() != Drag::KeyMove) {
        return false;
    }
    // The keys' steps have already set the place, so an empty Pointer is enough.
    placeGesture(gesture->finish(sceneFor(layout()), Pointer{}));
    endDrag();
    invalidate();
    return true;
}

bool TrackView::splitAtPlayPosition() {
    return song->history().apply(
        SegmentEdits::split(*song, chosen.segments(), selected, linePosition(), lockedTrack()));
}

void TrackView::startScissors() {
    endDrag();
    scissors = std::make_unique<ScissorsGesture>();
    scissors->begin(sceneFor(layout()));
    // The cut mark follows the pointer with no button down, so moves without a press must reach
    // onPointerMove().
    setHoverTracking(true);
    window()->setCursor(Qt::CrossCursor);
    window()->setFocus();
    invalidate();
}

bool TrackView::removeFades() {
    return song->history().apply(
        SegmentEdits::removeFades(*song, chosen.segments(), selected, lockedTrack()));
}

bool TrackView::deleteSelectedSegments() {
    return song->history().apply(SegmentEdits::remove(*song, chosen.segments(), lockedTrack()));
}

// Takes pixels. A point over the measure strip, below the lane area or beyond its sides gets the
// place as constructed, without time or track.
TrackView::DropPlace TrackView::dropPlace(QPoint pixel) const {
    const TrackLayout where = layout();
    DropPlace place;
    if (pixel.y() < unitsToPixelsY(kHeaderHeight) || pixel.y() >= where.lanesBottomPixels() ||
        pixel.x() < 0 || pixel.x() >= where.lanesWidthPixels()) {
        return place;
    }
    place.at = snapping::snapped(*song, where.axis().timeAt(pixel.x()), snapMode);
    const auto& tracks = song->tracks();
    // At least one pixel, as the next line divides by it.
    const int lanePixels = std::max(1, unitsToPixelsY(where.laneHeight()));
    // With a header of 30 pixels and lanes of 40, y at 120 gives (120 - 30) / 40 = 2; if the first
    // lane shown is 3, the row is 5. Rows from where.rows() on lie below the last lane and ask for
    // new tracks.
    const int row = where.firstLane() + (pixel.y() - unitsToPixelsY(kHeaderHeight)) / lanePixels;
    if (row < where.rows()) {
        // On a lane of an opened strip: onto the track whose strip it is.
        place.kind = DropPlace::Kind::OntoTrack;
        place.track = tracks[static_cast<size_t>(where.laneAtPixel(pixel.y()))].get();
    } else {
        place.kind = DropPlace::Kind::NewTracks;
    }
    return place;
}

bool TrackView::addMarker() {
    return song->history().apply(SongEdit::addMarker(*song, linePosition()));
}

bool TrackView::locateToMarker(bool next) {
    // Searches from line.position(), the position the owner is told of, and not from
    // linePosition(), where the line is drawn. Without a marker in that direction nothing moves.
    const auto to = next ? Marker::after(song->markers(), line.position())
                         : Marker::before(song->markers(), line.position());
    if (!to) {
        return false;
    }
    line.moveTo(*to);
    owner->onPositionChanged(line.position());
    invalidate();
    return true;
}

bool TrackView::renameHeldMarker() {
    if (markerHeld < 0 || static_cast<size_t>(markerHeld) >= song->markers().size()) {
        return false;
    }
    const size_t index = static_cast<size_t>(markerHeld);
    const QString name = QString::fromStdU16String(song->markers()[index].name);
    const std::optional<QString> answer = askForText(window(), "Rename marker", "Name:", name);
    // A dismissed question and a blank name both leave the marker as it is.
    if (!answer || answer->trimmed().isEmpty()) {
        return false;
    }
    return song->history().apply(SongEdit::renameMarker(*song, index, answer->toStdU16String()));
}

bool TrackView::removeHeldMarker() {
    if (markerHeld < 0) {
        return false;
    }
    return song->history().apply(SongEdit::removeMarker(*song, static_cast<size_t>(markerHeld)));
}

void TrackView::copySelectedSegments() {
    clipboard.copy(*song, chosen.segments());
}

bool TrackView::cutSelectedSegments() {
    return song->history().apply(
        SegmentEdits::cut(*song, chosen.segments(), clipboard, lockedTrack()));
}

bool TrackView::pasteAtPlayPosition() {
    return applyAndSelectAdded(
        SegmentEdits::paste(*song, clipboard, selected, linePosition(), lockedTrack()));
}

bool TrackView::duplicateSelectedSegments() {
    return applyAndSelectAdded(SegmentEdits::duplicate(*song, chosen.segments(), lockedTrack()));
}

// Finds what an edit added by comparing segment counts, so it relies on new segments going to the
// end of a track's list and on the tracks keeping their order. If the edit is not applied, the old
// selection stays.
bool TrackView::applyAndSelectAdded(std::unique_ptr<SongEdit> edit) {
    const auto& tracks = song->tracks();
    std::vector<size_t> counts;
    for (const auto& t : tracks) {
        counts.push_back(t->segments().size());
    }
    if (!song->history().apply(std::move(edit))) {
        return false;
    }
    chosen.clear();
    // A track that had 3 segments and now has 5 gets numbers 3 and 4 chosen. Tracks beyond the
    // counted ones are passed over.
    for (size_t i = 0; i < tracks.size() && i < counts.size(); ++i) {
        const auto& segments = tracks[i]->segments();
        for (size_t k = counts[i]; k < segments.size(); ++k) {
            chosen.add(segments[k].get());
        }
    }
    invalidate();
    return true;
}

bool TrackView::onWheel(const Wheel& wheel) {
    if (wheel.control) {
        // Zoom around the pointer; high-resolution wheels add up to whole notches.
        wheelRemainder += wheel.angleDelta.y() != 0 ? wheel.angleDelta.y() : wheel.angleDelta.x();
        // Four events of 30 make one step; a sum of 150 makes one step and keeps 30. Division
        // truncates towards zero, so -150 likewise gives -1 and keeps -30.
        const int steps = wheelRemainder / kNotch;
        wheelRemainder -= steps * kNotch;
        if (steps != 0) {
            zoomBy(steps, wheel.at.x());
        }
        return true;
    }
    // At a width of 800 a notch is 100 pixels, so an angle of -120 scrolls 100 pixels on. A pixel
    // delta, where the device sends one, is used as it is.
    const int notchPixels = std::max(1, timeWidthPixels() / kNotchesPerView);
    auto pixelsOf = [notchPixels](int pixelDelta, int angleDelta) {
        // Wheel down or swipe left moves on in the song.
        return pixelDelta != 0 ? -pixelDelta : -angleDelta * notchPixels / kNotch;
    };
    if (wheel.angleDelta.x() != 0 || wheel.pixelDelta.x() != 0) {
        // A touchpad's sideways swipe (or a tilting wheel).
        scrollByHand(pixelsOf(wheel.pixelDelta.x(), wheel.angleDelta.x()));
        return true;
    }
    const bool overLanes = wheel.at.y() >= unitsToPixelsY(kHeaderHeight);
    if (!wheel.shift && overLanes && lanesScroll()) {
        // Lanes that do not fit: the wheel over them goes down and up the tracks.
        // A lane a notch; a touchpad's small steps still move by one.
        const int dy = wheel.angleDelta.y();
        // An angle of 240 gives 2 lanes; 30 divides to 0 and so gives its sign, 1. Positive angles
        // lower topLane, that is, go up the tracks.
        const int lanes = dy / kNotch != 0 ? dy / kNotch : (dy > 0) - (dy < 0);
        scrollToLane(topLane - lanes);
        return true;
    }
    // Reached with Shift, over the measure strip or when all lanes fit: the vertical wheel then
    // moves along the song.
    scrollByHand(pixelsOf(wheel.pixelDelta.y(), wheel.angleDelta.y()));
    return true;
}

void TrackView::zoomBy(int steps, int anchorX) {
    if (steps == 0) {
        return;
    }
    // Each step divides the span by the square root of 2, so two steps in halve it and two steps
    // out double it.
    zoomAround(std::pow(std::sqrt(2.0), -steps), anchorX);
}

void TrackView::zoomAround(double factor, int anchorX) {
    const int width = timeWidthPixels();
    // Read before span changes. Example: from 400, a span of 1000 over 500 pixels puts an anchor
    // 100 pixels in at 600. Halving the span gives 1 tick a pixel, so the view must start at 600 -
    // 100 = 500.
    const TimeTicks anchor = axis().timeAt(anchorX);
    const auto wanted =
        static_cast<int64_t>(std::llround(static_cast<double>(span.count()) * factor));
    span = std::clamp(TimeTicks(wanted), kMinSpan, kMaxSpan);
    // The time under the anchor stays under it.
    const int64_t fromTimeLeft = std::max<int64_t>(0, anchorX - axis().left());
    const TimeTicks left = TimeAxis(TimeTicks(0), span, width).durationOf(fromTimeLeft);
    // Near the song's start the view cannot begin before zero, so there the anchor's time may move
    // on screen.
    spanStart = std::max(TimeTicks(0), anchor - left);
    updateScrollBars();
    invalidate();
}

// While a pinch lasts the painter draws peaks only; its end asks for a repaint so that the view is
// drawn in full again.
void TrackView::setPinching(bool on) {
    painter.setPeaksOnly(on);
    if (!on) {
        invalidate();
    }
}

void TrackView::zoomIn() {
    zoomAroundPlayPosition(1);
}

void TrackView::zoomOut() {
    zoomAroundPlayPosition(-1);
}

void TrackView::zoomAroundPlayPosition(int steps) {
    const TimeAxis view = axis();
    const TimeTicks position = line.position();
    if (spanStart <= position && position <= viewEnd()) {
        zoomBy(steps, static_cast<int>(view.xOf(position)));
        return;
    }
    zoomBy(steps, static_cast<int>(view.left()));
    // Done after the zoom, so that half of the new span is taken and the position comes to the
    // middle, as far as the song's limits allow.
    scrollTo(position - TimeTicks(span.count() / 2));
}

TimeTicks TrackView::songEnd() const {
    TimeTicks last;
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            last = std::max(last, segment->position() + segment->length());
        }
    }
    return last;
}

void TrackView::zoomToSong() {
    const TimeTicks last = songEnd();
    // A twentieth of room after the last take, so that its end shows.
    const TimeTicks wanted = last.count() > 0 ? last + TimeTicks(last.count() / 20) : startSpan;
    span = std::clamp(wanted, kMinSpan, kMaxSpan);
    spanStart = TimeTicks(0);
    updateScrollBars();
    invalidate();
}

// Keeps the start between zero and the last one extent() allows. It leaves following as it is;
// moves by the user's hand go through scrollByHand(), which stops it first, or the next position
// shown could page the view back.
void TrackView::scrollTo(TimeTicks start) {
    const TimeTicks furthest = std::max(TimeTicks(0), extent() - span);
    spanStart = std::clamp(start, TimeTicks(0), furthest);
    updateScrollBars();
    invalidate();
}

void TrackView::scrollByPixels(int dx) {
    scrollTo(spanStart + axis().durationOf(dx));
}

void TrackView::scrollByHand(int dx) {
    line.stopFollowing();
    scrollByPixels(dx);
}

bool TrackView::onSelectedSegment(QPoint p) const {
    const TrackLayout where = layout();
    const int lane = where.laneAtUnits(pixelsToUnitsY(p.y()));
    if (lane < 0 || where.takeLaneAtUnits(pixelsToUnitsY(p.y())) >= 0) {
        return false; // the lanes of an opened strip hold no selected segment
    }
    SegmentPart part = SegmentPart::Body;
    const Segment* hit = where.segmentAt(*song->tracks()[static_cast<size_t>(lane)], p.x(), p.y(),
                                         where.shownOf(lane), chosen, part);
    return hit != nullptr && chosen.contains(hit);
}

void TrackView::scrollToLane(int lane) {
    const TrackLayout where = layout();
    const int hidden = std::max(0, where.rows() - where.visibleLanes());
    topLane = std::clamp(lane, 0, hidden);
    updateScrollBars();
    invalidate();
}

// Scrolls no further than needed: with 8 lanes visible from 0, row 9 brings topLane to 2, while a
// row above the view becomes the top one.
void TrackView::keepSelectedInView() {
    const int index = SegmentEdits::laneOf(*song, selected);
    if (index < 0) {
        return;
    }
    // The track's own lane, counted over all lanes (opened strips' included).
    const TrackLayout where = layout();
    const int row = where.firstLane() + where.shownOf(index);
    if (row < topLane) {
        scrollToLane(row);
    } else if (row >= topLane + where.visibleLanes()) {
        scrollToLane(row - where.visibleLanes() + 1);
    }
}

void TrackView::addTrack() {
    selected = song->addTrack();
    keepSelectedInView();
    owner->onSelectedTrackChanged(selected);
    window()->setFocus();
    invalidate();
}

void TrackView::selectTrack(Track* track) {
    // Tracks not in this song are ignored, and selecting the present track again sends the owner
    // no second notice.
    if (track == nullptr || SegmentEdits::laneOf(*song, track) < 0 || track == selected) {
        return;
    }
    selected = track;
    keepSelectedInView();
    owner->onSelectedTrackChanged(selected);
    invalidate();
}

void TrackView::removeSelectedTrack() {
    if (selected == nullptr) {
        return;
    }
    const MessageBoxAnswer answer = showMessageBox(
        window(), "Are you sure you want to remove the selected track and all its audio segments?",
        "Remove track?", MessageBoxIcon::Question, MessageBoxButtons::OkCancel);
    if (answer != MessageBoxAnswer::Ok) {
        return;
    }
    song->removeTrack(selected);
    selected = nullptr;
    owner->onSelectedTrackChanged(nullptr);
    updateScrollBars();
    invalidate();
}

// Does not tell the owner, unlike advancePosition(). The old line and view start are noted first,
// because repaintLine() needs them to erase the line where it was.
void TrackView::showPosition(const TimeTicks& shown) {
    const TimeTicks before = linePosition();
    const TimeTicks startBefore = spanStart;
    line.showPosition(shown);
    follow(linePosition());
    repaintLine(before, startBefore);
}

void TrackView::advancePosition(TimeTicks duration) {
    line.advanceBy(duration);
    owner->onPositionChanged(line.position());
    follow(linePosition());
    invalidate();
}

// Where the line is drawn; splits, pastes and new markers go here. It is read apart from
// line.position(), which is what the owner is told.
TimeTicks TrackView::linePosition() const {
    return line.line();
}

void TrackView::showPlayPosition(TimeTicks shown) {
    const TimeTicks before = linePosition();
    const TimeTicks startBefore = spanStart;
    line.showHeardPosition(shown);
    follow(linePosition());
    repaintLine(before, startBefore);
}

void TrackView::startFollowing() {
    line.startFollowing();
    // Turns the page at once if the line is out of view, without waiting for the next position.
    follow(linePosition());
}

void TrackView::follow(TimeTicks t) {
    TimeTicks to;
    // pageFor() returns true only when the view has to turn, with the new start in to; otherwise
    // nothing is touched.
    if (line.pageFor(t, spanStart, span, to)) {
        spanStart = to;
        updateScrollBars();
    }
}

void TrackView::resetPosition() {
    showPosition(TimeTicks());
}

// The strip of pixels to repaint between two times, given in either order. Equal times give the
// line alone: at pixel 100 it runs from 99 to 102 when not recording.
platform::Rect TrackView::lineStrip(TimeTicks a, TimeTicks b) const {
    const TimeAxis view = axis();
    // Held to one pixel outside the view, so that a far-off time neither overflows the 32-bit
    // rectangle nor widens the strip beyond what is shown.
    const int64_t xa = std::clamp<int64_t>(view.xOf(a), view.left() - 1, view.right() + 1);
    const int64_t xb = std::clamp<int64_t>(view.xOf(b), view.left() - 1, view.right() + 1);
    // The recording box ends at the line: its rounded end moves with it.
    const int64_t before = recording ? unitsToPixelsX(4) + 3 : 1;
    return {static_cast<int32_t>(std::min(xa, xb) - before), 0,
            static_cast<int32_t>(std::max(xa, xb) + 2),
            unitsToPixelsY(clientHeightUnits() - kScrollBarHeight)};
}

void TrackView::repaintLine(TimeTicks before, TimeTicks startBefore) {
    if (spanStart != startBefore) {
        invalidate(); // paged: everything moved
        return;
    }
    // Comes before the test for a moved line, as peaks can arrive while the line stands still.
    if (recording && takePeaks != nullptr && takePeaks->growing() != nullptr) {
        // The take's peaks come a buffer at a time, behind the line: where they grew since,
        // the box was painted before they came.
        const PeakTable& grown = *takePeaks->growing();
        const TimeTicks grownEnd =
            recordingStart + TimeTicks::fromFrames(grown.frames(), grown.sampleRate());
        if (grownEnd != grownShown) {
            // Just the part between the old and the new end of the peaks: grown from 2 to 2.5
            // seconds, only that half second is painted again.
            invalidate(lineStrip(std::min(grownShown, grownEnd), std::max(grownShown, grownEnd)));
            grownShown = grownEnd;
        }
    }
    const TimeTicks now = linePosition();
    if (now == before) {
        return;
    }
    // The rest of the view is as it was painted last: only the old and the new line change.
    invalidate(lineStrip(before, before));
    invalidate(lineStrip(now, now));
    // The recording box has grown over the whole stretch between the two lines, not just at its
    // ends.
    if (recording) {
        invalidate(lineStrip(before, now));
    }
}

void TrackView::showRecording(TimeTicks start) {
    recordingStart = start;
    // No peaks are shown yet, so the first repaint for grown peaks begins at the take's start and
    // not where an earlier recording ended.
    grownShown = start;
    recording = true;
    invalidate();
}

void TrackView::stopShowingRecording() {
    // This also releases the selected track, since lockedTrack() returns null from here on.
    recording = false;
    invalidate();
}
