#include "ui/TrackView.h"

#include "platform/DialogUnits.h"
#include "model/Song.h"
#include "platform/Canvas.h"
#include "platform/ColourTable.h"
#include "ui/Dialog.h"
#include "ui/MessageBox.h"
#include "ui/PopupMenu.h"
#include "ui/TrackViewOwner.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <string>

using platform::ColourTable;
using platform::SystemColour;

namespace {

// Two offsets of the measure strip are in pixels: marks and numbers start 4 below the top.
constexpr int kMarkTopPixels = 4;

std::u16string decimal(int64_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

} // namespace

TrackView::TrackView(Dialog* parent, TrackViewOwner* viewOwner, int height, Song* shownSong)
    : Control(parent, 0, 0, parent->clientWidthUnits(), height), owner(viewOwner),
      menu(std::make_unique<QMenu>()), song(shownSong) {
    spanEnd =
        TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()) * kVisibleMeasures,
                             static_cast<uint32_t>(song->tempo()));

    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    scrollBar = new QScrollBar(Qt::Horizontal, window());
    scrollBar->setGeometry(-1, unitsToPixelsY(h - kScrollBarHeight), unitsToPixelsX(w) + 2,
                           unitsToPixelsY(kScrollBarHeight));
    scrollBar->setEnabled(false);
    scrollBar->show();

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
}

TrackView::~TrackView() = default;

int TrackView::laneHeight() const {
    const int n = static_cast<int>(song->tracks().size());
    if (n == 0) {
        return kMaxLaneHeight;
    }
    // More tracks than the height holds would give lanes of 0: keep them 1 unit high.
    const int shared = (clientHeightUnits() - kHeaderHeight - kScrollBarHeight) / n;
    return std::max(1, std::min(kMaxLaneHeight, shared));
}

TimeAxis TrackView::axis() const {
    return TimeAxis(spanStart, spanEnd - spanStart, clientWidthUnits());
}

int TrackView::timeToX(TimeTicks t) const {
    return unitsToPixelsX(static_cast<int32_t>(axis().xOf(t)));
}

void TrackView::paint(platform::Canvas& canvas) {
    const int w = clientWidthUnits();
    const int h = clientHeightUnits();
    const uint32_t tempo = static_cast<uint32_t>(song->tempo());
    const int headerBottom = unitsToPixelsY(kHeaderHeight);

    canvas.fillRect({0, 0, unitsToPixelsX(w), headerBottom},
                    ColourTable::colour(SystemColour::ButtonFace));
    canvas.line(0, headerBottom - 1, unitsToPixelsX(w), headerBottom - 1);

    // Measure marks from the beat at the view's start, numbered from 1.
    const TimeTicks measure =
        TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()), tempo);
    if (measure.toMilliseconds() > 0) {
        TimeTicks mark = spanStart.snapToBeat(tempo);
        int64_t number = spanStart.toMilliseconds() / measure.toMilliseconds() + 1;
        while (mark < spanEnd) {
            const int x = timeToX(mark);
            canvas.line(x, kMarkTopPixels, x, headerBottom);
            canvas.textAt(x + unitsToPixelsX(1), kMarkTopPixels, decimal(number));
            ++number;
            mark += measure;
        }
    }

    const auto& tracks = song->tracks();
    if (!tracks.empty()) {
        const int lane = laneHeight();
        for (size_t i = 0; i < tracks.size(); ++i) {
            Track* track = tracks[i].get();
            const int top = kHeaderHeight + static_cast<int>(i) * lane;
            const platform::Rect r{0, unitsToPixelsY(top), unitsToPixelsX(w),
                                   unitsToPixelsY(top + lane) - 1};
            const bool isSelected = track == selected;
            if (isSelected) {
                canvas.fillRect(r, ColourTable::colour(SystemColour::InfoBackground));
            }
            canvas.line(0, r.bottom, unitsToPixelsX(w), r.bottom);
            for (const auto& segment : track->segments()) {
                segment->draw(canvas, isSelected ? track->brush() : track->paleBrush(), r,
                              spanStart, spanEnd);
            }
            const platform::Rect box{unitsToPixelsX(2), unitsToPixelsY(top + 2), unitsToPixelsX(10),
                                     unitsToPixelsY(top + 10)};
            if (track->isMuted()) {
                canvas.roundRect(box, unitsToPixelsX(2), unitsToPixelsY(2),
                                 ColourTable::colour(SystemColour::ButtonFace));
            } else {
                canvas.hollowRoundRect(box, unitsToPixelsX(2), unitsToPixelsY(2));
            }
            canvas.textCentred(box, u"M");
        }
    }

    if (spanStart <= position && position <= spanEnd) {
        const int x = timeToX(position);
        canvas.line(x, 0, x, unitsToPixelsY(h - kScrollBarHeight));
    }
}

void TrackView::onCommand(const QObject*, int) {}

void TrackView::onTap(int x, int y) {
    if (y < kHeaderHeight) {
        // The nearest beat to the tapped time; never opens the menu.
        position = axis().timeAt(x).snapToBeat(static_cast<uint32_t>(song->tempo()));
        owner->onPositionChanged(position);
        invalidate();
        return;
    }
    const auto& tracks = song->tracks();
    if (!tracks.empty()) {
        selected = nullptr;
        const int lane = laneHeight();
        const int i = (y - kHeaderHeight) / lane;
        if (i < static_cast<int>(tracks.size())) {
            selected = tracks[static_cast<size_t>(i)].get();
            const int inLane = y - kHeaderHeight - i * lane;
            if (x >= 2 && x <= 10 && inLane >= 2 && inLane <= 10) {
                selected->toggleMuted();
            }
        }
        owner->onSelectedTrackChanged(selected);
        window()->setFocus();
        invalidate();
    }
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

void TrackView::addTrack() {
    selected = song->addTrack();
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
    selected = nullptr;
    owner->onSelectedTrackChanged(nullptr);
    invalidate();
}

void TrackView::showPosition(const TimeTicks& shown) {
    position = shown;
    invalidate();
}

void TrackView::resetPosition() {
    showPosition(TimeTicks());
}

void TrackView::advancePosition(TimeTicks duration) {
    position += duration;
    owner->onPositionChanged(position);
    invalidate();
}
