#include "ui/song/TrackView.h"

#include "engine/peaks/PeakTable.h"
#include "engine/peaks/TakePeaks.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/Take.h"
#include "platform/core/Canvas.h"
#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/Dialog.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/PopupMenu.h"
#include "ui/song/TrackViewOwner.h"
#include "ui/song/WaveformPainter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <unordered_set>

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
// Text is at most this many average characters wide per character: what a repaint of part
// of the view reckons with to know whether a name or number reaches into it.
constexpr int kTextWidthFactor = 3;

// Pixels that a text of `characters` characters may take at most.
int textWidthBound(size_t characters) {
    return static_cast<int>(characters) * kTextWidthFactor * dialogBaseUnitX();
}

std::u16string decimal(int64_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

TimeTicks signedFromFrames(int64_t frames, uint32_t rate) {
    const TimeTicks d =
        TimeTicks::fromFrames(static_cast<uint64_t>(frames < 0 ? -frames : frames), rate);
    return frames < 0 ? TimeTicks(-d.count()) : d;
}

// a / b rounded to the nearest whole number, halves away from zero; b > 0.
int64_t roundedQuotient(int64_t a, int64_t b) {
    return a < 0 ? -((-a + b / 2) / b) : (a + b / 2) / b;
}

int64_t floorQuotient(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

Colour mix(Colour a, Colour b, int percentOfB) {
    auto channel = [percentOfB](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>((x * (100 - percentOfB) + y * percentOfB) / 100);
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Where a segment's waveform goes in the lane: inside the outline of the box that
// Segment::draw gives the columns [x1, x2), which is inset from the lane's edges alike.
platform::Rect waveformArea(const platform::Rect& lane, int64_t x1, int64_t x2) {
    int32_t top = lane.top;
    int32_t bottom = lane.bottom;
    if (bottom - top >= unitsToPixelsY(6)) {
        top += unitsToPixelsY(2);
        bottom -= unitsToPixelsY(2);
    }
    const auto clampX = [](int64_t x) {
        return static_cast<int32_t>(std::clamp<int64_t>(x, INT_MIN / 2, INT_MAX / 2));
    };
    return {clampX(x1 + 1), top + 1, clampX(x2 - 1), bottom - 1};
}

} // namespace

Colour TrackView::waveformColour(Colour c) {
    // Well darker than the box, on the pale fill of an unselected track as on the full one.
    return mix(c, Colour{0, 0, 0}, 55);
}

Colour TrackView::mutedColour(Colour c) {
    // Most of the colour goes, and it moves toward a mid grey: "not heard" at a glance, on
    // light and dark palettes alike.
    const auto grey = static_cast<uint8_t>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
    return mix(mix(c, {grey, grey, grey}, 80), {160, 160, 160}, 45);
}

TrackView::TrackView(Dialog* parent, TrackViewOwner* viewOwner, int height, Song* shownSong)
    : Control(parent, 0, 0, parent->clientWidthUnits(), height), owner(viewOwner),
      waveforms(std::make_unique<WaveformPainter>()), menu(std::make_unique<QMenu>()),
      song(shownSong) {
    startSpan =
        TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()) * kVisibleMeasures,
                             static_cast<uint32_t>(song->tempo()));
    span = std::clamp(startSpan, kMinSpan, kMaxSpan);

    scrollBar = new QScrollBar(Qt::Horizontal, window());
    scrollBar->setFocusPolicy(Qt::NoFocus);
    QObject::connect(scrollBar, &QScrollBar::valueChanged, scrollBar, [this](int value) {
        if (updatingBars) {
            return;
        }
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
    scrollBar->setGeometry(-1, unitsToPixelsY(h - kScrollBarHeight), window()->width() + 2,
                           unitsToPixelsY(kScrollBarHeight));
    scrollBar->show();
    laneBar->setGeometry(unitsToPixelsX(w - kLaneBarWidth), unitsToPixelsY(kHeaderHeight),
                         window()->width() - unitsToPixelsX(w - kLaneBarWidth),
                         unitsToPixelsY(h - kScrollBarHeight) - unitsToPixelsY(kHeaderHeight));
    updateScrollBars();
}

int TrackView::laneHeight() const {
    const int n = static_cast<int>(song->tracks().size());
    if (n == 0) {
        return kMaxLaneHeight;
    }
    const int shared = (clientHeightUnits() - kHeaderHeight - kScrollBarHeight) / n;
    return std::max(kMinLaneHeight, std::min(kMaxLaneHeight, shared));
}

int TrackView::visibleLanes() const {
    return std::max(1, (clientHeightUnits() - kHeaderHeight - kScrollBarHeight) / laneHeight());
}

bool TrackView::lanesScroll() const {
    return static_cast<int>(song->tracks().size()) > visibleLanes();
}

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

TimeTicks TrackView::extent() const {
    TimeTicks last = linePosition();
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            last = std::max(last, segment->position() + segment->length());
        }
    }
    return std::max(last + span, startSpan);
}

void TrackView::updateScrollBars() {
    updatingBars = true;
    // The horizontal bar counts pixels at the present zoom from the song's start.
    const int width = lanesWidthPixels();
    const TimeAxis whole(TimeTicks(0), span, width);
    const int64_t room = std::clamp<int64_t>(whole.xOf(extent()) - width, 0, INT_MAX / 2);
    // A song that got shorter (a track removed) brings the view back within it.
    spanStart = std::min(spanStart, std::max(TimeTicks(0), extent() - span));
    const int64_t at = std::clamp<int64_t>(whole.xOf(spanStart), 0, room);
    scrollBar->setRange(0, static_cast<int>(room));
    scrollBar->setPageStep(width);
    scrollBar->setSingleStep(std::max(1, width / 20));
    scrollBar->setValue(static_cast<int>(at));
    scrollBar->setEnabled(true);

    const int n = static_cast<int>(song->tracks().size());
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
    paintSelection(canvas, view);
    paintGhost(canvas, view);
    paintScissors(canvas, view);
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

    const TimeTicks measure = TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()),
                                                   static_cast<uint32_t>(song->tempo()));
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
            continue;
        }
        const int x = static_cast<int>(view.xOf(TimeTicks(m * measure.count())));
        const std::u16string number = labelled ? decimal(m + 1) : std::u16string();
        const int reach = unitsToPixelsX(1) + textWidthBound(number.size());
        if (!canvas.needsPainting({x, 0, x + reach, headerBottom})) {
            continue;
        }
        canvas.line(x, labelled ? kMarkTopPixels : headerBottom / 2, x, headerBottom);
        if (labelled) {
            canvas.textAt(x + unitsToPixelsX(1), kMarkTopPixels, number);
        }
    }
}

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
    for (size_t i = static_cast<size_t>(topLane); i < tracks.size(); ++i) {
        const int top = kHeaderHeight + (static_cast<int>(i) - topLane) * lane;
        if (top >= lanesBottom) {
            break; // the lanes below are out of view
        }
        Track* track = tracks[i].get();
        const platform::Rect r{0, unitsToPixelsY(top), width, unitsToPixelsY(top + lane) - 1};
        if (!canvas.needsPainting({r.left, r.top, r.right, r.bottom + 1})) {
            continue;
        }
        const bool isSelected = track == selected;
        const bool muted = track->isMuted();
        if (isSelected) {
            const Colour selectedFill = ColourTable::colour(SystemColour::InfoBackground);
            canvas.fillRect(r, muted ? mutedColour(selectedFill) : selectedFill);
        } else if (muted) {
            canvas.fillRect(r, mutedColour(windowColour));
        }
        canvas.line(0, r.bottom, width, r.bottom);
        paintSegments(canvas, view, *track, r, isSelected);
        if (recording && isSelected) {
            // The take being recorded, growing with the play line, under the mute box.
            const TimeTicks now = std::max(linePosition(), recordingStart);
            const int inset = lane >= 6 ? unitsToPixelsY(2) : 0;
            const int x1 = static_cast<int>(
                std::clamp<int64_t>(view.xOf(recordingStart), -width, 2LL * width));
            const int x2 =
                static_cast<int>(std::clamp<int64_t>(view.xOf(now), -width, 2LL * width));
            if (x2 >= 0 && x1 <= width) {
                canvas.roundRect({x1, r.top + inset, std::max(x2, x1 + 1), r.bottom - inset},
                                 unitsToPixelsX(4), unitsToPixelsY(4), kRecordingColour);
                // What has come in so far, growing with each buffer.
                if (takePeaks != nullptr && takePeaks->growing() != nullptr) {
                    WaveformPainter::Source source;
                    source.peaks = takePeaks->growing();
                    source.position = recordingStart;
                    source.frames = source.peaks->frames();
                    waveforms->draw(canvas, view,
                                    waveformArea(r, view.xOf(recordingStart), view.xOf(now)),
                                    source, waveformColour(kRecordingColour));
                    waveforms->flush(canvas);
                }
            }
        }
        const platform::Rect box{unitsToPixelsX(2), unitsToPixelsY(top + 2), unitsToPixelsX(10),
                                 unitsToPixelsY(top + 10)};
        if (canvas.needsPainting(box)) {
            if (muted) {
                canvas.roundRect(box, unitsToPixelsX(2), unitsToPixelsY(2),
                                 ColourTable::colour(SystemColour::ButtonFace));
            } else {
                canvas.hollowRoundRect(box, unitsToPixelsX(2), unitsToPixelsY(2));
            }
            canvas.textCentred(box, u"M");
        }
        // The name at the lane's left, greyed with the lane while the track is muted.
        if (muted) {
            canvas.setPenColour(mix(text, windowColour, 55));
        }
        const int nameLeft = unitsToPixelsX(kNameLeft);
        if (canvas.needsPainting(
                {nameLeft, r.top, nameLeft + textWidthBound(track->name().size()), r.bottom})) {
            canvas.textAt(nameLeft, unitsToPixelsY(top + 2), track->name());
        }
        if (muted) {
            canvas.setPenColour(text);
        }
    }
}

void TrackView::paintSegments(platform::Canvas& canvas, const TimeAxis& view, const Track& track,
                              const platform::Rect& lane, bool isSelected) {
    const TimeTicks end = viewEnd();
    const Colour fill = isSelected ? track.brush() : track.paleBrush();
    const Colour shown = track.isMuted() ? mutedColour(fill) : fill;
    const Colour dark = waveformColour(track.brush());
    const Colour wave = track.isMuted() ? mutedColour(dark) : dark;
    // Where the box's rounded ends may reach past its time: a pen and a corner.
    const int slack = unitsToPixelsX(4) + 2;
    for (const auto& segment : track.segments()) {
        // Only what overlaps the view, and the part of it being painted, is drawn.
        const TimeTicks from = segment->position();
        const TimeTicks to = from + segment->length();
        if (from > end || to < spanStart) {
            continue;
        }
        const int64_t x1 = std::max<int64_t>(view.xOf(from), -slack);
        const int64_t x2 = std::min<int64_t>(view.xOf(to), view.width() + slack);
        if (!canvas.needsPainting({static_cast<int32_t>(x1) - slack, lane.top,
                                   static_cast<int32_t>(x2) + slack, lane.bottom})) {
            continue;
        }
        if (waveforms->holdsAny(x1 - slack, x2 + slack)) {
            waveforms->flush(canvas); // before the box covers them
        }
        segment->draw(canvas, shown, lane, spanStart, end);
        const std::shared_ptr<Take>& take = segment->take();
        if (takePeaks == nullptr || !take || !take->hasAudio() || take->isConverting()) {
            continue; // a take without its waveform is marked by its box
        }
        WaveformPainter::Source source;
        source.peaks = takePeaks->peaksFor(*take);
        source.take = take;
        source.position = from;
        source.offset = segment->offset();
        source.frames = segment->frameCount();
        waveforms->draw(canvas, view, waveformArea(lane, view.xOf(from), view.xOf(to)), source,
                        wave);
    }
    waveforms->flush(canvas);
}

void TrackView::onCommand(const QObject*, int) {}

void TrackView::onTap(int x, int y) {
    if (y < kHeaderHeight) {
        // The nearest beat to the tapped time; never opens the menu.
        position =
            axis().timeAt(unitsToPixelsX(x)).snapToBeat(static_cast<uint32_t>(song->tempo()));
        showingPosition = false;
        following = true;
        owner->onPositionChanged(position);
        invalidate();
        return;
    }
    if (dragging == Drag::KeyMove) {
        endDrag(); // a tap leaves the keys' move without placing it
    }
    const auto& tracks = song->tracks();
    if (!tracks.empty()) {
        const int lane = laneHeight();
        const int shown = (y - kHeaderHeight) / lane;
        const int i = topLane + shown;
        const bool inLanes = y < clientHeightUnits() - kScrollBarHeight;
        const bool onLane = inLanes && i < static_cast<int>(tracks.size());
        // The press's own pixel, finer than a dialog unit, when there is a press.
        const int px = pressButton() != Qt::NoButton ? pressPoint().x() : unitsToPixelsX(x);
        const bool adding = (pressModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
        if (scissors && onLane) {
            // The cut is the whole meaning of this tap.
            scissors = false;
            hovering = false;
            setHoverTracking(false);
            window()->unsetCursor();
            selected = tracks[static_cast<size_t>(i)].get();
            song->history().apply(
                SegmentEdits::split(*song, {}, selected, axis().timeAt(px), lockedTrack()));
            owner->onSelectedTrackChanged(selected);
            window()->setFocus();
            invalidate();
            return;
        }
        selected = nullptr;
        if (onLane) {
            selected = tracks[static_cast<size_t>(i)].get();
            const int inLane = y - kHeaderHeight - shown * lane;
            if (x >= 2 && x <= 10 && inLane >= 2 && inLane <= 10) {
                selected->toggleMuted();
            } else {
                int part = 0;
                Segment* hit = segmentAt(*selected, px, part);
                collapseOnRelease = false;
                if (hit == nullptr) {
                    if (!adding) {
                        chosen.clear();
                    }
                } else if (adding) {
                    if (!isSelected(hit)) {
                        chosen.push_back(hit);
                    }
                } else if (!isSelected(hit)) {
                    chosen.assign(1, hit);
                } else {
                    // Kept for a drag of them all; a plain tap selects it alone.
                    collapseOnRelease = part == 0 && chosen.size() > 1;
                }
                if (hit != nullptr && pressButton() == Qt::LeftButton) {
                    dragging = Drag::Pending;
                    pressed = hit;
                    pressedPart = hit->hasAudio() ? part : 0;
                    dragFrom = pressPoint();
                    dragFromLane = i;
                    move = SegmentMove{};
                    move.rate = hit->hasAudio() ? hit->take()->sampleRate() : 0;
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
    for (QAction* action : menu->actions()) {
        const int id = action->data().toInt();
        if (id == kRemoveTrack) {
            action->setEnabled(selected != nullptr);
        } else if (id == kMove || id == kDelete) {
            action->setEnabled(!chosen.empty());
        } else if (id == kScissors) {
            action->setEnabled(!tracks.empty());
        }
    }
    switch (runPopupMenu(*menu, window()->mapToGlobal(pressPoint()))) {
    case kAddTrack:
        addTrack();
        break;
    case kRemoveTrack:
        removeSelectedTrack();
        break;
    case kMove:
        startKeyMove();
        break;
    case kDelete:
        deleteSelectedSegments();
        break;
    case kScissors:
        startScissors();
        break;
    default:
        break; // a dismissed menu changes nothing
    }
}

void TrackView::onPointerMove(const Pointer& pointer) {
    if (scissors) {
        hover = pointer.at;
        hovering = true;
        invalidate();
    }
    if (!pointer.pressed || dragging == Drag::None || dragging == Drag::KeyMove) {
        return;
    }
    if (dragging == Drag::Pending) {
        if ((pointer.at - dragFrom).manhattanLength() < QApplication::startDragDistance()) {
            return; // a shaky tap is no drag
        }
        dragging = pressedPart == 0  ? Drag::Move
                   : pressedPart < 0 ? Drag::TrimLeft
                                     : Drag::TrimRight;
        collapseOnRelease = false;
    }
    if (dragging == Drag::Move) {
        updateMove(pointer);
    } else {
        updateTrim(pointer);
    }
    invalidate();
}

void TrackView::onRelease(const Pointer& pointer) {
    switch (dragging) {
    case Drag::Pending:
        if (collapseOnRelease && pressed != nullptr) {
            chosen.assign(1, pressed);
        }
        break;
    case Drag::Move:
        updateMove(pointer);
        placeMove();
        break;
    case Drag::TrimLeft:
    case Drag::TrimRight:
        updateTrim(pointer);
        placeTrim();
        break;
    case Drag::KeyMove:
        return; // placed by Return
    case Drag::None:
        return;
    }
    endDrag();
    invalidate();
}

// Selection

void TrackView::selectSegment(Segment* segment, bool add) {
    Track* track = segment != nullptr ? song->trackOf(*segment) : nullptr;
    if (track == nullptr) {
        return;
    }
    if (!add) {
        chosen.clear();
    }
    if (!isSelected(segment)) {
        chosen.push_back(segment);
    }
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

bool TrackView::isSelected(const Segment* segment) const {
    return std::find(chosen.begin(), chosen.end(), segment) != chosen.end();
}

int TrackView::indexOf(const Track* track) const {
    const auto& tracks = song->tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const Track* TrackView::lockedTrack() const {
    return recording ? selected : nullptr;
}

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
    if (selected != nullptr && indexOf(selected) < 0) {
        selected = nullptr;
        owner->onSelectedTrackChanged(nullptr);
    }
    if (chosen.empty()) {
        return;
    }
    std::unordered_set<const Segment*> inSong;
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            inSong.insert(segment.get());
        }
    }
    const size_t before = chosen.size();
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                [&](const Segment* s) { return inSong.count(s) == 0; }),
                 chosen.end());
    if (chosen.size() != before && dragging != Drag::None) {
        endDrag(); // what was being dragged is gone
    }
}

// Geometry

platform::Rect TrackView::laneRect(int shown, const TimeAxis& view) const {
    const int lane = laneHeight();
    const int top = kHeaderHeight + shown * lane;
    const int width = view.width() > INT_MAX ? INT_MAX : static_cast<int>(view.width());
    return {0, unitsToPixelsY(top), width, unitsToPixelsY(top + lane) - 1};
}

platform::Rect TrackView::segmentBox(TimeTicks start, TimeTicks end, int shown,
                                     const TimeAxis& view) const {
    platform::Rect r = laneRect(shown, view);
    // As Segment::draw places it.
    if (r.bottom - r.top >= unitsToPixelsY(6)) {
        r.top += unitsToPixelsY(2);
        r.bottom -= unitsToPixelsY(2);
    }
    const int64_t width = std::max<int64_t>(1, view.width());
    r.left = static_cast<int32_t>(std::clamp<int64_t>(view.xOf(start), -width, 2 * width));
    r.right = static_cast<int32_t>(std::clamp<int64_t>(view.xOf(end), -width, 2 * width));
    return r;
}

int TrackView::laneAtPixel(int y) const {
    const int n = static_cast<int>(song->tracks().size());
    if (n == 0) {
        return 0;
    }
    const int lanePixels = std::max(1, unitsToPixelsY(laneHeight()));
    const int shown =
        static_cast<int>(floorQuotient(y - unitsToPixelsY(kHeaderHeight), lanePixels));
    return std::clamp(topLane + shown, 0, n - 1);
}

int TrackView::handleWidth() const {
    return std::max(4, unitsToPixelsX(3));
}

Segment* TrackView::segmentAt(const Track& track, int x, int& part) const {
    const TimeAxis view = axis();
    const int reach = handleWidth();
    const auto& segments = track.segments();
    part = 0;
    // A selected segment's edges first, so that a handle wins over what lies beside it.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        if (!isSelected(s) || !s->hasAudio()) {
            continue;
        }
        const int64_t x1 = view.xOf(s->position());
        const int64_t x2 = view.xOf(s->position() + s->length());
        const int64_t inside = std::min<int64_t>(reach, (x2 - x1) / 3);
        if (x >= x2 - inside && x <= x2 + reach) {
            part = 1;
            return it->get();
        }
        if (x >= x1 - reach && x <= x1 + inside) {
            part = -1;
            return it->get();
        }
    }
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        const int64_t x1 = view.xOf(s->position());
        const int64_t x2 = std::max(x1 + 1, view.xOf(s->position() + s->length()));
        if (x >= x1 && x <= x2) {
            return it->get();
        }
    }
    return nullptr;
}

// Moving and trimming

bool TrackView::showsGhost() const {
    return dragging == Drag::Move || dragging == Drag::KeyMove || dragging == Drag::TrimLeft ||
           dragging == Drag::TrimRight;
}

void TrackView::clampMove() {
    move = SegmentEdits::clamped(*song, chosen, move);
}

void TrackView::updateMove(const Pointer& pointer) {
    const TimeAxis view = axis();
    const TimeTicks moved = view.timeAt(pointer.at.x()) - view.timeAt(dragFrom.x());
    if (pointer.shift) {
        // Free, to the frame of the pressed segment's take.
        move.beats = 0;
        move.frames = move.rate != 0 ? moved.toNearestFrames(move.rate) : moved.count();
    } else {
        const auto beat =
            static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(song->tempo())));
        move.beats = roundedQuotient(moved.count(), beat);
        move.frames = 0;
    }
    move.lanes = laneAtPixel(pointer.at.y()) - dragFromLane;
    clampMove();
}

void TrackView::updateTrim(const Pointer& pointer) {
    trimAt = axis().timeAt(pointer.at.x());
}

SegmentEdge TrackView::trimmedEdge() const {
    return dragging == Drag::TrimLeft ? SegmentEdge::Left : SegmentEdge::Right;
}

void TrackView::placeMove() {
    Track* pressedTo = pressed != nullptr
                           ? SegmentEdits::destinationOf(*song, *pressed, move, lockedTrack())
                           : nullptr;
    song->history().apply(SegmentEdits::move(*song, chosen, move, lockedTrack()));
    if (pressedTo != nullptr && pressedTo != selected) {
        // The selected track follows the segment the pointer moved.
        selected = pressedTo;
        keepSelectedInView();
        owner->onSelectedTrackChanged(selected);
    }
}

void TrackView::placeTrim() {
    if (pressed != nullptr) {
        song->history().apply(
            SegmentEdits::trim(*song, *pressed, trimmedEdge(), trimAt, lockedTrack()));
    }
}

void TrackView::endDrag() {
    dragging = Drag::None;
    pressed = nullptr;
    pressedPart = 0;
    collapseOnRelease = false;
    move = SegmentMove{};
}

bool TrackView::cancelDrag() {
    if (dragging == Drag::None && !scissors) {
        return false;
    }
    if (scissors) {
        scissors = false;
        hovering = false;
        setHoverTracking(false);
        window()->unsetCursor();
    }
    endDrag();
    invalidate();
    return true;
}

bool TrackView::startKeyMove() {
    if (chosen.empty()) {
        return false;
    }
    endDrag();
    dragging = Drag::KeyMove;
    pressed = chosen.front();
    move.rate = 0;
    for (const Segment* s : chosen) {
        if (s->hasAudio()) {
            move.rate = s->take()->sampleRate();
            break;
        }
    }
    window()->setFocus();
    invalidate();
    return true;
}

void TrackView::keyMoveBy(int steps, bool frames) {
    if (dragging != Drag::KeyMove) {
        return;
    }
    if (frames) {
        move.frames += steps;
    } else {
        move.beats += steps;
    }
    clampMove();
    invalidate();
}

void TrackView::keyMoveLanes(int lanes) {
    if (dragging != Drag::KeyMove) {
        return;
    }
    move.lanes += lanes;
    clampMove();
    invalidate();
}

bool TrackView::placeKeyMove() {
    if (dragging != Drag::KeyMove) {
        return false;
    }
    placeMove();
    endDrag();
    invalidate();
    return true;
}

// Splitting and deleting

bool TrackView::splitAtPlayPosition() {
    return song->history().apply(
        SegmentEdits::split(*song, chosen, selected, linePosition(), lockedTrack()));
}

void TrackView::startScissors() {
    endDrag();
    scissors = true;
    hovering = false;
    setHoverTracking(true);
    window()->setCursor(Qt::CrossCursor);
    window()->setFocus();
    invalidate();
}

bool TrackView::deleteSelectedSegments() {
    return song->history().apply(SegmentEdits::remove(*song, chosen, lockedTrack()));
}

// The editing marks, drawn over the lanes.

void TrackView::paintSelection(platform::Canvas& canvas, const TimeAxis& view) {
    if (chosen.empty()) {
        return;
    }
    const int lanesBottom = unitsToPixelsY(clientHeightUnits() - kScrollBarHeight);
    const int handle = handleWidth();
    canvas.setPenColour(kSelectionColour);
    for (const Segment* s : chosen) {
        const int shown = indexOf(song->trackOf(*s)) - topLane;
        if (shown < 0) {
            continue;
        }
        const platform::Rect box =
            segmentBox(s->position(), s->position() + s->length(), shown, view);
        if (box.top >= lanesBottom || box.right < 0 || box.left > view.width()) {
            continue;
        }
        // A thick outline: the box and one just inside it.
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        canvas.hollowRoundRect({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                               unitsToPixelsX(4), unitsToPixelsY(4));
        // The handles that trim it: bars at both edges, half the box high.
        const int high = std::max(2, (box.bottom - box.top) / 2);
        const int top = box.top + (box.bottom - box.top - high) / 2;
        if (s->hasAudio() && box.right - box.left > 2 * handle) {
            canvas.fillRect({box.left + 1, top, box.left + 1 + handle, top + high},
                            kSelectionColour);
            canvas.fillRect({box.right - 1 - handle, top, box.right - 1, top + high},
                            kSelectionColour);
        }
    }
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

void TrackView::paintGhost(platform::Canvas& canvas, const TimeAxis& view) {
    if (!showsGhost()) {
        return;
    }
    const int lanesBottom = unitsToPixelsY(clientHeightUnits() - kScrollBarHeight);
    canvas.setPenColour(kGhostColour);
    auto outline = [&](const platform::Rect& box) {
        if (box.top >= lanesBottom || box.right < 0 || box.left > view.width()) {
            return;
        }
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        canvas.hollowRoundRect({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                               unitsToPixelsX(4), unitsToPixelsY(4));
    };
    if (dragging == Drag::TrimLeft || dragging == Drag::TrimRight) {
        uint32_t offset = 0;
        uint32_t frames = 0;
        SegmentEdits::trimmedFrames(*pressed, trimmedEdge(), trimAt, offset, frames);
        const uint32_t rate = pressed->take()->sampleRate();
        const int64_t first =
            pressed->position().toNearestFrames(rate) + offset - pressed->offset();
        const int shown = indexOf(song->trackOf(*pressed)) - topLane;
        if (shown >= 0) {
            outline(segmentBox(signedFromFrames(first, rate),
                               signedFromFrames(first + frames, rate), shown, view));
        }
    } else {
        for (const Segment* s : chosen) {
            const SegmentLanding landing = SegmentEdits::landingOf(*song, *s, move);
            const int shown = landing.lane - topLane;
            if (shown >= 0) {
                outline(segmentBox(landing.position, landing.position + s->length(), shown, view));
            }
        }
    }
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

void TrackView::paintScissors(platform::Canvas& canvas, const TimeAxis& view) {
    if (!scissors || !hovering || song->tracks().empty() ||
        hover.y() < unitsToPixelsY(kHeaderHeight) ||
        hover.y() >= unitsToPixelsY(clientHeightUnits() - kScrollBarHeight)) {
        return;
    }
    const platform::Rect lane = laneRect(laneAtPixel(hover.y()) - topLane, view);
    const int x = hover.x();
    const int tick = unitsToPixelsX(2);
    canvas.setPenColour(kScissorsColour);
    // The cut: a double line down the lane, marked at both ends.
    canvas.line(x, lane.top, x, lane.bottom);
    canvas.line(x + 1, lane.top, x + 1, lane.bottom);
    canvas.line(x - tick, lane.top + 1, x + tick + 2, lane.top + 1);
    canvas.line(x - tick, lane.bottom - 1, x + tick + 2, lane.bottom - 1);
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

bool TrackView::onWheel(const Wheel& wheel) {
    if (wheel.control) {
        // Zoom around the pointer; high-resolution wheels add up to whole notches.
        wheelRemainder += wheel.angleDelta.y() != 0 ? wheel.angleDelta.y() : wheel.angleDelta.x();
        const int steps = wheelRemainder / kNotch;
        wheelRemainder -= steps * kNotch;
        if (steps != 0) {
            zoomBy(steps, wheel.at.x());
        }
        return true;
    }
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
        const int lanes = dy / kNotch != 0 ? dy / kNotch : (dy > 0) - (dy < 0);
        scrollToLane(topLane - lanes);
        return true;
    }
    scrollByHand(pixelsOf(wheel.pixelDelta.y(), wheel.angleDelta.y()));
    return true;
}

void TrackView::zoomBy(int steps, int anchorX) {
    if (steps == 0) {
        return;
    }
    const int width = lanesWidthPixels();
    const TimeTicks anchor = axis().timeAt(anchorX);
    const double factor = std::pow(std::sqrt(2.0), -steps);
    const auto wanted =
        static_cast<int64_t>(std::llround(static_cast<double>(span.count()) * factor));
    span = std::clamp(TimeTicks(wanted), kMinSpan, kMaxSpan);
    // The time under the anchor stays under it.
    const TimeTicks left = TimeAxis(TimeTicks(0), span, width).durationOf(anchorX);
    spanStart = std::max(TimeTicks(0), anchor - left);
    updateScrollBars();
    invalidate();
}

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
    scrollTo(position - TimeTicks(span.count() / 2));
}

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
    following = false;
    scrollByPixels(dx);
}

void TrackView::scrollToLane(int lane) {
    const int hidden = std::max(0, static_cast<int>(song->tracks().size()) - visibleLanes());
    topLane = std::clamp(lane, 0, hidden);
    updateScrollBars();
    invalidate();
}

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
    selected = song->addTrack();
    keepSelectedInView();
    owner->onSelectedTrackChanged(selected);
    window()->setFocus();
    invalidate();
}

void TrackView::selectTrack(Track* track) {
    if (track == nullptr || indexOf(track) < 0 || track == selected) {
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

void TrackView::showPosition(const TimeTicks& shown) {
    const TimeTicks before = linePosition();
    const TimeTicks startBefore = spanStart;
    if (shown < position) {
        showingPosition = false; // moved back: the line starts again from here
    }
    position = shown;
    follow(linePosition());
    repaintLine(before, startBefore);
}

void TrackView::resetPosition() {
    showPosition(TimeTicks());
}

void TrackView::advancePosition(TimeTicks duration) {
    position += duration;
    owner->onPositionChanged(position);
    follow(linePosition());
    invalidate();
}

TimeTicks TrackView::linePosition() const {
    return showingPosition ? shownPosition : position;
}

void TrackView::showPlayPosition(TimeTicks shown) {
    const TimeTicks before = linePosition();
    const TimeTicks startBefore = spanStart;
    shownPosition = shown;
    showingPosition = true;
    follow(linePosition());
    repaintLine(before, startBefore);
}

platform::Rect TrackView::lineStrip(TimeTicks a, TimeTicks b) const {
    const TimeAxis view = axis();
    const int64_t width = view.width();
    const int64_t xa = std::clamp<int64_t>(view.xOf(a), -1, width + 1);
    const int64_t xb = std::clamp<int64_t>(view.xOf(b), -1, width + 1);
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
    if (recording && takePeaks != nullptr && takePeaks->growing() != nullptr) {
        // The take's peaks come a buffer at a time, behind the line: where they grew since,
        // the box was painted before they came.
        const PeakTable& grown = *takePeaks->growing();
        const TimeTicks grownEnd =
            recordingStart + TimeTicks::fromFrames(grown.frames(), grown.sampleRate());
        if (grownEnd != grownShown) {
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
    if (recording) {
        invalidate(lineStrip(before, now));
    }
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
        spanStart = t >= page + span ? t : page;
        updateScrollBars();
    } else if (t < spanStart) {
        spanStart = std::max(TimeTicks(0), t);
        updateScrollBars();
    }
}

void TrackView::showRecording(TimeTicks start) {
    recordingStart = start;
    grownShown = start;
    recording = true;
    invalidate();
}

void TrackView::stopShowingRecording() {
    recording = false;
    invalidate();
}
