/*
 * Draws the song as a measure strip above a stack of lanes, and turns taps, wheel turns and scroll
 * bar moves into changes of the view. The shared state is spanStart (time at the left edge), span
 * (time across the lanes) and topLane (first lane shown). Scrolling and zooming change these and
 * then call updateScrollBars(), which brings them into range and copies them to the bars;
 * updatingBars keeps those copies from coming back as the user's scrolling. Tap coordinates and
 * lane heights are in dialog units, while the canvas, the wheel and the time axis use pixels.
 */
#include "ui/TrackView.h"

#include "model/Song.h"
#include "platform/Canvas.h"
#include "platform/ColourTable.h"
#include "platform/DialogUnits.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PopupMenu.h"
#include "ui/TrackViewOwner.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

using platform::Colour;
using platform::ColourTable;
using platform::SystemColour;

namespace {

// Two offsets of the measure strip are in pixels: marks and numbers start 4 below the top.
constexpr int kMarkTopPixels = 4;
// Measure marks closer than this (pixels) are left out, but for the labelled ones.
constexpr int kMinMarkGapPixels = 4;
// One wheel notch scrolls an eighth of the view across, or one lane down.
constexpr int kNotch = 120;
constexpr int kNotchesPerView = 8;

// Digits and the minus sign are ASCII, so widening char by char gives valid UTF-16.
std::u16string decimal(int64_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// percentOfB must lie in 0 to 100, or a channel could leave the range of uint8_t. Division drops
// the fraction: 200 and 100 at 45 percent give (200 * 55 + 100 * 45) / 100 = 155.
Colour mix(Colour a, Colour b, int percentOfB) {
    auto channel = [percentOfB](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>((x * (100 - percentOfB) + y * percentOfB) / 100);
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

} // namespace

Colour TrackView::mutedColour(Colour c) {
    // Most of the colour goes, and it moves toward a mid grey: "not heard" at a glance, on
    // light and dark palettes alike.
    const auto grey = static_cast<uint8_t>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
    // Pure red (255, 0, 0) has grey 76; the first mix gives (111, 60, 60) and the second (133,
    // 105, 105), so a trace of the hue is left.
    return mix(mix(c, {grey, grey, grey}, 80), {160, 160, 160}, 45);
}

// The song must exist already, since its tempo and signature are read here. The bars are made
// before layOut() places them.
TrackView::TrackView(Dialog* parent, TrackViewOwner* viewOwner, int height, Song* shownSong)
    : Control(parent, 0, 0, parent->clientWidthUnits(), height), owner(viewOwner),
      menu(std::make_unique<QMenu>()), song(shownSong) {
    // With 4 beats to the measure this is 32 beats. startSpan itself stays unclamped, as it is
    // also the least extent() and what zoomToSong() shows for a song without segments.
    startSpan =
        TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()) * kVisibleMeasures,
                             static_cast<uint32_t>(song->tempo()));
    span = std::clamp(startSpan, kMinSpan, kMaxSpan);

    scrollBar = new QScrollBar(Qt::Horizontal, window());
    scrollBar->setFocusPolicy(Qt::NoFocus);
    QObject::connect(scrollBar, &QScrollBar::valueChanged, scrollBar, [this](int value) {
        // Setting the bar from updateScrollBars() also raises valueChanged. Without this test
        // spanStart would be replaced by its own value rounded to a whole pixel.
        if (updatingBars) {
            return;
        }
        // The bar counts pixels from the song's start, so the axis that turns its value back into
        // time begins at 0 and not at spanStart.
        spanStart = TimeAxis(TimeTicks(0), span, lanesWidthPixels()).timeAt(value);
        invalidate();
    });
    // Only the user's own moves of the bar stop the following, not the view setting it.
    QObject::connect(scrollBar, &QScrollBar::actionTriggered, scrollBar,
                     [this](int) { following = false; });
    laneBar = new QScrollBar(Qt::Vertical, window());
    laneBar->setFocusPolicy(Qt::NoFocus);
    QObject::connect(laneBar, &QScrollBar::valueChanged, laneBar, [this](int value) {
        if (!updatingBars) {
            topLane = value;
            invalidate();
        }
    });

    // The entry without text becomes the separator. The id is kept as the action's data, by which
    // onTap() finds the remove item to enable or disable it.
    const struct {
        int id;
        const char* text;
    } items[] = {{kAddTrack, "Add track"},
                 {kRemoveTrack, "Remove track..."},
                 {0, nullptr},
                 {kMove, "Move"},
                 {kDelete, "Delete"},
                 {kScissors, "Scissors"}};
    for (const auto& item : items) {
        if (item.text == nullptr) {
            menu->addSeparator();
        } else {
            menu->addAction(item.text)->setData(item.id);
        }
    }
    window()->setFocusPolicy(Qt::ClickFocus);
    layOut();
}

// Defined here, where QMenu is a complete type, as the unique_ptr needs it to delete the menu.
TrackView::~TrackView() = default;

void TrackView::layOut() {
    if (laneBar == nullptr) {
        return; // still being made
    }
    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    // The bar reaches one pixel past the window on both sides, so its outermost columns are cut
    // off.
    scrollBar->setGeometry(-1, unitsToPixelsY(h - kScrollBarHeight), window()->width() + 2,
                           unitsToPixelsY(kScrollBarHeight));
    scrollBar->show();
    // Width and height are differences of converted edges, not converted differences. Rounding
    // therefore cannot open a gap between this bar and the window's edge or the horizontal bar.
    laneBar->setGeometry(unitsToPixelsX(w - kLaneBarWidth), unitsToPixelsY(kHeaderHeight),
                         window()->width() - unitsToPixelsX(w - kLaneBarWidth),
                         unitsToPixelsY(h - kScrollBarHeight) - unitsToPixelsY(kHeaderHeight));
    updateScrollBars();
}

// The lanes share the room between strip and scroll bar evenly, within the two limits. In a view
// 100 units high the room is 100 - 12 - 8 = 80: four tracks get 20 each, two would get 40 and are
// held to 32. An empty song returns early, as there is nothing to divide by.
int TrackView::laneHeight() const {
    const int n = static_cast<int>(song->tracks().size());
    if (n == 0) {
        return kMaxLaneHeight;
    }
    const int shared = (clientHeightUnits() - kHeaderHeight - kScrollBarHeight) / n;
    return std::max(kMinLaneHeight, std::min(kMaxLaneHeight, shared));
}

// Counts whole lanes only: a room of 80 with lanes of 32 gives 2. At least 1 is returned even when
// the view is too low for a lane, so paging and keepSelectedInView() still have a step to work
// with.
int TrackView::visibleLanes() const {
    return std::max(1, (clientHeightUnits() - kHeaderHeight - kScrollBarHeight) / laneHeight());
}

// Lanes shrink before they scroll. As long as laneHeight() can hand out an even share they all
// fit; only when the minimum height stops the shrinking are there more tracks than visible lanes.
bool TrackView::lanesScroll() const {
    return static_cast<int>(song->tracks().size()) > visibleLanes();
}

// The lane bar takes its strip off the time axis only while the lanes scroll. Painting, taps and
// zooming must share this width, or a tapped time would differ from the one drawn there. The
// minimum of 1 keeps the axis from having no width.
int TrackView::lanesWidthPixels() const {
    const int whole = window()->width();
    if (!lanesScroll()) {
        return whole;
    }
    return std::max(1, unitsToPixelsX(clientWidthUnits() - kLaneBarWidth));
}

TimeAxis TrackView::axis() const {
    return TimeAxis(spanStart, span, lanesWidthPixels());
}

// How far the view can scroll. A whole span is added after the last segment or the line, whichever
// is later: with the last end at 60 s and a span of 16 s the extent is 76 s, so the view can start
// at 60 s at the latest. Counting the line lets the view follow it past the last segment.
TimeTicks TrackView::extent() const {
    TimeTicks last = linePosition();
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            last = std::max(last, segment->position() + segment->length());
        }
    }
    return std::max(last + span, startSpan);
}

// Brings spanStart and topLane into range first, then shows them on the bars. Call it after a
// change of span, spanStart, topLane or the number of tracks.
void TrackView::updateScrollBars() {
    updatingBars = true;
    // The horizontal bar counts pixels at the present zoom from the song's start.
    const int width = lanesWidthPixels();
    const TimeAxis whole(TimeTicks(0), span, width);
    // The bar takes int values, while a long song at a close zoom may need more pixels than that;
    // the limit comes before the narrowing casts below.
    const int64_t room = std::clamp<int64_t>(whole.xOf(extent()) - width, 0, INT_MAX / 2);
    // A song that got shorter (a track removed) brings the view back within it.
    spanStart = std::min(spanStart, std::max(TimeTicks(0), extent() - span));
    const int64_t at = std::clamp<int64_t>(whole.xOf(spanStart), 0, room);
    scrollBar->setRange(0, static_cast<int>(room));
    scrollBar->setPageStep(width);
    // An arrow click moves a twentieth of the view, 40 pixels of 800, but at least one pixel in a
    // very narrow view.
    scrollBar->setSingleStep(std::max(1, width / 20));
    scrollBar->setValue(static_cast<int>(at));
    scrollBar->setEnabled(true);

    const int n = static_cast<int>(song->tracks().size());
    // Ten tracks with four visible lanes leave topLane the range 0 to 6. With nothing hidden the
    // range is 0 to 0, which also resets topLane when the view grows or tracks go.
    const int hidden = std::max(0, n - visibleLanes());
    topLane = std::clamp(topLane, 0, hidden);
    laneBar->setRange(0, hidden);
    laneBar->setPageStep(visibleLanes());
    laneBar->setValue(topLane);
    laneBar->setVisible(hidden > 0);
    updatingBars = false;
}

void TrackView::paint(platform::Canvas& canvas) {
    // The bars follow the song as it grows (takes recorded, tracks added) at every repaint.
    updateScrollBars();
    const TimeAxis view = axis();
    paintMeasureStrip(canvas, view);
    paintLanes(canvas, view);
    // The line is drawn last so that it lies over the strip, the lanes and their segments.
    const TimeTicks line = linePosition();
    if (spanStart <= line && line <= viewEnd()) {
        const int x = static_cast<int>(view.xOf(line));
        canvas.line(x, 0, x, unitsToPixelsY(clientHeightUnits() - kScrollBarHeight));
    }
}

void TrackView::paintMeasureStrip(platform::Canvas& canvas, const TimeAxis& view) {
    const int width = window()->width();
    const int headerBottom = unitsToPixelsY(kHeaderHeight);
    canvas.fillRect({0, 0, width, headerBottom}, ColourTable::colour(SystemColour::ButtonFace));
    canvas.line(0, headerBottom - 1, width, headerBottom - 1);

    // One measure length serves the whole strip, since the song has a single tempo and signature.
    // Mark m therefore stands at m times this length.
    const TimeTicks measure = TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()),
                                                   static_cast<uint32_t>(song->tempo()));
    // The length is a divisor below, so an empty measure leaves the strip without marks.
    if (measure.count() <= 0) {
        return;
    }
    // Only the measures in view: from the one the left edge lies in.
    const int64_t first = std::max<int64_t>(0, spanStart.count() / measure.count());
    // Pixels a measure takes, as a fraction: narrow measures are less than one pixel.
    const double measurePixels = static_cast<double>(measure.count()) *
                                 static_cast<double>(view.width()) /
                                 static_cast<double>(span.count());
    // Labels thin out by powers of two until the widest number (with a unit's gap either
    // side) fits between two labelled marks.
    const int64_t lastNumber = viewEnd().count() / measure.count() + 1;
    const double labelPixels =
        static_cast<double>(decimal(lastNumber).size() * dialogBaseUnitX() + unitsToPixelsX(2));
    // With labels 30 pixels wide and measures of 8, every goes 1, 2, 4 and stops at 4 * 8 = 32, so
    // measures 1, 5, 9 and so on are labelled. The upper limit ends the doubling even when a
    // measure is a vanishing part of a pixel.
    int64_t every = 1;
    while (static_cast<double>(every) * measurePixels < labelPixels && every < (int64_t{1} << 40)) {
        every *= 2;
    }
    const bool everyMark = measurePixels >= kMinMarkGapPixels;
    for (int64_t m = first; TimeTicks(m * measure.count()) < viewEnd(); ++m) {
        const bool labelled = m % every == 0;
        if (!labelled && !everyMark) {
            // Jump to the next labelled measure.
            m += every - m % every - 1;
            // The loop's own ++m makes the last step: with every at 8 and m at 3, m becomes 7 here
            // and 8 on the next pass. Without the jump a far zoom would walk through each hidden
            // measure.
            continue;
        }
        const int x = static_cast<int>(view.xOf(TimeTicks(m * measure.count())));
        // Labelled marks start higher than the others. Measures count from 0 here but from 1 on
        // screen, hence the m + 1 in the label.
        canvas.line(x, labelled ? kMarkTopPixels : headerBottom / 2, x, headerBottom);
        if (labelled) {
            canvas.textAt(x + unitsToPixelsX(1), kMarkTopPixels, decimal(m + 1));
        }
    }
}

// Works from topLane downward and relies on paint() having called updateScrollBars() first: a
// negative topLane would turn into a huge index in the cast to size_t.
void TrackView::paintLanes(platform::Canvas& canvas, const TimeAxis& view) {
    const auto& tracks = song->tracks();
    if (tracks.empty()) {
        return;
    }
    const int lane = laneHeight();
    const int width = view.width() > INT_MAX ? INT_MAX : static_cast<int>(view.width());
    const int lanesBottom = clientHeightUnits() - kScrollBarHeight;
    const Colour text = ColourTable::colour(SystemColour::StaticText);
    const Colour windowColour = ColourTable::colour(SystemColour::Window);
    const TimeTicks end = viewEnd();
    for (size_t i = static_cast<size_t>(topLane); i < tracks.size(); ++i) {
        const int top = kHeaderHeight + (static_cast<int>(i) - topLane) * lane;
        if (top >= lanesBottom) {
            break; // the lanes below are out of view
        }
        Track* track = tracks[i].get();
        // The bottom comes from the next lane's converted top, less the one pixel where the
        // dividing line goes, so neighbouring lanes meet without gaps whatever the rounding.
        const platform::Rect r{0, unitsToPixelsY(top), width, unitsToPixelsY(top + lane) - 1};
        const bool isSelected = track == selected;
        const bool muted = track->isMuted();
        if (isSelected) {
            const Colour selectedFill = ColourTable::colour(SystemColour::InfoBackground);
            canvas.fillRect(r, muted ? mutedColour(selectedFill) : selectedFill);
        } else if (muted) {
            canvas.fillRect(r, mutedColour(windowColour));
        }
        canvas.line(0, r.bottom, width, r.bottom);
        for (const auto& segment : track->segments()) {
            // Only what overlaps the view is drawn.
            if (segment->position() > end || segment->position() + segment->length() < spanStart) {
                continue;
            }
            const Colour fill = isSelected ? track->brush() : track->paleBrush();
            segment->draw(canvas, muted ? mutedColour(fill) : fill, r, spanStart, end);
        }
        // The same square, 2 to 10 units from the lane's corner, is tested in onTap(). Change both
        // together, or the box and the place that reacts to a tap drift apart.
        const platform::Rect box{unitsToPixelsX(2), unitsToPixelsY(top + 2), unitsToPixelsX(10),
                                 unitsToPixelsY(top + 10)};
        if (muted) {
            canvas.roundRect(box, unitsToPixelsX(2), unitsToPixelsY(2),
                             ColourTable::colour(SystemColour::ButtonFace));
        } else {
            canvas.hollowRoundRect(box, unitsToPixelsX(2), unitsToPixelsY(2));
        }
        canvas.textCentred(box, u"M");
        // The name at the lane's left, greyed with the lane while the track is muted.
        if (muted) {
            canvas.setPenColour(mix(text, windowColour, 55));
        }
        if (recording && isSelected) {
            // The take being recorded, growing with the play line.
            const TimeTicks now = std::max(linePosition(), recordingStart);
            // In lanes lower than 6 units, insets of 2 at top and bottom would leave next to
            // nothing of the take.
            const int inset = lane >= 6 ? unitsToPixelsY(2) : 0;
            // At a close zoom the ends can lie beyond the range of int, so they are limited before
            // the cast. One width to either side is far enough out for the cut not to show.
            const int x1 = static_cast<int>(
                std::clamp<int64_t>(view.xOf(recordingStart), -width, 2LL * width));
            const int x2 =
                static_cast<int>(std::clamp<int64_t>(view.xOf(now), -width, 2LL * width));
            if (x2 >= 0 && x1 <= width) {
                // A take that has just begun has both ends on the same pixel; x1 + 1 makes it
                // visible from the start.
                canvas.roundRect({x1, r.top + inset, std::max(x2, x1 + 1), r.bottom - inset},
                                 unitsToPixelsX(4), unitsToPixelsY(4), kRecordingColour);
            }
        }
        // Drawn after the segments and the take so that they do not cover the name.
        canvas.textAt(unitsToPixelsX(kNameLeft), unitsToPixelsY(top + 2), track->name());
        if (muted) {
            // The pen colour stays set on the canvas, so without this the next lanes would inherit
            // the grey.
            canvas.setPenColour(text);
        }
    }
}

// Nothing arrives here that needs an answer: the bars act through their own connections and the
// menu through the result of runPopupMenu().
void TrackView::onCommand(const QObject*, int) {}

// Takes dialog units. A tap on the strip sets the position and ends there; one below it first
// selects a lane, so that the menu of a held tap acts on the track under the finger.
void TrackView::onTap(int x, int y) {
    if (y < kHeaderHeight) {
        // The nearest beat to the tapped time; never opens the menu.
        position =
            axis().timeAt(unitsToPixelsX(x)).snapToBeat(static_cast<uint32_t>(song->tempo()));
        // linePosition() takes the later of two times, so a play line ahead of the tapped beat
        // would otherwise hide it.
        showingPosition = false;
        following = true;
        owner->onPositionChanged(position);
        invalidate();
        return;
    }
    const auto& tracks = song->tracks();
    if (!tracks.empty()) {
        // Cleared first, so a tap below the last lane selects nothing.
        selected = nullptr;
        const int lane = laneHeight();
        // With lanes of 20 units and topLane at 3, a tap at y 37 gives shown = 25 / 20 = 1 and so
        // track 4. It lies 5 units down in that lane, within the height of the mute box.
        const int shown = (y - kHeaderHeight) / lane;
        const int i = topLane + shown;
        const bool inLanes = y < clientHeightUnits() - kScrollBarHeight;
        if (inLanes && i < static_cast<int>(tracks.size())) {
            selected = tracks[static_cast<size_t>(i)].get();
            const int inLane = y - kHeaderHeight - shown * lane;
            if (x >= 2 && x <= 10 && inLane >= 2 && inLane <= 10) {
                selected->toggleMuted();
            }
        }
        owner->onSelectedTrackChanged(selected);
        window()->setFocus();
        invalidate();
    }
    // An empty song gets here too, which keeps "Add track" within reach when there is no lane to
    // press.
    if (!recognizeTapAndHold()) {
        return;
    }
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == kRemoveTrack) {
            action->setEnabled(selected != nullptr);
        }
    }
    switch (runPopupMenu(*menu, window()->mapToGlobal(pressPoint()))) {
    case kAddTrack:
        addTrack();
        break;
    case kRemoveTrack:
        removeSelectedTrack();
        break;
    default:
        break; // "Move", "Delete", "Scissors" and a dismissed menu change nothing
    }
}

// The cases are tried in order: zoom with Control, sideways movement, lanes that scroll, and last
// the song itself, which also gets the wheel when Shift is held. Each of them reports the event as
// handled.
bool TrackView::onWheel(const Wheel& wheel) {
    if (wheel.control) {
        // Zoom around the pointer; high-resolution wheels add up to whole notches.
        wheelRemainder += wheel.angleDelta.y() != 0 ? wheel.angleDelta.y() : wheel.angleDelta.x();
        // Three turns of 50 add up to 150: one step, with 30 kept for the next event. Division
        // truncates toward zero, so turning the other way works alike, -150 giving -1 and -30.
        const int steps = wheelRemainder / kNotch;
        wheelRemainder -= steps * kNotch;
        if (steps != 0) {
            zoomBy(steps, wheel.at.x());
        }
        return true;
    }
    // In lanes 800 pixels wide a notch is worth 100 pixels, so an angle of -120 scrolls 100 pixels
    // onward. A pixel delta, where there is one, is used as it comes.
    const int notchPixels = std::max(1, lanesWidthPixels() / kNotchesPerView);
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
        // 240 moves two lanes; -30 divides to 0 and falls back on its sign, -1. A positive delta
        // lowers topLane, which brings earlier tracks into view.
        const int lanes = dy / kNotch != 0 ? dy / kNotch : (dy > 0) - (dy < 0);
        scrollToLane(topLane - lanes);
        return true;
    }
    scrollByHand(pixelsOf(wheel.pixelDelta.y(), wheel.angleDelta.y()));
    return true;
}

// Each step scales the span by the square root of two, so two steps halve or double it; positive
// steps zoom in. With 2 s to 18 s in view and the anchor in the middle at 10 s, two steps give a
// span of 8 s, left is 4 s and the view starts at 6 s.
void TrackView::zoomBy(int steps, int anchorX) {
    if (steps == 0) {
        return;
    }
    const int width = lanesWidthPixels();
    // Must be read before span changes, while the pixel still stands for the old time.
    const TimeTicks anchor = axis().timeAt(anchorX);
    const double factor = std::pow(std::sqrt(2.0), -steps);
    const auto wanted =
        static_cast<int64_t>(std::llround(static_cast<double>(span.count()) * factor));
    span = std::clamp(TimeTicks(wanted), kMinSpan, kMaxSpan);
    // The time under the anchor stays under it.
    const TimeTicks left = TimeAxis(TimeTicks(0), span, width).durationOf(anchorX);
    // Near the song's start the view cannot begin before 0, so there the anchor gives way.
    spanStart = std::max(TimeTicks(0), anchor - left);
    updateScrollBars();
    invalidate();
}

// Zooms around the position while it is in view, so it keeps its place on screen. Otherwise the
// zoom comes first and the centring second, because half of the new span is needed for it.
void TrackView::zoomIn() {
    const TimeAxis view = axis();
    const bool inView = spanStart <= position && position <= viewEnd();
    if (inView) {
        zoomBy(1, static_cast<int>(view.xOf(position)));
        return;
    }
    zoomBy(1, 0);
    scrollTo(position - TimeTicks(span.count() / 2));
}

void TrackView::zoomOut() {
    const TimeAxis view = axis();
    const bool inView = spanStart <= position && position <= viewEnd();
    if (inView) {
        zoomBy(-1, static_cast<int>(view.xOf(position)));
        return;
    }
    zoomBy(-1, 0);
    // Half a span before an early position is negative, say 3 s - 8 s; scrollTo() turns that into
    // 0.
    scrollTo(position - TimeTicks(span.count() / 2));
}

// A song ending at 60 s gets a span of 63 s. One that needs more than kMaxSpan is shown from its
// start as far as that reaches.
void TrackView::zoomToSong() {
    TimeTicks last;
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            last = std::max(last, segment->position() + segment->length());
        }
    }
    // A twentieth of room after the last take, so that its end shows.
    const TimeTicks wanted = last.count() > 0 ? last + TimeTicks(last.count() / 20) : startSpan;
    span = std::clamp(wanted, kMinSpan, kMaxSpan);
    spanStart = TimeTicks(0);
    updateScrollBars();
    invalidate();
}

// Takes any start and limits it to the song. It leaves following alone, so the zoom methods can
// use it without ending the following.
void TrackView::scrollTo(TimeTicks start) {
    const TimeTicks furthest = std::max(TimeTicks(0), extent() - span);
    spanStart = std::clamp(start, TimeTicks(0), furthest);
    updateScrollBars();
    invalidate();
}

void TrackView::scrollByPixels(int dx) {
    scrollTo(spanStart + axis().durationOf(dx));
}

// For the user's own scrolling: were following left on, the next position update could pull the
// view back to the line. A tap on the strip or startFollowing() turns it on again.
void TrackView::scrollByHand(int dx) {
    following = false;
    scrollByPixels(dx);
}

// Out-of-range lanes are limited here, so onWheel() can pass topLane less any number of lanes.
void TrackView::scrollToLane(int lane) {
    const int hidden = std::max(0, static_cast<int>(song->tracks().size()) - visibleLanes());
    topLane = std::clamp(lane, 0, hidden);
    updateScrollBars();
    invalidate();
}

// Scrolls no further than needed: track 9 with four visible lanes makes topLane 6, its lane being
// the last one shown. With no selection nothing matches and the view stays.
void TrackView::keepSelectedInView() {
    const auto& tracks = song->tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == selected) {
            const int index = static_cast<int>(i);
            if (index < topLane) {
                scrollToLane(index);
            } else if (index >= topLane + visibleLanes()) {
                scrollToLane(index - visibleLanes() + 1);
            }
        }
    }
}

void TrackView::addTrack() {
    // Set before keepSelectedInView(), which looks for this track and works with the lane height
    // for the new count.
    selected = song->addTrack();
    keepSelectedInView();
    owner->onSelectedTrackChanged(selected);
    window()->setFocus();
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
    // Cleared before the owner is told, so that an owner asking selectedTrack() does not get the
    // removed track.
    selected = nullptr;
    owner->onSelectedTrackChanged(nullptr);
    updateScrollBars();
    invalidate();
}

void TrackView::showPosition(const TimeTicks& shown) {
    if (shown < position) {
        showingPosition = false; // moved back: the line starts again from here
    }
    position = shown;
    follow(linePosition());
    invalidate();
}

void TrackView::resetPosition() {
    showPosition(TimeTicks());
}

// Leaves showingPosition as it is, so a play line already ahead of the new position does not jump.
void TrackView::advancePosition(TimeTicks duration) {
    position += duration;
    owner->onPositionChanged(position);
    follow(linePosition());
    invalidate();
}

// While a play position is shown, the later of the two times wins: with position at 4.0 s and a
// play position of 3.9 s the line stays at 4.0 s instead of stepping back.
TimeTicks TrackView::linePosition() const {
    return showingPosition ? std::max(shownPosition, position) : position;
}

// Moves only the line; position stays and the owner hears nothing.
void TrackView::showPlayPosition(TimeTicks shown) {
    shownPosition = shown;
    showingPosition = true;
    follow(linePosition());
    invalidate();
}

void TrackView::startFollowing() {
    following = true;
    follow(linePosition());
}

void TrackView::follow(TimeTicks t) {
    if (!following) {
        return;
    }
    if (t >= viewEnd()) {
        // A page on: the old right edge becomes the left one, or the line itself after a jump.
        const TimeTicks page = viewEnd();
        // With page at 16 s and a span of 16 s, a line at 17 s turns to the page from 16 s, while
        // one at 40 s is past the next page too and becomes the left edge itself.
        spanStart = t >= page + span ? t : page;
        updateScrollBars();
    } else if (t < spanStart) {
        spanStart = std::max(TimeTicks(0), t);
        updateScrollBars();
    }
}

// Only sets what paintLanes() draws: a block from start to the line, in the lane of the selected
// track.
void TrackView::showRecording(TimeTicks start) {
    recordingStart = start;
    recording = true;
    invalidate();
}

void TrackView::stopShowingRecording() {
    recording = false;
    invalidate();
}
