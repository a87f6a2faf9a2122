/*
 * Turns the pointer's motion, or steps by keys, into one pending change of the segments. A press
 * waits until the pointer has travelled far enough, then hands over to a move, trim or fade drag
 * chosen by the pressed part. While it lasts, a drag keeps only a distance or a time; its ghost
 * and its final edit are both worked out from that value through SegmentEdits.
 */
#include "ui/song/trackview/TrackGesture.h"

#include "model/Segment.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/Take.h"
#include "ui/song/trackview/SegmentSelection.h"

#include <QApplication>
#include <algorithm>

namespace {

// The sign is taken off and put back because fromFrames() gets an unsigned count; TrimDrag::ghost
// can reach a frame before time zero.
TimeTicks signedFromFrames(int64_t frames, uint32_t rate) {
    const TimeTicks d =
        TimeTicks::fromFrames(static_cast<uint64_t>(frames < 0 ? -frames : frames), rate);
    return frames < 0 ? TimeTicks(-d.count()) : d;
}

// a / b rounded to the nearest whole number, halves away from zero; b > 0.
int64_t roundedQuotient(int64_t a, int64_t b) {
    // Division truncates toward zero, so a negative a is negated first to round like a positive
    // one: with b = 4, 6 gives 8 / 4 = 2 and -6 gives -2.
    return a < 0 ? -((-a + b / 2) / b) : (a + b / 2) / b;
}

} // namespace

std::unique_ptr<TrackGesture> TrackGesture::motion(const GestureScene&, const Pointer&) {
    return nullptr;
}

GestureResult TrackGesture::finish(const GestureScene&, const Pointer&) {
    return {};
}

std::vector<platform::Rect> TrackGesture::ghost(const GestureScene&) const {
    return {};
}

const Segment* TrackGesture::fading(const GestureScene&, uint32_t&, uint32_t&) const {
    return nullptr;
}

bool TrackGesture::showsGhost() const {
    const TrackDrag d = drag();
    return d == TrackDrag::Move || d == TrackDrag::KeyMove || d == TrackDrag::TrimLeft ||
           d == TrackDrag::TrimRight || d == TrackDrag::FadeIn || d == TrackDrag::FadeOut;
}

// A segment without audio is pressed as Body wherever it is hit, so no trim or fade drag, which
// work in frames of a take, starts on it.
PressGesture::PressGesture(Segment& segment, SegmentPart pressedPart, QPoint at, int lane,
                           bool collapseOnRelease)
    : pressed(&segment), part(segment.hasAudio() ? pressedPart : SegmentPart::Body), from(at),
      fromLane(lane), collapse(collapseOnRelease) {}

std::unique_ptr<TrackGesture> PressGesture::motion(const GestureScene& scene,
                                                   const Pointer& pointer) {
    // The distance is across plus down: with a start distance of 10, a pointer 6 across and 3 down
    // counts 9 and is still a tap.
    if ((pointer.at - from).manhattanLength() < QApplication::startDragDistance()) {
        return nullptr; // a shaky tap is no drag
    }
    std::unique_ptr<TrackGesture> drag;
    if (part == SegmentPart::Body) {
        drag = std::make_unique<MoveDrag>(*pressed, from, fromLane);
    } else if (part == SegmentPart::FadeIn || part == SegmentPart::FadeOut) {
        drag = std::make_unique<FadeDrag>(
            *pressed, part == SegmentPart::FadeIn ? SegmentEdge::Left : SegmentEdge::Right);
    } else {
        drag = std::make_unique<TrimDrag>(
            *pressed, part == SegmentPart::LeftEdge ? SegmentEdge::Left : SegmentEdge::Right);
    }
    // The new drag gets the same pointer at once, so it has a move or a time before its ghost is
    // asked for. The result of motion() can be dropped: none of these drags turns into another.
    drag->begin(scene);
    drag->motion(scene, pointer);
    return drag;
}

GestureResult PressGesture::finish(const GestureScene& scene, const Pointer&) {
    // Waits for the release, since at the press it is not yet known whether the whole selection is
    // about to be dragged.
    if (collapse) {
        scene.selection.selectOnly(pressed);
    }
    return {};
}

std::vector<platform::Rect> SegmentMoveGesture::ghost(const GestureScene& scene) const {
    std::vector<platform::Rect> boxes;
    for (const Segment* s : scene.selection.segments()) {
        const SegmentLanding landing = SegmentEdits::landingOf(scene.song, *s, move);
        const int shown = scene.layout.shownOf(landing.lane);
        // A negative row lies above the first one in view, so a segment landing there gets no
        // outline.
        if (shown >= 0) {
            boxes.push_back(
                scene.layout.segmentBox(landing.position, landing.position + s->length(), shown));
        }
    }
    return boxes;
}

GestureResult SegmentMoveGesture::finish(const GestureScene& scene, const Pointer&) {
    GestureResult result;
    result.select = pressed != nullptr
                        ? SegmentEdits::destinationOf(scene.song, *pressed, move, scene.locked)
                        : nullptr;
    result.edit = SegmentEdits::move(scene.song, scene.selection.segments(), move, scene.locked);
    return result;
}

MoveDrag::MoveDrag(Segment& segment, QPoint at, int lane)
    : SegmentMoveGesture(&segment), from(at), fromLane(lane) {
    // Rate 0 marks a segment without audio; motion() then counts a free drag in plain ticks.
    move.rate = segment.hasAudio() ? segment.take()->sampleRate() : 0;
}

std::unique_ptr<TrackGesture> MoveDrag::motion(const GestureScene& scene, const Pointer& pointer) {
    const TimeAxis view = scene.layout.axis();
    // Measured from the press each time, not from the last motion, so rounding does not add up
    // over a long drag.
    const TimeTicks moved = view.timeAt(pointer.at.x()) - view.timeAt(from.x());
    const int64_t step = snapping::beatsPerStep(scene.song, scene.snap);
    if (pointer.shift || step == 0) {
        // Free, to the frame of the pressed segment's take.
        move.beats = 0;
        move.frames = move.rate != 0 ? moved.toNearestFrames(move.rate) : moved.count();
    } else {
        const auto beat =
            static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(scene.song.tempo())));
        // The distance snaps, not the position, so a segment off the beat stays as far off it.
        // With beats of 1000 ticks and a step of 4, a drag of 5900 ticks gives 1 * 4 beats and one
        // of 6000 gives 2 * 4.
        move.beats = roundedQuotient(moved.count(), beat * step) * step;
        move.frames = 0;
    }
    move.lanes = scene.layout.laneAtPixel(pointer.at.y()) - fromLane;
    move = SegmentEdits::clamped(scene.song, scene.selection.segments(), move);
    return nullptr;
}

GestureResult MoveDrag::finish(const GestureScene& scene, const Pointer& pointer) {
    // Takes in the release point first, so the edit lands where the pointer let go even if no
    // motion was reported there.
    motion(scene, pointer);
    return SegmentMoveGesture::finish(scene, pointer);
}

void KeyMove::begin(const GestureScene& scene) {
    pressed = scene.selection.first();
    move.rate = 0;
    for (const Segment* s : scene.selection.segments()) {
        if (s->hasAudio()) {
            // The first segment with audio sets the rate, which need not be the pressed one; with
            // no audio selected it stays 0.
            move.rate = s->take()->sampleRate();
            break;
        }
    }
}

void KeyMove::step(const GestureScene& scene, int steps, bool frames) {
    if (frames) {
        move.frames += steps;
    } else {
        move.beats += steps;
    }
    // The clamped move is what the next step adds to, so steps against a limit are not stored up
    // and have to be undone first.
    move = SegmentEdits::clamped(scene.song, scene.selection.segments(), move);
}

void KeyMove::stepLanes(const GestureScene& scene, int lanes) {
    move.lanes += lanes;
    move = SegmentEdits::clamped(scene.song, scene.selection.segments(), move);
}

std::unique_ptr<TrackGesture> EdgeDrag::motion(const GestureScene& scene, const Pointer& pointer) {
    at = scene.layout.axis().timeAt(pointer.at.x());
    return nullptr;
}

GestureResult EdgeDrag::finish(const GestureScene& scene, const Pointer& pointer) {
    motion(scene, pointer);
    GestureResult result;
    result.edit = editAt(scene);
    return result;
}

int EdgeDrag::shownRow(const GestureScene& scene) const {
    return scene.layout.shownOf(SegmentEdits::laneOf(scene.song, scene.song.trackOf(*pressed)));
}

std::unique_ptr<SongEdit> TrimDrag::editAt(const GestureScene& scene) const {
    return SegmentEdits::trim(scene.song, *pressed, edge, at, scene.locked);
}

std::vector<platform::Rect> TrimDrag::ghost(const GestureScene& scene) const {
    uint32_t offset = 0;
    uint32_t frames = 0;
    SegmentEdits::trimmedFrames(*pressed, edge, at, offset, frames);
    const uint32_t rate = pressed->take()->sampleRate();
    // The start shifts by the change of the offset into the take: position 1000, old offset 200
    // and new offset 300 give 1100. Position 100 with a new offset of 50 gives -50, which the
    // signed sum keeps.
    const int64_t first = pressed->position().toNearestFrames(rate) + offset - pressed->offset();
    const int shown = shownRow(scene);
    if (shown < 0) {
        return {};
    }
    return {scene.layout.segmentBox(signedFromFrames(first, rate),
                                    signedFromFrames(first + frames, rate), shown)};
}

std::unique_ptr<SongEdit> FadeDrag::editAt(const GestureScene& scene) const {
    return SegmentEdits::setFade(scene.song, *pressed, edge, at, scene.locked);
}

std::vector<platform::Rect> FadeDrag::ghost(const GestureScene& scene) const {
    const int shown = shownRow(scene);
    const uint32_t frames = SegmentEdits::fadeAt(*pressed, edge, at);
    if (shown < 0 || frames == 0) {
        return {};
    }
    // A fade out is measured back from the end: 1200 frames of a 48000 frame segment start at
    // frame 46800.
    const TimeTicks from = edge == SegmentEdge::Left
                               ? pressed->position()
                               : pressed->timeOf(pressed->frameCount() - frames);
    const TimeTicks to = edge == SegmentEdge::Left ? pressed->timeOf(frames)
                                                   : pressed->position() + pressed->length();
    return {scene.layout.segmentBox(from, to, shown)};
}

const Segment* FadeDrag::fading(const GestureScene&, uint32_t& fadeIn, uint32_t& fadeOut) const {
    fadeIn = pressed->fadeIn();
    fadeOut = pressed->fadeOut();
    (edge == SegmentEdge::Left ? fadeIn : fadeOut) = SegmentEdits::fadeAt(*pressed, edge, at);
    return pressed;
}

std::unique_ptr<TrackGesture> ScissorsGesture::motion(const GestureScene&, const Pointer& pointer) {
    where = pointer.at;
    hovering = true;
    return nullptr;
}

GestureResult ScissorsGesture::cut(const GestureScene& scene, Track& track, TimeTicks at) const {
    GestureResult result;
    // With no segments listed, the split goes by the track alone. The track is selected even when
    // no edit comes back.
    result.edit = SegmentEdits::split(scene.song, {}, &track, at, scene.locked);
    result.select = &track;
    return result;
}
