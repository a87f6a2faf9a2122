// Where the track view puts things, in pixels: the measure strip, one lane per track from the
// first lane shown (below a track whose strip of alternatives is opened, one more lane per take
// of its alternatives), each lane's header at its left (the name, the mute and solo buttons), the
// segments' boxes right of the headers, and what lies under a point (a lane, a header's button,
// a segment and which part of it). Song time runs across the lanes and the measure strip from
// the headers' right edge on: axis() is the one mapping of time to x and back. A value made from
// the view's size, its number of tracks and the time it shows, so that it is worked out without a
// widget. UI thread only.
#pragma once

#include "core/TimeAxis.h"
#include "core/TimeTicks.h"
#include "platform/core/Rect.h"

#include <vector>

struct Marker;
class SegmentSelection;
class Segment;
class Track;

// Where on a segment a point lies: its body or, on a selected segment with audio, the handle
// at one of its edges or the fade handle at one of its top corners.
enum class SegmentPart { Body, LeftEdge, RightEdge, FadeIn, FadeOut };

class TrackLayout {
public:
    // Dialog units.
    static constexpr int kHeaderHeight = 12;
    static constexpr int kScrollBarHeight = 8;
    static constexpr int kMaxLaneHeight = 32;
    // How tall lanes grow with few tracks in the song window: about 120 pixels.
    static constexpr int kTallestLanePixels = 120;
    // Lanes never get lower; where they would, they scroll vertically.
    static constexpr int kMinLaneHeight = 12;
    // The vertical scroll bar at the right of the lanes, while they do not fit.
    static constexpr int kLaneBarWidth = 8;
    // The header column at the left of the lanes, and of the measure strip above it, on a
    // desktop; on a touch screen it is wider (headerWidthPixels).
    static constexpr int kTrackHeaderWidth = 56;
    // In each lane's header, from the lane's top left, on a desktop: the "M" box, the "S" box,
    // the name. On a touch screen each is a finger target (FingerSizes) a gap from the next:
    // the boxes and the name's area at least kTarget pixels across, the boxes as high, and
    // the lanes at least tall enough for them (minLaneHeight).
    static constexpr int kMuteBoxLeft = 2;
    static constexpr int kSoloBoxLeft = 12;
    static constexpr int kBoxTop = 2;
    static constexpr int kBoxSize = 8;
    static constexpr int kNameLeft = 22;

    // The view `widthPixels` wide (`widthUnits` and `heightUnits` in dialog units) with
    // `tracks` lanes from lane `topLane` on, showing `span` from `start` across its lanes;
    // lanes share the height up to `tallestLane` dialog units each.
    TrackLayout(int widthPixels, int widthUnits, int heightUnits, int tracks, int topLane,
                TimeTicks start, TimeTicks span, int tallestLane = kMaxLaneHeight);

    // Lane height in dialog units for the number of lanes, rows() (at least minLaneHeight, at
    // most the tallest lane).
    int laneHeight() const;
    // kMinLaneHeight, or on a touch screen what holds a finger-sized box and the gap below it.
    static int minLaneHeight();
    // Whole lanes that fit between the measure strip and the scroll bar.
    int visibleLanes() const;
    // True while all lanes (rows()) do not fit.
    bool lanesScroll() const;
    // The lanes of each track's opened strip of alternatives, by track index (takeLanes' number),
    // none (or past the list's end) while the strip is closed.
    void setStripLanes(std::vector<int> lanesByTrack);
    int stripLanes(int track) const;
    // All lanes: one per track and those of the opened strips; what the lanes scroll over.
    int rows() const;
    // The lane of track `track` counted from the first lane shown, as laneRect takes it; the
    // lanes of its opened strip follow it.
    int shownOf(int track) const;
    // The lanes' width: the view's, less the lane bar while the lanes scroll.
    int lanesWidthPixels() const;
    // The header column's width, and the width right of it that shows time (at least 1).
    static int headerWidthPixels();
    int timeWidthPixels() const;
    // Song time across the lanes right of the header column, x counted from the view's left.
    TimeAxis axis() const;
    int widthPixels() const { return width; }
    // Counted over all lanes, the opened strips' too.
    int firstLane() const { return top; }
    // The bottom of the lanes (the top of the scroll bar), in dialog units and in pixels.
    int lanesBottomUnits() const { return heightUnits - kScrollBarHeight; }
    int lanesBottomPixels() const;

    // Lane `shown` (counted from the first lane shown), header included, its bottom line too.
    platform::Rect laneRect(int shown) const;
    // The part of the lane right of its header, where its segments are drawn.
    platform::Rect laneTimeRect(int shown) const;
    // The lane's header, and its "M" and "S" boxes, in pixels.
    platform::Rect headerRect(int shown) const;
    platform::Rect muteBoxRect(int shown) const;
    platform::Rect soloBoxRect(int shown) const;
    // Where the lane's header shows the track's name, in pixels; a tap there selects the track.
    platform::Rect nameRect(int shown) const;
    // Where a segment from `start` to `end` is drawn in lane `shown`, as Segment::draw places
    // it; kept within a view's width either side.
    platform::Rect segmentBox(TimeTicks start, TimeTicks end, int shown) const;
    // The track index under pixel row y, kept within the tracks; on the lane of an opened
    // strip, the track whose strip it is.
    int laneAtPixel(int y) const;
    // The track index under a tap at dialog unit row y below the measure strip (as
    // laneAtPixel), or -1 off the lanes.
    int laneAtUnits(int y) const;
    // Which lane of an opened strip a tap at dialog unit row y falls in, 0 for its first
    // take's; -1 on a track's own lane or off the lanes.
    int takeLaneAtUnits(int y) const;
    // True when the tap at dialog units x (any row) falls in the header column.
    static bool inTrackHeader(int x);
    // True when the tap at dialog units (x, y) hits the "M" box, or the "S" box, of its lane
    // (a track's own lane: the lanes of a strip have none).
    bool inMuteBox(int x, int y) const;
    bool inSoloBox(int x, int y) const;
    // The parts of a lane (pixels): its playing segments above, and below them, on a track
    // with alternatives whose strip is closed, the strip that shows those. Opened, the strip
    // is lanes of its own below (stripLanes) and the playing segments have the whole lane.
    static platform::Rect playingArea(const platform::Rect& lane, bool closedStrip);
    static platform::Rect alternativesArea(const platform::Rect& lane);
    // The playing area's half a segment takes where it overlaps another playing segment: the
    // upper half for the one drawn first, the lower for the later.
    static platform::Rect overlapHalf(const platform::Rect& area, bool later);
    // The lanes of a track's strip of alternatives when opened, each with its alternatives: a
    // lane per take of them (Track::alternativeTakes' order), and a further lane of the take for
    // each that would overlap another in its take's lane (the passes of a loop recording share
    // one take and one span).
    static std::vector<std::vector<Segment*>> takeLanes(const Track& track);
    // The alternative of the track under pixel x (the last drawn wins); in an opened strip,
    // the one in lane `takeLane` of takeLanes. None.
    Segment* alternativeAt(const Track& track, int x) const;
    Segment* alternativeAt(const Track& track, int x, int takeLane) const;
    // How far the handles at a selected segment's edges reach, in pixels.
    static int handleWidth();
    // The segment of the track under pixel x (the last drawn wins); a selected segment's edge
    // comes first, so that a handle wins over what lies beside it (on a touch screen within
    // a finger's width). None where there is none.
    Segment* segmentAt(const Track& track, int x, const SegmentSelection& selection,
                       SegmentPart& part) const;
    // The same at pixel row y of lane `shown`: a selected segment's fade handle comes first.
    Segment* segmentAt(const Track& track, int x, int y, int shown,
                       const SegmentSelection& selection, SegmentPart& part) const;
    // The square of the fade handle at the fade's end on the top of the segment's box in lane
    // `shown`: where it is drawn and where a press takes it.
    platform::Rect fadeHandle(const Segment& segment, bool fadeIn, int shown) const;

    // Where a marker is drawn in the measure strip: its flag at its time and its name right of
    // it, in pixels.
    platform::Rect markerBox(const Marker& marker) const;
    // The marker whose box holds pixel x (the last drawn wins), or -1.
    int markerAt(const std::vector<Marker>& markers, int x) const;

private:
    // The track whose lane, or whose strip's lane, is lane `row` of all (0 <= row < rows()).
    int trackOfRow(int row) const;
    // True when dialog unit row y is on a track's own lane (not off the lanes, nor on a strip's).
    bool onOwnLane(int y) const;
    // The lane under dialog unit row y counted over all lanes; may lie past them.
    int rowAtUnits(int y) const;

    int width;
    int widthUnits;
    int heightUnits;
    int tracks;
    int top;
    TimeTicks start;
    TimeTicks span;
    int tallest;
    // By track index, the lane of each track counted over all lanes, and at the end rows();
    // empty while no strip is open (then track i is lane i).
    std::vector<int> firstRows;
};
