// What a press on the track view's lanes does while it lasts, one object per gesture: a press
// that is not yet a drag, a move by the pointer, a trim of an edge, a drag of a fade handle, the
// menu's move by keys, and the scissors mode. Each begins, hears the pointer's motion, and finishes
// (making at most one step of the song's history) or is aborted (changing nothing). The view holds
// the gesture in progress and does what concerns the widget (focus, cursor, repaint). UI thread
// only.
#pragma once

#include "core/TimeTicks.h"
#include "model/SegmentEdits.h"
#include "model/Snap.h"
#include "platform/core/Rect.h"
#include "ui/framework/Control.h"
#include "ui/song/trackview/TrackLayout.h"

#include <QPoint>
#include <memory>
#include <vector>

class SegmentSelection;
class Segment;
class Song;
class SongEdit;
class Track;

// What the view's drag() reports for a gesture.
enum class TrackDrag { None, Pending, Move, TrimLeft, TrimRight, KeyMove, FadeIn, FadeOut };

// What a gesture works on. Not owned.
struct GestureScene {
    Song& song;
    SegmentSelection& selection;
    const TrackLayout& layout;
    // The track being recorded onto: none of its segments change, nothing lands on it.
    const Track* locked;
    // Where a drag without Shift lands: on whole beats, whole measures, or to the frame.
    Snap snap = Snap::Beat;
};

// What a finished gesture leaves: the step it makes (none: the song stays as it is) and the
// track that becomes the selected one (none: the selection of tracks stays).
struct GestureResult {
    std::unique_ptr<SongEdit> edit;
    Track* select = nullptr;
};

class TrackGesture {
public:
    using Pointer = Control::Pointer;
    virtual ~TrackGesture() = default;
    virtual TrackDrag drag() const = 0;
    virtual void begin(const GestureScene&) {}
    // The pointer moved while pressed. A gesture that turns into another returns the one that
    // takes over, begun and moved already; none otherwise.
    virtual std::unique_ptr<TrackGesture> motion(const GestureScene& scene, const Pointer& pointer);
    // False when letting go of the press leaves the gesture going (the keys' move).
    virtual bool endsOnRelease() const { return true; }
    // The press ended at the pointer (or the keys placed it).
    virtual GestureResult finish(const GestureScene& scene, const Pointer& pointer);
    // Ends without changing the song.
    virtual void abort() {}
    // The outlines, in pixels, where the segments would land: none for no ghost.
    virtual std::vector<platform::Rect> ghost(const GestureScene& scene) const;
    // The segment whose fades the gesture is changing, and the fades it would give it; none
    // for the other gestures.
    virtual const Segment* fading(const GestureScene& scene, uint32_t& fadeIn,
                                  uint32_t& fadeOut) const;
    bool showsGhost() const;
};

// A press on a segment that has not moved far enough to be a drag. A tap on a selected segment
// of several selects it alone when the press ends.
class PressGesture : public TrackGesture {
public:
    PressGesture(Segment& pressed, SegmentPart part, QPoint from, int fromLane,
                 bool collapseOnRelease);
    TrackDrag drag() const override { return TrackDrag::Pending; }
    std::unique_ptr<TrackGesture> motion(const GestureScene& scene,
                                         const Pointer& pointer) override;
    GestureResult finish(const GestureScene& scene, const Pointer& pointer) override;

private:
    Segment* pressed;
    SegmentPart part;
    QPoint from; // pixels
    int fromLane;
    bool collapse;
};

// The selected segments on the move, by the pointer or the keys: the ghosts show where they
// land; the selected track follows the pressed segment.
class SegmentMoveGesture : public TrackGesture {
public:
    std::vector<platform::Rect> ghost(const GestureScene& scene) const override;
    GestureResult finish(const GestureScene& scene, const Pointer& pointer) override;

protected:
    explicit SegmentMoveGesture(Segment* pressedSegment) : pressed(pressedSegment) {}
    Segment* pressed; // the segment whose track the selected track follows; may be none
    SegmentMove move;
};

// A drag of the selected segments: by whole beats, or with Shift to the frame of the pressed
// segment's take; lanes down and up with the pointer.
class MoveDrag : public SegmentMoveGesture {
public:
    MoveDrag(Segment& pressed, QPoint from, int fromLane);
    TrackDrag drag() const override { return TrackDrag::Move; }
    std::unique_ptr<TrackGesture> motion(const GestureScene& scene,
                                         const Pointer& pointer) override;
    GestureResult finish(const GestureScene& scene, const Pointer& pointer) override;

private:
    QPoint from; // pixels
    int fromLane;
};

// The menu's "Move": the selected segments move by keys until placed.
class KeyMove : public SegmentMoveGesture {
public:
    KeyMove() : SegmentMoveGesture(nullptr) {}
    TrackDrag drag() const override { return TrackDrag::KeyMove; }
    // The first selected segment is the pressed one; frames count at the first take's rate.
    void begin(const GestureScene& scene) override;
    bool endsOnRelease() const override { return false; }
    // A beat per step (a frame with `frames`), positive later.
    void step(const GestureScene& scene, int steps, bool frames);
    void stepLanes(const GestureScene& scene, int lanes);
};

// A drag at one edge of a selected segment: the song time under the pointer, and on release
// the edit that the edge makes there (`editAt`).
class EdgeDrag : public TrackGesture {
public:
    EdgeDrag(Segment& pressed, SegmentEdge edge) : pressed(&pressed), edge(edge) {}
    std::unique_ptr<TrackGesture> motion(const GestureScene& scene,
                                         const Pointer& pointer) override;
    GestureResult finish(const GestureScene& scene, const Pointer& pointer) override;

protected:
    virtual std::unique_ptr<SongEdit> editAt(const GestureScene& scene) const = 0;
    // The lane row the pressed segment is shown in; negative when it is not shown.
    int shownRow(const GestureScene& scene) const;

    Segment* pressed;
    SegmentEdge edge;
    TimeTicks at; // the song time the edge is dragged to
};

// A drag of a selected segment's edge.
class TrimDrag : public EdgeDrag {
public:
    using EdgeDrag::EdgeDrag;
    TrackDrag drag() const override {
        return edge == SegmentEdge::Left ? TrackDrag::TrimLeft : TrackDrag::TrimRight;
    }
    std::vector<platform::Rect> ghost(const GestureScene& scene) const override;

private:
    std::unique_ptr<SongEdit> editAt(const GestureScene& scene) const override;
};

// A drag of a selected segment's fade handle: the fade at that edge reaches to the frame under
// the pointer; the ghost shows the faded stretch while it lasts.
class FadeDrag : public EdgeDrag {
public:
    using EdgeDrag::EdgeDrag;
    TrackDrag drag() const override {
        return edge == SegmentEdge::Left ? TrackDrag::FadeIn : TrackDrag::FadeOut;
    }
    std::vector<platform::Rect> ghost(const GestureScene& scene) const override;
    const Segment* fading(const GestureScene& scene, uint32_t& fadeIn,
                          uint32_t& fadeOut) const override;

private:
    std::unique_ptr<SongEdit> editAt(const GestureScene& scene) const override;
};

// The menu's "Scissors": the cut line follows the pointer; the next tap on a lane splits the
// segments of its track under the tapped time.
class ScissorsGesture : public TrackGesture {
public:
    TrackDrag drag() const override { return TrackDrag::None; }
    // Any motion, pressed or not: where the cut line is drawn.
    std::unique_ptr<TrackGesture> motion(const GestureScene& scene,
                                         const Pointer& pointer) override;
    GestureResult cut(const GestureScene& scene, Track& track, TimeTicks at) const;
    void abort() override { hovering = false; }
    // Where the pointer is, once it has moved over the view.
    bool isHovering() const { return hovering; }
    QPoint hover() const { return where; }

private:
    QPoint where; // pixels
    bool hovering = false;
};
