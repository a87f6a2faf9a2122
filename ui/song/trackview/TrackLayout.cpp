#include "ui/song/trackview/TrackLayout.h"

#include "model/Segment.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "ui/song/trackview/SegmentSelection.h"

#include <algorithm>
#include <climits>

namespace {

int64_t floorQuotient(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

TrackLayout::TrackLayout(int widthPixels, int widthInUnits, int heightInUnits, int trackCount,
                         int topLane, TimeTicks viewStart, TimeTicks viewSpan, int tallestLane)
    : width(widthPixels), widthUnits(widthInUnits), heightUnits(heightInUnits), tracks(trackCount),
      top(topLane), start(viewStart), span(viewSpan),
      tallest(std::max(kMinLaneHeight, tallestLane)) {}

int TrackLayout::laneHeight() const {
    if (tracks == 0) {
        return tallest;
    }
    const int shared = (heightUnits - kHeaderHeight - kScrollBarHeight) / tracks;
    return std::max(kMinLaneHeight, std::min(tallest, shared));
}

int TrackLayout::visibleLanes() const {
    return std::max(1, (heightUnits - kHeaderHeight - kScrollBarHeight) / laneHeight());
}

bool TrackLayout::lanesScroll() const {
    return tracks > visibleLanes();
}

int TrackLayout::lanesWidthPixels() const {
    if (!lanesScroll()) {
        return width;
    }
    return std::max(1, unitsToPixelsX(widthUnits - kLaneBarWidth));
}

int TrackLayout::headerWidthPixels() {
    return unitsToPixelsX(kTrackHeaderWidth);
}

int TrackLayout::timeWidthPixels() const {
    return std::max(1, lanesWidthPixels() - headerWidthPixels());
}

TimeAxis TrackLayout::axis() const {
    return TimeAxis(start, span, timeWidthPixels(), headerWidthPixels());
}

int TrackLayout::lanesBottomPixels() const {
    return unitsToPixelsY(lanesBottomUnits());
}

platform::Rect TrackLayout::laneRect(int shown) const {
    const int lane = laneHeight();
    const int laneTop = kHeaderHeight + shown * lane;
    const int64_t lanesRight = axis().right();
    const int right = lanesRight > INT_MAX ? INT_MAX : static_cast<int>(lanesRight);
    return {0, unitsToPixelsY(laneTop), right, unitsToPixelsY(laneTop + lane) - 1};
}

platform::Rect TrackLayout::laneTimeRect(int shown) const {
    platform::Rect r = laneRect(shown);
    r.left = headerWidthPixels();
    return r;
}

platform::Rect TrackLayout::headerRect(int shown) const {
    platform::Rect r = laneRect(shown);
    r.right = headerWidthPixels();
    return r;
}

namespace {

platform::Rect boxIn(int laneTopUnits, int leftUnits) {
    return {unitsToPixelsX(leftUnits), unitsToPixelsY(laneTopUnits + TrackLayout::kBoxTop),
            unitsToPixelsX(leftUnits + TrackLayout::kBoxSize),
            unitsToPixelsY(laneTopUnits + TrackLayout::kBoxTop + TrackLayout::kBoxSize)};
}

} // namespace

platform::Rect TrackLayout::muteBoxRect(int shown) const {
    return boxIn(kHeaderHeight + shown * laneHeight(), kMuteBoxLeft);
}

platform::Rect TrackLayout::soloBoxRect(int shown) const {
    return boxIn(kHeaderHeight + shown * laneHeight(), kSoloBoxLeft);
}

platform::Rect TrackLayout::segmentBox(TimeTicks from, TimeTicks to, int shown) const {
    const TimeAxis view = axis();
    platform::Rect r = laneRect(shown);
    // As Segment::draw places it.
    if (r.bottom - r.top >= unitsToPixelsY(6)) {
        r.top += unitsToPixelsY(2);
        r.bottom -= unitsToPixelsY(2);
    }
    const int64_t w = std::max<int64_t>(1, view.width());
    r.left = static_cast<int32_t>(std::clamp<int64_t>(view.xOf(from), -w, 2 * w));
    r.right = static_cast<int32_t>(std::clamp<int64_t>(view.xOf(to), -w, 2 * w));
    return r;
}

int TrackLayout::laneAtPixel(int y) const {
    if (tracks == 0) {
        return 0;
    }
    const int lanePixels = std::max(1, unitsToPixelsY(laneHeight()));
    const int shown =
        static_cast<int>(floorQuotient(y - unitsToPixelsY(kHeaderHeight), lanePixels));
    return std::clamp(top + shown, 0, tracks - 1);
}

int TrackLayout::laneAtUnits(int y) const {
    const int i = top + (y - kHeaderHeight) / laneHeight();
    const bool inLanes = y >= kHeaderHeight && y < lanesBottomUnits();
    return inLanes && i < tracks ? i : -1;
}

bool TrackLayout::inTrackHeader(int x) {
    return x >= 0 && x < kTrackHeaderWidth;
}

namespace {

// The box from `left` of the lane whose rows are `lane` units high, hit at (x, y) below the
// measure strip; its edges count.
bool inBox(int x, int y, int lane, int left) {
    const int below = y - TrackLayout::kHeaderHeight;
    const int inLane = below - below / lane * lane;
    return x >= left && x <= left + TrackLayout::kBoxSize && inLane >= TrackLayout::kBoxTop &&
           inLane <= TrackLayout::kBoxTop + TrackLayout::kBoxSize;
}

} // namespace

bool TrackLayout::inMuteBox(int x, int y) const {
    return inBox(x, y, laneHeight(), kMuteBoxLeft);
}

bool TrackLayout::inSoloBox(int x, int y) const {
    return inBox(x, y, laneHeight(), kSoloBoxLeft);
}

int TrackLayout::handleWidth() {
    return std::max(4, unitsToPixelsX(3));
}

Segment* TrackLayout::segmentAt(const Track& track, int x, const SegmentSelection& selection,
                                SegmentPart& part) const {
    const TimeAxis view = axis();
    part = SegmentPart::Body;
    if (x < view.left()) {
        return nullptr; // the header covers what lies left of the time
    }
    const int reach = handleWidth();
    const auto& segments = track.segments();
    part = SegmentPart::Body;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        if (!selection.contains(s) || !s->hasAudio()) {
            continue;
        }
        const int64_t x1 = view.xOf(s->position());
        const int64_t x2 = view.xOf(s->position() + s->length());
        const int64_t inside = std::min<int64_t>(reach, (x2 - x1) / 3);
        if (x >= x2 - inside && x <= x2 + reach) {
            part = SegmentPart::RightEdge;
            return it->get();
        }
        if (x >= x1 - reach && x <= x1 + inside) {
            part = SegmentPart::LeftEdge;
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
