#include "ui/song/trackview/TrackPainter.h"

#include "engine/peaks/TakePeaks.h"
#include "model/Marker.h"
#include "model/Segment.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "platform/core/Canvas.h"
#include "platform/core/ColourTable.h"
#include "platform/core/DialogUnits.h"
#include "ui/song/WaveformPainter.h"
#include "ui/song/trackview/SegmentSelection.h"
#include "ui/song/trackview/ShiftedCanvas.h"
#include "ui/song/trackview/TrackLayout.h"

#include <algorithm>
#include <climits>
#include <string>

using platform::Colour;
using platform::ColourTable;
using platform::SystemColour;

namespace {

// Two offsets of the measure strip are in pixels: marks and numbers start 4 below the top.
constexpr int kMarkTopPixels = 4;
// Measure marks closer than this (pixels) are left out, but for the labelled ones.
constexpr int kMinMarkGapPixels = 4;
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

// What the waveform painter draws of a segment, with the fades given; false for a take that
// shows none (no peaks to draw from, no audio, or its converted copy not ready).
bool waveformOf(const TrackScene& scene, const Segment& segment, uint64_t fadeIn,
                uint64_t fadeOut, WaveformPainter::Source& source) {
    const std::shared_ptr<Take>& take = segment.take();
    if (scene.peaks == nullptr || !take || !take->hasAudio() || take->isConverting()) {
        return false;
    }
    source.peaks = scene.peaks->peaksFor(*take);
    source.take = take;
    source.position = segment.position();
    source.offset = segment.offset();
    source.frames = segment.frameCount();
    source.fadeIn = fadeIn;
    source.fadeOut = fadeOut;
    return true;
}

} // namespace

TrackPainter::TrackPainter() : waveforms(std::make_unique<WaveformPainter>()) {}

void TrackPainter::setPeaksOnly(bool on) {
    waveforms->setPeaksOnly(on);
}

TrackPainter::~TrackPainter() = default;

Colour TrackPainter::waveformColour(Colour c) {
    // Well darker than the box, on the pale fill of an unselected track as on the full one.
    return mix(c, Colour{0, 0, 0}, 55);
}

Colour TrackPainter::mutedColour(Colour c) {
    // Most of the colour goes, and it moves toward a mid grey: "not heard" at a glance, on
    // light and dark palettes alike.
    const auto grey = static_cast<uint8_t>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
    return mix(mix(c, {grey, grey, grey}, 80), {160, 160, 160}, 45);
}

bool TrackPainter::loopColumns(const TrackScene& scene, int& x1, int& x2) {
    TimeTicks from = scene.song.loopStart();
    TimeTicks to = scene.song.loopEnd();
    if (scene.draggingLoop) {
        from = std::min(scene.dragFrom, scene.dragTo);
        to = std::max(scene.dragFrom, scene.dragTo);
    } else if (!scene.song.hasLoopRange()) {
        return false;
    }
    const TimeAxis view = scene.layout.axis();
    const int64_t width = view.width();
    // Right of the track headers, where the time starts.
    const int64_t left = view.left();
    x1 = static_cast<int>(std::clamp<int64_t>(view.xOf(from), left - 1, left + width + 1));
    x2 = static_cast<int>(std::clamp<int64_t>(view.xOf(to), left - 1, left + width + 1));
    x1 = std::max<int>(x1, static_cast<int>(left));
    x2 = std::max(x2, x1 + 1);
    return x2 > left && x1 < left + width;
}

void TrackPainter::paintMeasureStrip(platform::Canvas& canvas, const TrackScene& scene) {
    const TimeAxis view = scene.layout.axis();
    const int width = scene.layout.widthPixels();
    const int headerBottom = unitsToPixelsY(TrackLayout::kHeaderHeight);
    const Colour face = ColourTable::colour(SystemColour::ButtonFace);
    canvas.fillRect({0, 0, width, headerBottom}, face);
    int loopLeft = 0;
    int loopRight = 0;
    if (loopColumns(scene, loopLeft, loopRight)) {
        // The range's band under the marks, its ends as lines.
        canvas.fillRect({loopLeft, 0, loopRight, headerBottom - 1},
                        mix(face, kLoopColour, scene.looping || scene.draggingLoop ? 60 : 30));
        canvas.setPenColour(kLoopColour);
        canvas.line(loopLeft, 0, loopLeft, headerBottom);
        canvas.line(loopRight - 1, 0, loopRight - 1, headerBottom);
        canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
    }
    canvas.line(0, headerBottom - 1, width, headerBottom - 1);
    // The corner above the track headers: the strip's time starts right of it.
    const int corner = TrackLayout::headerWidthPixels();
    canvas.line(corner - 1, 0, corner - 1, headerBottom);

    const TimeTicks measure =
        TimeTicks::fromBeats(static_cast<uint32_t>(scene.song.beatsPerMeasure()),
                             static_cast<uint32_t>(scene.song.tempo()));
    if (measure.count() <= 0) {
        return;
    }
    // Only the measures in view: from the one the left edge lies in.
    const int64_t first = std::max<int64_t>(0, view.start().count() / measure.count());
    // Pixels a measure takes, as a fraction: narrow measures are less than one pixel.
    const double measurePixels = static_cast<double>(measure.count()) *
                                 static_cast<double>(view.width()) /
                                 static_cast<double>(view.span().count());
    // Labels thin out by powers of two until the widest number (with a unit's gap either
    // side) fits between two labelled marks.
    const int64_t lastNumber = view.end().count() / measure.count() + 1;
    const double labelPixels =
        static_cast<double>(decimal(lastNumber).size() * dialogBaseUnitX() + unitsToPixelsX(2));
    int64_t every = 1;
    while (static_cast<double>(every) * measurePixels < labelPixels && every < (int64_t{1} << 40)) {
        every *= 2;
    }
    const bool everyMark = measurePixels >= kMinMarkGapPixels;
    for (int64_t m = first; TimeTicks(m * measure.count()) < view.end(); ++m) {
        const bool labelled = m % every == 0;
        if (!labelled && !everyMark) {
            // Jump to the next labelled measure.
            m += every - m % every - 1;
            continue;
        }
        const int x = static_cast<int>(view.xOf(TimeTicks(m * measure.count())));
        if (x < view.left()) {
            continue; // under the header column's corner
        }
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
    paintMarkers(canvas, scene);
}

void TrackPainter::paintMarkers(platform::Canvas& canvas, const TrackScene& scene) {
    // Over the measure numbers: a flag at the marker's time and its name on the strip's face.
    const int flag = std::max(3, unitsToPixelsX(1));
    for (const Marker& marker : scene.song.markers()) {
        const platform::Rect box = scene.layout.markerBox(marker);
        if (box.right < 0 || box.left > scene.layout.widthPixels() || !canvas.needsPainting(box)) {
            continue;
        }
        canvas.fillRect({box.left, box.top, box.right, box.bottom - 1},
                        ColourTable::colour(SystemColour::ButtonFace));
        canvas.fillRect({box.left, box.top, box.left + flag, box.bottom - 1}, kMarkerColour);
        canvas.textAt(box.left + flag + 1, kMarkTopPixels, marker.name);
    }
}

void TrackPainter::paintLanes(platform::Canvas& canvas, const TrackScene& scene) {
    const TimeAxis view = scene.layout.axis();
    const auto& tracks = scene.song.tracks();
    if (tracks.empty()) {
        // How to begin, where the first lane would be.
        const platform::Rect hint{static_cast<int32_t>(view.left()) + unitsToPixelsX(4),
                                  unitsToPixelsY(TrackLayout::kHeaderHeight + 4),
                                  static_cast<int32_t>(std::min<int64_t>(view.right(), INT_MAX)),
                                  unitsToPixelsY(TrackLayout::kHeaderHeight + 14)};
        if (canvas.needsPainting(hint)) {
            canvas.textIn(hint, kEmptySongHint);
        }
        return;
    }
    const int lane = scene.layout.laneHeight();
    const int width = view.right() > INT_MAX ? INT_MAX : static_cast<int>(view.right());
    const int lanesBottom = scene.layout.lanesBottomUnits();
    const Colour windowColour = ColourTable::colour(SystemColour::Window);
    // A track that is not heard (muted, or left out by another's solo) is dimmed.
    const bool anySoloed = scene.song.hasSoloedTrack();
    // From the track whose lane, or whose opened strip's lane, is the first shown.
    const auto first =
        static_cast<size_t>(scene.layout.laneAtPixel(unitsToPixelsY(TrackLayout::kHeaderHeight)));
    for (size_t i = first; i < tracks.size(); ++i) {
        const int shown = scene.layout.shownOf(static_cast<int>(i));
        const int top = TrackLayout::kHeaderHeight + shown * lane;
        if (top >= lanesBottom) {
            break; // the lanes below are out of view
        }
        if (shown < 0) {
            continue; // only its opened strip is in view
        }
        Track* track = tracks[i].get();
        const platform::Rect r{0, unitsToPixelsY(top), width, unitsToPixelsY(top + lane) - 1};
        if (!canvas.needsPainting({r.left, r.top, r.right, r.bottom + 1})) {
            continue;
        }
        const bool isSelected = track == scene.selected;
        const bool muted = !track->isHeard(anySoloed);
        if (isSelected) {
            const Colour selectedFill = ColourTable::colour(SystemColour::InfoBackground);
            canvas.fillRect(r, muted ? mutedColour(selectedFill) : selectedFill);
        } else if (muted) {
            canvas.fillRect(r, mutedColour(windowColour));
        }
        int loopLeft = 0;
        int loopRight = 0;
        if (loopColumns(scene, loopLeft, loopRight)) {
            // A light shade of the range over the lane, under its segments.
            const Colour base =
                isSelected ? ColourTable::colour(SystemColour::InfoBackground) : windowColour;
            canvas.fillRect(
                {std::max(loopLeft, 0), r.top, std::min(loopRight, width), r.bottom},
                mix(muted ? mutedColour(base) : base, kLoopColour, scene.looping ? 18 : 9));
        }
        canvas.line(0, r.bottom, width, r.bottom);
        paintSegments(canvas, scene, *track,
                      {static_cast<int32_t>(view.left()), r.top, width, r.bottom}, isSelected,
                      !muted);
        if (scene.recording && isSelected) {
            // The take being recorded, growing with the play line, under the header.
            const TimeTicks now = std::max(scene.line, scene.recordingStart);
            const int inset = lane >= 6 ? unitsToPixelsY(2) : 0;
            const int x1 = static_cast<int>(
                std::clamp<int64_t>(view.xOf(scene.recordingStart), -width, 2LL * width));
            const int x2 =
                static_cast<int>(std::clamp<int64_t>(view.xOf(now), -width, 2LL * width));
            if (x2 >= view.left() && x1 <= width) {
                canvas.roundRect({x1, r.top + inset, std::max(x2, x1 + 1), r.bottom - inset},
                                 unitsToPixelsX(4), unitsToPixelsY(4), kRecordingColour);
                // What has come in so far, growing with each buffer.
                if (scene.peaks != nullptr && scene.peaks->growing() != nullptr) {
                    WaveformPainter::Source source;
                    source.peaks = scene.peaks->growing();
                    source.position = scene.recordingStart;
                    source.frames = source.peaks->frames();
                    waveforms->draw(canvas, view,
                                    waveformArea(r, view.xOf(scene.recordingStart), view.xOf(now)),
                                    source, waveformColour(kRecordingColour));
                    waveforms->flush(canvas);
                }
            }
        }
    }
    paintStripLanes(canvas, scene);
}

void TrackPainter::paintStripLanes(platform::Canvas& canvas, const TrackScene& scene) {
    const TimeAxis view = scene.layout.axis();
    const auto& tracks = scene.song.tracks();
    const int width = view.right() > INT_MAX ? INT_MAX : static_cast<int>(view.right());
    const int lanesBottom = scene.layout.lanesBottomPixels();
    const bool anySoloed = scene.song.hasSoloedTrack();
    const Colour windowColour = ColourTable::colour(SystemColour::Window);
    const Colour face = ColourTable::colour(SystemColour::ButtonFace);
    const TimeTicks end = view.end();
    for (size_t i = 0; i < tracks.size(); ++i) {
        const int lanes = scene.layout.stripLanes(static_cast<int>(i));
        if (lanes == 0) {
            continue;
        }
        const int shown = scene.layout.shownOf(static_cast<int>(i));
        if (scene.layout.laneRect(shown + 1).top >= lanesBottom) {
            break; // the lanes below are out of view
        }
        const Track& track = *tracks[i];
        const bool isSelected = &track == scene.selected;
        const bool heard = track.isHeard(anySoloed);
        const std::vector<std::vector<Segment*>> takeLanes = TrackLayout::takeLanes(track);
        // Kept, not heard: each take's segments pale, on a lane shaded toward the buttons' face.
        const Colour fill = isSelected ? track.brush() : track.paleBrush();
        const Colour box = mix(heard ? fill : mutedColour(fill), windowColour, 60);
        const Colour dark = mix(waveformColour(track.brush()), windowColour, 50);
        const Colour wave = heard ? dark : mutedColour(dark);
        const Colour base =
            mix(isSelected ? ColourTable::colour(SystemColour::InfoBackground) : windowColour, face,
                40);
        for (int k = 0; k < lanes && k < static_cast<int>(takeLanes.size()); ++k) {
            platform::Rect r = scene.layout.laneRect(shown + 1 + k);
            r.right = width;
            if (shown + 1 + k < 0 ||
                !canvas.needsPainting({r.left, r.top, r.right, r.bottom + 1})) {
                continue;
            }
            if (r.top >= lanesBottom) {
                break;
            }
            canvas.fillRect(r, heard ? base : mutedColour(base));
            int loopLeft = 0;
            int loopRight = 0;
            if (loopColumns(scene, loopLeft, loopRight)) {
                canvas.fillRect(
                    {std::max(loopLeft, 0), r.top, std::min(loopRight, width), r.bottom},
                    mix(heard ? base : mutedColour(base), kLoopColour, scene.looping ? 18 : 9));
            }
            canvas.line(0, r.bottom, width, r.bottom);
            const platform::Rect lane{static_cast<int32_t>(view.left()), r.top, width, r.bottom};
            for (const Segment* segment : takeLanes[static_cast<size_t>(k)]) {
                const TimeTicks from = segment->position();
                const TimeTicks to = from + segment->length();
                if (from > end || to < view.start()) {
                    continue;
                }
                ShiftedCanvas shifted(canvas, lane.left);
                segment->draw(shifted, box, {0, lane.top, lane.right - lane.left, lane.bottom},
                              view.start(), end);
                WaveformPainter::Source source;
                if (!waveformOf(scene, *segment, segment->fadeIn(), segment->fadeOut(), source)) {
                    continue;
                }
                waveforms->draw(canvas, view, waveformArea(lane, view.xOf(from), view.xOf(to)),
                                source, wave);
                waveforms->flush(canvas);
            }
        }
    }
}

void TrackPainter::paintTrackHeaders(platform::Canvas& canvas, const TrackScene& scene) {
    const auto& tracks = scene.song.tracks();
    const int headerRight = TrackLayout::headerWidthPixels();
    const int lanesBottom = scene.layout.lanesBottomPixels();
    const Colour text = ColourTable::colour(SystemColour::StaticText);
    const Colour face = ColourTable::colour(SystemColour::ButtonFace);
    const auto first =
        static_cast<size_t>(scene.layout.laneAtPixel(unitsToPixelsY(TrackLayout::kHeaderHeight)));
    for (size_t i = first; i < tracks.size(); ++i) {
        const int shown = scene.layout.shownOf(static_cast<int>(i));
        const platform::Rect r = scene.layout.headerRect(shown);
        if (r.top >= lanesBottom) {
            break; // the lanes below are out of view
        }
        paintStripHeaders(canvas, scene, *tracks[i], shown);
        if (shown < 0) {
            continue; // only its opened strip is in view
        }
        if (!canvas.needsPainting({r.left, r.top, r.right, r.bottom + 1})) {
            continue;
        }
        const Track* track = tracks[i].get();
        // Covers whatever of the lane's segments reaches left of the time; never dimmed, so
        // that a muted track's name reads as well as any.
        canvas.fillRect({r.left, r.top, r.right, r.bottom},
                        track == scene.selected ? ColourTable::colour(SystemColour::InfoBackground)
                                                : face);
        canvas.line(0, r.bottom, headerRight, r.bottom);
        canvas.line(headerRight - 1, r.top, headerRight - 1, r.bottom + 1);
        paintHeaderButton(canvas, scene.layout.muteBoxRect(shown), u"M", track->isMuted(),
                          kMutePressedColour);
        paintHeaderButton(canvas, scene.layout.soloBoxRect(shown), u"S", track->isSoloed(),
                          kSoloPressedColour);
        canvas.setPenColour(text);
        canvas.textIn(scene.layout.nameRect(shown), track->name());
    }
}

void TrackPainter::paintStripHeaders(platform::Canvas& canvas, const TrackScene& scene,
                                     const Track& track, int shown) {
    const int lanes = scene.layout.stripLanes(SegmentEdits::laneOf(scene.song, &track));
    if (lanes == 0) {
        return;
    }
    const int headerRight = TrackLayout::headerWidthPixels();
    const int lanesBottom = scene.layout.lanesBottomPixels();
    const std::vector<std::vector<Segment*>> takeLanes = TrackLayout::takeLanes(track);
    const Colour face = ColourTable::colour(SystemColour::ButtonFace);
    for (int k = 0; k < lanes && k < static_cast<int>(takeLanes.size()); ++k) {
        const platform::Rect r = scene.layout.headerRect(shown + 1 + k);
        if (r.top >= lanesBottom) {
            break;
        }
        if (shown + 1 + k < 0 || !canvas.needsPainting({r.left, r.top, r.right, r.bottom + 1})) {
            continue;
        }
        // The take's file name, indented under the track's name: the lane is part of it.
        canvas.fillRect({r.left, r.top, r.right, r.bottom}, mix(face, Colour{255, 255, 255}, 30));
        canvas.line(0, r.bottom, headerRight, r.bottom);
        canvas.line(headerRight - 1, r.top, headerRight - 1, r.bottom + 1);
        canvas.setPenColour(mix(ColourTable::colour(SystemColour::StaticText), face, 40));
        const std::u16string name =
            takeLanes[static_cast<size_t>(k)].front()->take()->path().stem().u16string();
        canvas.textIn({unitsToPixelsX(TrackLayout::kNameLeft), r.top + unitsToPixelsY(2),
                       headerRight - unitsToPixelsX(2), r.bottom},
                      name);
        canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
    }
}

void TrackPainter::paintHeaderButton(platform::Canvas& canvas, const platform::Rect& box,
                                     std::u16string_view label, bool pressed, Colour pressedFill) {
    if (!canvas.needsPainting(box)) {
        return;
    }
    const Colour text = ColourTable::colour(SystemColour::StaticText);
    if (pressed) {
        // Pressed: filled, with a dark edge along its top and left as if pushed in.
        canvas.roundRect(box, unitsToPixelsX(2), unitsToPixelsY(2), pressedFill);
        canvas.setPenColour(mix(pressedFill, Colour{0, 0, 0}, 60));
        canvas.line(box.left + 1, box.top + 1, box.right - 1, box.top + 1);
        canvas.line(box.left + 1, box.top + 1, box.left + 1, box.bottom - 1);
        canvas.setPenColour(Colour{0, 0, 0});
    } else {
        canvas.roundRect(box, unitsToPixelsX(2), unitsToPixelsY(2),
                         ColourTable::colour(SystemColour::Window));
        canvas.setPenColour(text);
    }
    canvas.textCentred(box, label);
    canvas.setPenColour(text);
}

bool TrackPainter::isStripOpen(const TrackScene& scene, const Track& track) {
    return scene.layout.stripLanes(SegmentEdits::laneOf(scene.song, &track)) > 0;
}

void TrackPainter::paintSegments(platform::Canvas& canvas, const TrackScene& scene,
                                 const Track& track, const platform::Rect& lane, bool isSelected,
                                 bool heard) {
    const TimeAxis view = scene.layout.axis();
    const TimeTicks end = view.end();
    const Colour fill = isSelected ? track.brush() : track.paleBrush();
    const Colour shown = heard ? fill : mutedColour(fill);
    const Colour dark = waveformColour(track.brush());
    const Colour wave = heard ? dark : mutedColour(dark);
    // Where the box's rounded ends may reach past its time: a pen and a corner.
    const int slack = unitsToPixelsX(4) + 2;
    const bool withAlternatives = track.hasAlternatives();
    // Opened, the alternatives have lanes of their own below (paintStripLanes).
    const bool open = isStripOpen(scene, track);
    const bool closedStrip = withAlternatives && !open;
    const platform::Rect playing = TrackLayout::playingArea(lane, closedStrip);
    const platform::Rect strip = TrackLayout::alternativesArea(lane);
    if (closedStrip) {
        canvas.line(lane.left, strip.top - 1, lane.right, strip.top - 1);
    }
    // Where a segment's box goes: an alternative in the closed strip below (opened, its own
    // lanes draw it), a playing one in the lane above it, in half of it where two playing ones
    // overlap.
    const auto areaOf = [&](const Segment& segment) {
        if (segment.isAlternative()) {
            return strip;
        }
        bool later = false;
        return SegmentEdits::overlapsPlaying(track, segment, later)
                   ? TrackLayout::overlapHalf(playing, later)
                   : playing;
    };
    for (const auto& segment : track.segments()) {
        // Only what overlaps the view, and the part of it being painted, is drawn.
        const TimeTicks from = segment->position();
        const TimeTicks to = from + segment->length();
        if (from > end || to < view.start()) {
            continue;
        }
        const int64_t x1 = std::max<int64_t>(view.xOf(from), view.left() - slack);
        const int64_t x2 = std::min<int64_t>(view.xOf(to), view.right() + slack);
        if (!canvas.needsPainting({static_cast<int32_t>(x1) - slack, lane.top,
                                   static_cast<int32_t>(x2) + slack, lane.bottom})) {
            continue;
        }
        if (waveforms->holdsAny(x1 - slack, x2 + slack)) {
            waveforms->flush(canvas); // before the box covers them
        }
        // Segment::draw counts x from the lane's 0: shifted to where the time starts.
        ShiftedCanvas shifted(canvas, lane.left);
        const auto drawIn = [&](platform::Colour colour, const platform::Rect& area) {
            segment->draw(shifted, colour, {0, area.top, area.right - lane.left, area.bottom},
                          view.start(), end);
        };
        const platform::Rect area = areaOf(*segment);
        if (segment->isAlternative()) {
            // Kept, not heard: a pale box in the strip below, without its waveform.
            if (!open) {
                drawIn(mix(shown, ColourTable::colour(SystemColour::Window), 60), strip);
            }
            continue;
        }
        drawIn(shown, area);
        const bool dragged = segment.get() == scene.fading;
        WaveformPainter::Source source;
        if (!waveformOf(scene, *segment, dragged ? scene.fadingIn : segment->fadeIn(),
                        dragged ? scene.fadingOut : segment->fadeOut(), source)) {
            continue; // a take without its waveform is marked by its box
        }
        waveforms->draw(canvas, view, waveformArea(area, view.xOf(from), view.xOf(to)), source,
                        wave);
    }
    waveforms->flush(canvas);
    // Each fade's shape over its segment's own box: a line from the bottom corner to the top
    // where the fade ends.
    canvas.setPenColour(wave);
    for (const auto& segment : track.segments()) {
        const TimeTicks from = segment->position();
        const TimeTicks to = from + segment->length();
        if (from > end || to < view.start() || !segment->hasAudio() ||
            (open && segment->isAlternative())) {
            continue;
        }
        const platform::Rect area = areaOf(*segment);
        int32_t top = area.top;
        int32_t bottom = area.bottom;
        if (bottom - top >= unitsToPixelsY(6)) {
            top += unitsToPixelsY(2);
            bottom -= unitsToPixelsY(2);
        }
        const auto xOf = [&view](TimeTicks t) {
            return static_cast<int32_t>(std::clamp<int64_t>(
                view.xOf(t), -view.width(), 2 * std::max<int64_t>(1, view.width())));
        };
        const bool dragged = segment.get() == scene.fading;
        const uint32_t in = dragged ? scene.fadingIn : segment->fadeIn();
        const uint32_t out = dragged ? scene.fadingOut : segment->fadeOut();
        if (in != 0) {
            canvas.line(xOf(from), bottom - 1, xOf(segment->timeOf(in)), top);
        }
        if (out != 0) {
            canvas.line(xOf(segment->timeOf(segment->frameCount() - out)), top, xOf(to),
                        bottom - 1);
        }
    }
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

void TrackPainter::paintSelection(platform::Canvas& canvas, const TrackScene& scene) {
    const TimeAxis view = scene.layout.axis();
    if (scene.selection.empty()) {
        return;
    }
    const int lanesBottom = unitsToPixelsY(scene.layout.lanesBottomUnits());
    const int handle = TrackLayout::handleWidth();
    canvas.setPenColour(kSelectionColour);
    for (const Segment* s : scene.selection.segments()) {
        const int shown =
            scene.layout.shownOf(SegmentEdits::laneOf(scene.song, scene.song.trackOf(*s)));
        if (shown < 0) {
            continue;
        }
        platform::Rect box =
            scene.layout.segmentBox(s->position(), s->position() + s->length(), shown);
        const Track* track = scene.song.trackOf(*s);
        bool later = false;
        if (track != nullptr && SegmentEdits::overlapsPlaying(*track, *s, later)) {
            // Drawn in half the lane: the outline goes around that half, as Segment::draw
            // places the box in it.
            const platform::Rect half = TrackLayout::overlapHalf(
                TrackLayout::playingArea(scene.layout.laneRect(shown),
                                         track->hasAlternatives() && !isStripOpen(scene, *track)),
                later);
            box.top = half.top;
            box.bottom = half.bottom;
            if (box.bottom - box.top >= unitsToPixelsY(6)) {
                box.top += unitsToPixelsY(2);
                box.bottom -= unitsToPixelsY(2);
            }
        }
        if (box.top >= lanesBottom || box.right < view.left() || box.left > view.right()) {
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
        // The fade handles: a square at each top corner, or where the fade ends.
        if (s->hasAudio()) {
            for (const bool fadeIn : {true, false}) {
                const platform::Rect h = scene.layout.fadeHandle(*s, fadeIn, shown);
                canvas.fillRect(h, kSelectionColour);
            }
        }
    }
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

void TrackPainter::paintScissors(platform::Canvas& canvas, const TrackScene& scene, QPoint hover) {
    if (scene.song.tracks().empty() || hover.y() < unitsToPixelsY(TrackLayout::kHeaderHeight) ||
        hover.y() >= unitsToPixelsY(scene.layout.lanesBottomUnits())) {
        return;
    }
    const platform::Rect lane =
        scene.layout.laneRect(scene.layout.shownOf(scene.layout.laneAtPixel(hover.y())));
    const int x = hover.x();
    if (x < scene.layout.axis().left()) {
        return; // over a header: no cut there
    }
    const int tick = unitsToPixelsX(2);
    canvas.setPenColour(kScissorsColour);
    // The cut: a double line down the lane, marked at both ends.
    canvas.line(x, lane.top, x, lane.bottom);
    canvas.line(x + 1, lane.top, x + 1, lane.bottom);
    canvas.line(x - tick, lane.top + 1, x + tick + 2, lane.top + 1);
    canvas.line(x - tick, lane.bottom - 1, x + tick + 2, lane.bottom - 1);
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

void TrackPainter::paintGhost(platform::Canvas& canvas, const TrackScene& scene,
                              const std::vector<platform::Rect>& boxes) {
    const int lanesBottom = scene.layout.lanesBottomPixels();
    const TimeAxis view = scene.layout.axis();
    canvas.setPenColour(kGhostColour);
    for (const platform::Rect& box : boxes) {
        if (box.top >= lanesBottom || box.right < view.left() || box.left > view.right()) {
            continue;
        }
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        canvas.hollowRoundRect({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                               unitsToPixelsX(4), unitsToPixelsY(4));
    }
    canvas.setPenColour(ColourTable::colour(SystemColour::StaticText));
}

void TrackPainter::paintPlayLine(platform::Canvas& canvas, const TrackScene& scene) {
    const TimeAxis view = scene.layout.axis();
    if (view.start() <= scene.line && scene.line <= view.end()) {
        const int x = static_cast<int>(view.xOf(scene.line));
        canvas.line(x, 0, x, scene.layout.lanesBottomPixels());
    }
}
