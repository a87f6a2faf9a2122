/*
 * Works out where the parts of the track view lie and what is under a point, from the view's size,
 * its first row and the time it shows. Vertical places come in three counts: the track, the row
 * (tracks and the lanes of opened strips together), and the shown row, which is the row less
 * `top`. setStripLanes() fills the table that turns one into another and that lane height,
 * scrolling and hit tests depend on, so it comes before them when strips are open. Rectangles are
 * in pixels, while several hit tests take dialog units.
 */
#include "ui/song/trackview/TrackLayout.h"

#include "model/Marker.h"
#include "model/Segment.h"
#include "model/Track.h"
#include "platform/core/DialogUnits.h"
#include "ui/framework/FingerSizes.h"
#include "ui/song/trackview/SegmentSelection.h"

#include <algorithm>
#include <climits>

namespace {

// Rounds down where plain division rounds toward zero. With lanes 20 high, a point 5 above the
// first lane gives -1; plain division would give 0 and count it as in the first lane.
int64_t floorQuotient(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The touch screen's header, in pixels from the lane's top left: a gap, "M", a gap, "S", a
// gap, the name (a target's width at least, and never narrower than the desktop's), a gap.
constexpr int kFingerMuteLeft = FingerSizes::kGap;
constexpr int kFingerSoloLeft = kFingerMuteLeft + FingerSizes::kTarget + FingerSizes::kGap;
constexpr int kFingerNameLeft = kFingerSoloLeft + FingerSizes::kTarget + FingerSizes::kGap;
constexpr int kFingerBoxTop = FingerSizes::kGap / 2;

int fingerNameWidth() {
    // Leaves off the same 2 units that nameRect() keeps free at the header's right on the desktop.
    const int desktop = unitsToPixelsX(TrackLayout::kTrackHeaderWidth - TrackLayout::kNameLeft - 2);
    return std::max(FingerSizes::kTarget, desktop);
}

} // namespace

// `tallest` is raised to the least height here, so the two limits in laneHeight() cannot cross.
// The table of rows starts empty, which stands for no opened strips.
TrackLayout::TrackLayout(int widthPixels, int widthInUnits, int heightInUnits, int trackCount,
                         int topLane, TimeTicks viewStart, TimeTicks viewSpan, int tallestLane)
    : width(widthPixels), widthUnits(widthInUnits), heightUnits(heightInUnits), tracks(trackCount),
      top(topLane), start(viewStart), span(viewSpan),
      tallest(std::max(minLaneHeight(), tallestLane)) {}

int TrackLayout::laneHeight() const {
    // Without tracks rows() is 0 too, so this also keeps the division below from dividing by zero.
    if (tracks == 0) {
        return tallest;
    }
    // The lanes of opened strips share it too: each is a lane like a track's.
    const int shared = (heightUnits - kHeaderHeight - kScrollBarHeight) / rows();
    // With 200 units for 5 rows the share is 40; a tallest lane of 30 makes it 30 and leaves room
    // below. With 50 rows the share is 4, the least height wins and the lanes have to scroll.
    return std::max(minLaneHeight(), std::min(tallest, shared));
}

int TrackLayout::minLaneHeight() {
    if (!FingerSizes::active()) {
        return kMinLaneHeight;
    }
    // A box a finger high with half a gap above and below it, so that the boxes of two lanes
    // are a whole gap apart (pixels, rounded up to units).
    int units = kMinLaneHeight;
    while (unitsToPixelsY(units) < FingerSizes::kTarget + FingerSizes::kGap) {
        ++units;
    }
    return units;
}

int TrackLayout::visibleLanes() const {
    // Counts whole lanes only, and one at least even when the view is too low for it.
    return std::max(1, (heightUnits - kHeaderHeight - kScrollBarHeight) / laneHeight());
}

bool TrackLayout::lanesScroll() const {
    return rows() > visibleLanes();
}

// Builds the first row of each track, then the total. Strip lanes of 0, 2 and 0 give 0, 1, 4, 5:
// the second track has row 1 for itself and rows 2 and 3 for its strip.
void TrackLayout::setStripLanes(std::vector<int> lanesByTrack) {
    firstRows.clear();
    // Exactly one entry per track, whatever was passed, because the other methods index the table
    // by track after checking only against `tracks`.
    lanesByTrack.resize(static_cast<size_t>(std::max(tracks, 0)), 0);
    if (std::all_of(lanesByTrack.begin(), lanesByTrack.end(), [](int n) { return n <= 0; })) {
        // With no strip open the table stays empty, and the other methods take a row and a track
        // as the same number.
        return;
    }
    firstRows.reserve(lanesByTrack.size() + 1);
    int row = 0;
    for (const int lanes : lanesByTrack) {
        firstRows.push_back(row);
        row += 1 + std::max(lanes, 0);
    }
    // The closing entry is the row count, and lets stripLanes() subtract for the last track as for
    // the others.
    firstRows.push_back(row);
}

int TrackLayout::stripLanes(int track) const {
    if (firstRows.empty() || track < 0 || track >= tracks) {
        return 0;
    }
    const auto i = static_cast<size_t>(track);
    // The distance to the next track's first row, less the track's own lane: with 0, 1, 4, 5 the
    // second track gives 4 - 1 - 1 = 2.
    return firstRows[i + 1] - firstRows[i] - 1;
}

int TrackLayout::rows() const {
    return firstRows.empty() ? tracks : firstRows.back();
}

int TrackLayout::shownOf(int track) const {
    if (firstRows.empty() || track < 0) {
        return track - top;
    }
    if (track >= tracks) {
        // A track past the last one gets a row of its own after all the strips: with 3 tracks in 5
        // rows, track 3 is at row 5.
        return rows() + (track - tracks) - top;
    }
    return firstRows[static_cast<size_t>(track)] - top;
}

int TrackLayout::trackOfRow(int row) const {
    if (firstRows.empty()) {
        return row;
    }
    // Finds the last track that starts at or before the row, leaving out the closing total. With
    // starts 0, 1, 4, row 3 stops at the entry 4 and gives track 1. A row past the end gives the
    // last track, a negative one -1.
    const auto after = std::upper_bound(firstRows.begin(), firstRows.end() - 1, row);
    return static_cast<int>(after - firstRows.begin()) - 1;
}

int TrackLayout::rowAtUnits(int y) const {
    // Not limited to existing rows: the measure strip gives rows above `top`, so callers check the
    // range.
    return top + static_cast<int>(floorQuotient(y - kHeaderHeight, laneHeight()));
}

// The scroll bar of the lanes takes room only when the rows do not all fit, so opening a strip can
// also narrow the time axis and shift what a pixel means.
int TrackLayout::lanesWidthPixels() const {
    if (!lanesScroll()) {
        return width;
    }
    return std::max(1, unitsToPixelsX(widthUnits - kLaneBarWidth));
}

int TrackLayout::headerWidthPixels() {
    if (FingerSizes::active()) {
        return kFingerNameLeft + fingerNameWidth() + FingerSizes::kGap;
    }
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
    // Both edges are converted from units, rather than adding a height in pixels, so rounding
    // opens no gap between lanes: each ends one pixel above the next one's top.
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

// On a touch screen: the finger-sized box `left` pixels from the left of the lane whose top
// is at `laneTopUnits`.
platform::Rect fingerBoxIn(int laneTopUnits, int left) {
    const int top = unitsToPixelsY(laneTopUnits) + kFingerBoxTop;
    return {left, top, left + FingerSizes::kTarget, top + FingerSizes::kTarget};
}

} // namespace

platform::Rect TrackLayout::muteBoxRect(int shown) const {
    const int laneTop = kHeaderHeight + shown * laneHeight();
    return FingerSizes::active() ? fingerBoxIn(laneTop, kFingerMuteLeft)
                                 : boxIn(laneTop, kMuteBoxLeft);
}

platform::Rect TrackLayout::soloBoxRect(int shown) const {
    const int laneTop = kHeaderHeight + shown * laneHeight();
    return FingerSizes::active() ? fingerBoxIn(laneTop, kFingerSoloLeft)
                                 : boxIn(laneTop, kSoloBoxLeft);
}

platform::Rect TrackLayout::nameRect(int shown) const {
    const platform::Rect header = headerRect(shown);
    const int laneTop = kHeaderHeight + shown * laneHeight();
    if (FingerSizes::active()) {
        return {kFingerNameLeft, unitsToPixelsY(laneTop) + kFingerBoxTop,
                kFingerNameLeft + fingerNameWidth(), header.bottom};
    }
    return {unitsToPixelsX(kNameLeft), unitsToPixelsY(laneTop + 2),
            headerWidthPixels() - unitsToPixelsX(2), header.bottom};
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
    // Zoomed far in, an edge can lie beyond what 32 bits hold, so it is kept between one width
    // left and two widths right: with a width of 800, 5000000 becomes 1600. Do not measure a
    // segment's length from its box.
    r.left = static_cast<int32_t>(std::clamp<int64_t>(view.xOf(from), -w, 2 * w));
    r.right = static_cast<int32_t>(std::clamp<int64_t>(view.xOf(to), -w, 2 * w));
    return r;
}

// Unlike laneAtUnits(), this gives a track for any y: above the lanes the first row counts, below
// them the last, so a drag that leaves the lanes holds on to the nearest one. A row of an opened
// strip gives the track it belongs to.
int TrackLayout::laneAtPixel(int y) const {
    if (tracks == 0) {
        // Without rows the clamp below would have an upper limit of -1, under its lower one.
        return 0;
    }
    const int lanePixels = std::max(1, unitsToPixelsY(laneHeight()));
    const int shown =
        static_cast<int>(floorQuotient(y - unitsToPixelsY(kHeaderHeight), lanePixels));
    return trackOfRow(std::clamp(top + shown, 0, rows() - 1));
}

int TrackLayout::laneAtUnits(int y) const {
    const int row = rowAtUnits(y);
    const bool inLanes = y >= kHeaderHeight && y < lanesBottomUnits();
    // Both tests are needed: few tracks can leave empty space within the lanes' area, where a row
    // is computed but does not exist.
    return inLanes && row >= 0 && row < rows() ? trackOfRow(row) : -1;
}

// Gives the index into takeLanes() of the strip lane at y. For a track whose first row is 1, row 2
// gives 0 and row 3 gives 1; the track's own row gives -1, as does a point on no track.
int TrackLayout::takeLaneAtUnits(int y) const {
    const int track = laneAtUnits(y);
    if (track < 0 || firstRows.empty()) {
        return -1;
    }
    const int below = rowAtUnits(y) - firstRows[static_cast<size_t>(track)];
    return below - 1;
}

bool TrackLayout::inTrackHeader(int x) {
    if (FingerSizes::active()) {
        // The touch header is laid out in pixels, so x is converted instead of compared in units.
        return x >= 0 && unitsToPixelsX(x) < headerWidthPixels();
    }
    return x >= 0 && x < kTrackHeaderWidth;
}

namespace {

// The box from `left` of the lane whose rows are `lane` units high, hit at (x, y) below the
// measure strip; its edges count.
bool inBox(int x, int y, int lane, int left) {
    const int below = y - TrackLayout::kHeaderHeight;
    // Leaves the height within the lane: 50 units down with lanes of 20 gives 50 - 40 = 10. A y in
    // the measure strip gives no useful height here; the callers reject it through onOwnLane().
    const int inLane = below - below / lane * lane;
    return x >= left && x <= left + TrackLayout::kBoxSize && inLane >= TrackLayout::kBoxTop &&
           inLane <= TrackLayout::kBoxTop + TrackLayout::kBoxSize;
}

// On a touch screen: the finger-sized box `left` pixels from the left of its lane, hit at dialog
// units (x, y) below the measure strip; its edges count.
bool inFingerBox(int x, int y, int lane, int left) {
    const int below = y - TrackLayout::kHeaderHeight;
    const int laneTop = TrackLayout::kHeaderHeight + below / lane * lane;
    // The same box that muteBoxRect() and soloBoxRect() return on a touch screen, so a change of
    // its size moves the hit area along with it.
    const platform::Rect box = fingerBoxIn(laneTop, left);
    const int px = unitsToPixelsX(x);
    const int py = unitsToPixelsY(y);
    return below >= 0 && px >= box.left && px <= box.right && py >= box.top && py <= box.bottom;
}

} // namespace

// Strip lanes carry no mute or solo box. The first test is needed because takeLaneAtUnits() gives
// -1 for no track as well.
bool TrackLayout::onOwnLane(int y) const {
    return laneAtUnits(y) >= 0 && takeLaneAtUnits(y) < 0;
}

bool TrackLayout::inMuteBox(int x, int y) const {
    if (FingerSizes::active()) {
        return inFingerBox(x, y, laneHeight(), kFingerMuteLeft) && onOwnLane(y);
    }
    return inBox(x, y, laneHeight(), kMuteBoxLeft) && onOwnLane(y);
}

bool TrackLayout::inSoloBox(int x, int y) const {
    if (FingerSizes::active()) {
        return inFingerBox(x, y, laneHeight(), kFingerSoloLeft) && onOwnLane(y);
    }
    return inBox(x, y, laneHeight(), kSoloBoxLeft) && onOwnLane(y);
}

platform::Rect TrackLayout::markerBox(const Marker& marker) const {
    const int64_t x = axis().xOf(marker.position);
    // Limited before the cast, as a marker far outside the visible time can lie beyond the range
    // of an int.
    const int left = static_cast<int>(std::clamp<int64_t>(x, -width, 2 * int64_t{width}));
    // The name at about the average character width, with a unit either side.
    const int nameWidth = static_cast<int>(marker.name.size()) * dialogBaseUnitX();
    return {left, 0, left + unitsToPixelsX(2) + nameWidth, unitsToPixelsY(kHeaderHeight)};
}

int TrackLayout::markerAt(const std::vector<Marker>& markers, int x) const {
    // The loop goes on after a hit, so where flags overlap the later marker in the list is the one
    // found; -1 means none.
    int found = -1;
    for (size_t i = 0; i < markers.size(); ++i) {
        const platform::Rect box = markerBox(markers[i]);
        // A unit of grace left of the flag, for a finger.
        if (x >= box.left - unitsToPixelsX(1) && x < box.right) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

// The strip of alternatives, when closed, is a band at the foot of the track's own lane, and the
// playing segments end one pixel above it. For a lane from 0 to 39 the band is 30 to 39 and the
// playing part 0 to 29.
platform::Rect TrackLayout::playingArea(const platform::Rect& lane, bool closedStrip) {
    if (!closedStrip) {
        return lane;
    }
    return {lane.left, lane.top, lane.right, alternativesArea(lane).top - 1};
}

platform::Rect TrackLayout::alternativesArea(const platform::Rect& lane) {
    // A quarter of the lane, at least a few pixels.
    const int high = std::max(4, (lane.bottom - lane.top) / 4);
    return {lane.left, lane.bottom - high, lane.right, lane.bottom};
}

platform::Rect TrackLayout::overlapHalf(const platform::Rect& area, bool later) {
    // The halves share the middle row: an area from 0 to 39 gives 0 to 19 and 19 to 39.
    const int middle = area.top + (area.bottom - area.top) / 2;
    return later ? platform::Rect{area.left, middle, area.right, area.bottom}
                 : platform::Rect{area.left, area.top, area.right, middle};
}

Segment* TrackLayout::alternativeAt(const Track& track, int x) const {
    const TimeAxis view = axis();
    const auto& segments = track.segments();
    // Goes from the back, so the later of two overlapping segments in the track's list is found.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        if (!s->isAlternative()) {
            continue;
        }
        const int64_t x1 = view.xOf(s->position());
        // At least a pixel wide, so a segment too short for the zoom can still be hit.
        const int64_t x2 = std::max(x1 + 1, view.xOf(s->position() + s->length()));
        if (x >= x1 && x <= x2) {
            return it->get();
        }
    }
    return nullptr;
}

// Gives every alternative take a block of lanes of its own, in the order of alternativeTakes(),
// with as many lanes as its overlaps call for; a take without alternative segments adds none. The
// pointers are borrowed from the track.
std::vector<std::vector<Segment*>> TrackLayout::takeLanes(const Track& track) {
    std::vector<std::vector<Segment*>> lanes;
    for (const Take* take : track.alternativeTakes()) {
        std::vector<Segment*> ofTake;
        for (const auto& s : track.segments()) {
            if (s->isAlternative() && s->take().get() == take) {
                ofTake.push_back(s.get());
            }
        }
        // The search for a free lane compares only with each lane's last end, which holds only if
        // starts never go back. The stable sort keeps segments at equal positions in the track's
        // order, so the lanes come out alike each time.
        std::stable_sort(ofTake.begin(), ofTake.end(), [](const Segment* a, const Segment* b) {
            return a->position() < b->position();
        });
        // Each into the take's first lane where it overlaps nothing.
        const size_t first = lanes.size();
        std::vector<TimeTicks> ends;
        for (Segment* s : ofTake) {
            size_t lane = 0;
            // Segments that only touch share a lane. For 0 to 10, 5 to 15 and 10 to 20, the second
            // opens a new lane, and the third goes back to the first lane, whose end of 10 is not
            // past its start.
            while (lane < ends.size() && ends[lane] > s->position()) {
                ++lane;
            }
            if (lane == ends.size()) {
                // `ends` and `lanes` grow together, so that ends[lane] always belongs to
                // lanes[first + lane].
                ends.push_back(TimeTicks());
                lanes.emplace_back();
            }
            ends[lane] = s->position() + s->length();
            lanes[first + lane].push_back(s);
        }
    }
    return lanes;
}

Segment* TrackLayout::alternativeAt(const Track& track, int x, int takeLane) const {
    const std::vector<std::vector<Segment*>> lanes = takeLanes(track);
    // Takes the number from takeLaneAtUnits(), where a negative one means the track's own lane and
    // finds nothing here.
    if (takeLane < 0 || takeLane >= static_cast<int>(lanes.size())) {
        return nullptr;
    }
    const TimeAxis view = axis();
    const std::vector<Segment*>& segments = lanes[static_cast<size_t>(takeLane)];
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = *it;
        const int64_t x1 = view.xOf(s->position());
        const int64_t x2 = std::max(x1 + 1, view.xOf(s->position() + s->length()));
        if (x >= x1 && x <= x2) {
            return *it;
        }
    }
    return nullptr;
}

int TrackLayout::handleWidth() {
    return std::max(4, unitsToPixelsX(3));
}

platform::Rect TrackLayout::fadeHandle(const Segment& s, bool fadeIn, int shown) const {
    const platform::Rect box = segmentBox(s.position(), s.position() + s.length(), shown);
    const int size = handleWidth();
    const TimeTicks edge = s.timeOf(fadeIn ? s.fadeIn() : s.frameCount() - s.fadeOut());
    // A box of no length gives the fade's end limited the same way as the segment's box, so the
    // two can be compared.
    const int x = segmentBox(edge, edge, shown).left;
    // The fade in's handle lies right of its point and the fade out's left, so without fades they
    // sit in the upper corners: 100 to 108 and 192 to 200 for a box from 100 to 200 and a size of
    // 8. The inner max keeps the clamp's limits in order when the box is narrower than a handle.
    const int left = fadeIn ? std::clamp(x, box.left, std::max(box.left, box.right - size))
                            : std::clamp(x - size, box.left, std::max(box.left, box.right - size));
    return {left, box.top, left + size, box.top + size};
}

Segment* TrackLayout::segmentAt(const Track& track, int x, int y, int shown,
                                const SegmentSelection& selection, SegmentPart& part) const {
    const auto& segments = track.segments();
    const int reach = handleWidth() / 2;
    const bool fingers = FingerSizes::active();
    const platform::Rect lane = laneRect(shown);
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        if (!selection.contains(s) || !s->hasAudio()) {
            continue;
        }
        // The fade out is tried first, so it wins where the handles of a short segment overlap.
        for (const bool fadeIn : {false, true}) {
            const platform::Rect h = fadeHandle(*s, fadeIn, shown);
            bool hit = x >= h.left - reach && x < h.right + reach && y >= h.top - reach &&
                       y < h.bottom + reach;
            if (fingers) {
                // A finger's width around the handle at every zoom, over the upper half of
                // the lane; the lower half is left to the edges' trim.
                const int centre = (h.left + h.right) / 2;
                const int half = FingerSizes::kTarget / 2;
                // For a lane from 0 to 39 this covers rows 0 to 19. In a low lane the handle may
                // reach past the middle, and then its own bottom counts.
                hit = x >= centre - half && x < centre + half && y >= lane.top &&
                      y < std::max(h.bottom, (lane.top + lane.bottom + 1) / 2);
            }
            if (hit) {
                part = fadeIn ? SegmentPart::FadeIn : SegmentPart::FadeOut;
                return it->get();
            }
        }
    }
    // No handle was hit, so the edges and bodies are searched by x alone.
    return segmentAt(track, x, selection, part);
}

// Searches twice: first the edges of selected segments with audio, then the bodies of all that are
// not alternatives. An edge can therefore be grabbed even where a neighbour's body covers it.
// `part` is Body unless an edge is hit, also when nothing is found.
Segment* TrackLayout::segmentAt(const Track& track, int x, const SegmentSelection& selection,
                                SegmentPart& part) const {
    const TimeAxis view = axis();
    part = SegmentPart::Body;
    if (x < view.left()) {
        return nullptr; // the header covers what lies left of the time
    }
    const int reach = handleWidth();
    const bool fingers = FingerSizes::active();
    const auto& segments = track.segments();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        if (!selection.contains(s) || !s->hasAudio() || s->isAlternative()) {
            continue;
        }
        const int64_t x1 = view.xOf(s->position());
        const int64_t x2 = view.xOf(s->position() + s->length());
        // At most a third of the width from each side, so the middle can still be pressed to move
        // the segment: 9 pixels wide leaves 3 for the body even with a reach of 6.
        int64_t inside = std::min<int64_t>(reach, (x2 - x1) / 3);
        int64_t outside = reach;
        if (fingers) {
            // A finger's width at every zoom: half inside the box where it is wide enough,
            // the rest beside it.
            inside = std::min<int64_t>(FingerSizes::kTarget / 2, (x2 - x1) / 3);
            // What does not fit inside goes outside: a target of 40 on a segment 30 wide takes 10
            // inside and 30 beside it.
            outside = FingerSizes::kTarget - inside;
        }
        // Tested before the left edge, so a segment whose ends fall on the same pixel is trimmed
        // at its right when that pixel is hit.
        if (x >= x2 - inside && x <= x2 + outside) {
            part = SegmentPart::RightEdge;
            return it->get();
        }
        if (x >= x1 - outside && x <= x1 + inside) {
            part = SegmentPart::LeftEdge;
            return it->get();
        }
    }
    // Reached only when no edge was hit; unselected segments and those without audio are found
    // here and give Body.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const Segment* s = it->get();
        if (s->isAlternative()) {
            continue; // in the strip below the lane: alternativeAt
        }
        const int64_t x1 = view.xOf(s->position());
        const int64_t x2 = std::max(x1 + 1, view.xOf(s->position() + s->length()));
        if (x >= x1 && x <= x2) {
            return it->get();
        }
    }
    return nullptr;
}
