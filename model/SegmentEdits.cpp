/*
 * Gestures such as move, trim, cut and paste become SongEdit steps here, which are returned for
 * the caller to apply. The common path is to skip segments that are on no track or on the locked
 * one, gather one edit for each of the rest and group them. Steps that lay edges bare or place
 * segments then go through declickEdges or crossfadeOverlaps. Both run withFades, which applies
 * the step for a moment, reads the fades off the resulting layout and reverts it. Seams and joins
 * are compared in whole frames of a take, not in ticks. cover does the most: it cuts up what plays
 * under a span, and useTake is built on it.
 */
#include "model/SegmentEdits.h"

#include "model/Segment.h"
#include "model/SegmentClipboard.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"

#include <algorithm>
#include <climits>

namespace {

// fromFrames takes an unsigned count, so the size is converted first and the sign put back
// afterwards. This way -100 frames is exactly the negative of 100 frames.
TimeTicks signedFromFrames(int64_t frames, uint32_t rate) {
    const TimeTicks d =
        TimeTicks::fromFrames(static_cast<uint64_t>(frames < 0 ? -frames : frames), rate);
    return frames < 0 ? TimeTicks(-d.count()) : d;
}

// clamped and landingOf both measure a beat with this, so a limit worked out in one holds in the
// other.
int64_t beatTicks(const Song& song) {
    return static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(song.tempo())));
}

// A segment over the same take, frames and fades as the one given, at the position.
std::unique_ptr<Segment> copyOf(const std::shared_ptr<Take>& take, uint32_t offset, uint32_t frames,
                                uint32_t fadeIn, uint32_t fadeOut, TimeTicks at) {
    // A position before the song's start becomes 0. The constructor cuts the frames to the take,
    // so the fades set next are cut to the count that really plays. The copy starts out as
    // playing, whatever the original's alternative flag was.
    auto copy = std::make_unique<Segment>(std::max(at, TimeTicks()), take, offset, frames);
    copy->setFades(fadeIn, fadeOut);
    return copy;
}

// The fades the edit's step gives a segment.
struct Faded {
    Segment* segment;
    uint32_t in;
    uint32_t out;
};

// Finds the segment's entry or adds one that starts from its present fades, so a caller that sets
// one side keeps the other. The reference points into the vector and holds only until a later call
// adds an entry.
Faded& fadedOf(std::vector<Faded>& list, Segment& segment) {
    for (Faded& f : list) {
        if (f.segment == &segment) {
            return f;
        }
    }
    list.push_back({&segment, segment.fadeIn(), segment.fadeOut()});
    return list.back();
}

bool contains(const std::vector<Segment*>& list, const Segment* segment) {
    return std::find(list.begin(), list.end(), segment) != list.end();
}

// A span of song time in frames of the segment's take, to the nearest.
uint32_t framesOf(const Segment& segment, TimeTicks span) {
    // The segment must have a take. The clamp matters when the span covers the whole segment and
    // rounding would give a frame more than it has.
    const int64_t frames = span.toNearestFrames(segment.take()->sampleRate());
    return static_cast<uint32_t>(std::clamp<int64_t>(frames, 0, segment.frameCount()));
}

// The overlap of two segments of one track: the earlier one fades out and the later one in
// over it, at most the shorter one's length.
void crossfade(std::vector<Faded>& fades, Segment& a, Segment& b) {
    // With a at 0 and 100 ticks long, and b at 80 and 50 ticks long, the overlap runs from 80 to
    // 100: a fades out and b fades in over those 20 ticks, each counted in frames of its own take.
    const TimeTicks from = std::max(a.position(), b.position());
    const TimeTicks to = std::min(a.position() + a.length(), b.position() + b.length());
    // Segments that merely touch have `to` equal to `from` and get no crossfade.
    if (to <= from || !a.hasAudio() || !b.hasAudio()) {
        return;
    }
    const bool aFirst = a.position() <= b.position();
    Segment& earlier = aFirst ? a : b;
    Segment& later = aFirst ? b : a;
    fadedOf(fades, earlier).out = framesOf(earlier, to - from);
    fadedOf(fades, later).in = framesOf(later, to - from);
}

// The edit's step with `fades`: the edit applied on the song as it is, the fades worked out on
// the song as the edit leaves it, and the song put back.
std::unique_ptr<SongEdit> withFades(Song& song, std::unique_ptr<SongEdit> edit,
                                    const std::vector<Segment*>& touched, bool crossfades) {
    if (!edit) {
        return nullptr;
    }
    // The seamless neighbours of the touched segments, before the edit.
    std::vector<Segment*> looked = touched;
    // Gathered now because the edit destroys the evidence. When the second half of a split is
    // deleted, nothing shows afterwards that the first half used to play on into it, yet its end
    // is now a bare cut that needs a fade.
    for (const Segment* s : touched) {
        const Track* track = song.trackOf(*s);
        // A segment that the edit is going to add is on no track yet.
        if (track == nullptr) {
            continue;
        }
        for (const auto& other : track->segments()) {
            if (other.get() != s &&
                (SegmentEdits::continues(*s, *other) || SegmentEdits::continues(*other, *s)) &&
                !contains(looked, other.get())) {
                looked.push_back(other.get());
            }
        }
    }
    // From here to the revert the song really holds the edited state, so a return in between would
    // leave it changed.
    edit->apply(song);
    std::vector<Faded> fades;
    if (crossfades) {
        for (Segment* s : touched) {
            Track* track = song.trackOf(*s);
            if (track == nullptr) {
                continue;
            }
            for (const auto& other : track->segments()) {
                // An alternative is not heard: nothing blends with it.
                if (other.get() != s && !other->isAlternative() && !s->isAlternative()) {
                    crossfade(fades, *s, *other);
                }
            }
        }
        // Segments reached only through a crossfade are looked over as well, since their other
        // edge may cut a take.
        for (const Faded& f : fades) {
            if (!contains(looked, f.segment)) {
                looked.push_back(f.segment);
            }
        }
    }
    for (Segment* s : looked) {
        const Track* track = song.trackOf(*s);
        // Segments that the edit removed are on no track now and drop out here.
        if (track == nullptr || !s->hasAudio() || s->frameCount() == 0) {
            continue;
        }
        bool before = false;
        bool after = false;
        for (const auto& other : track->segments()) {
            // What continues an edge must be heard with it; an alternative is not.
            if (other->isAlternative() != s->isAlternative()) {
                continue;
            }
            before = before || SegmentEdits::continues(*other, *s);
            after = after || SegmentEdits::continues(*s, *other);
        }
        // Holds the crossfade worked out above, if there was one, so the tests below fill in only
        // a fade that is still 0.
        Faded& f = fadedOf(fades, *s);
        // An edge needs de-clicking only where it cuts into the take. At offset 0 the take's own
        // beginning plays, and where a neighbour continues the audio there is no cut to hear.
        if (s->offset() > 0 && !before && f.in == 0) {
            f.in = SegmentEdits::kDeclickFrames;
        }
        // In a take of 1000 frames, offset 100 with count 200 ends at 300 and is cut; offset 700
        // with count 300 reaches the take's end and is not.
        if (uint64_t{s->offset()} + s->frameCount() < s->take()->frames() && !after && f.out == 0) {
            f.out = SegmentEdits::kDeclickFrames;
        }
    }
    // Made while the edit is applied, so that they find the segments it adds on their tracks.
    std::vector<std::unique_ptr<SongEdit>> edits;
    // Keeps the first place for the main edit, which is still needed for the revert. The fades
    // follow it because they are worked out for the state it leaves.
    edits.push_back(nullptr);
    for (const Faded& f : fades) {
        if (Track* track = song.trackOf(*f.segment)) {
            edits.push_back(SongEdit::setFades(*track, *f.segment, f.in, f.out));
        }
    }
    // The group is handed back unapplied, so the song must be as it was before the caller applies
    // it.
    edit->revert(song);
    edits.front() = std::move(edit);
    return SongEdit::group(std::move(edits));
}

} // namespace

namespace SegmentEdits {

// A lane is a track's index in the song's list. The result -1 also answers for a null track, which
// lets callers pass on what trackOf returned without a test of their own.
int laneOf(const Song& song, const Track* track) {
    const auto& tracks = song.tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The selection comes first: `track` counts only when nothing is selected, and then all its
// segments are offered for the split. The halves play on from one another, so no de-click pass
// follows.
std::unique_ptr<SongEdit> split(Song& song, const std::vector<Segment*>& selected, Track* track,
                                TimeTicks at, const Track* locked) {
    std::vector<std::unique_ptr<SongEdit>> edits;
    if (!selected.empty()) {
        for (Segment* s : selected) {
            Track* owner = song.trackOf(*s);
            if (owner != nullptr && owner != locked) {
                edits.push_back(SongEdit::splitSegment(*owner, *s, at));
            }
        }
    } else if (track != nullptr && track != locked) {
        for (const auto& s : track->segments()) {
            edits.push_back(SongEdit::splitSegment(*track, *s, at));
        }
    }
    return SongEdit::group(std::move(edits));
}

std::unique_ptr<SongEdit> remove(Song& song, const std::vector<Segment*>& selected,
                                 const Track* locked) {
    std::vector<std::unique_ptr<SongEdit>> edits;
    std::vector<Segment*> removed;
    for (Segment* s : selected) {
        Track* track = song.trackOf(*s);
        if (track != nullptr && track != locked) {
            edits.push_back(SongEdit::removeSegment(*track, *s));
            removed.push_back(s);
        }
    }
    // The removed segments are passed on although they go: withFades needs them to find the
    // neighbours that played on into or out of them, whose edges now lie bare.
    return declickEdges(song, SongEdit::group(std::move(edits)), removed);
}

// Works out where the move would put the segment, without checking that the lane exists;
// destinationOf does that.
SegmentLanding landingOf(const Song& song, const Segment& segment, const SegmentMove& move) {
    SegmentLanding landing;
    landing.lane = laneOf(song, song.trackOf(segment)) + move.lanes;
    TimeTicks to = segment.position() + TimeTicks(move.beats * beatTicks(song));
    // A move by beats alone skips the frame grid and keeps its exact ticks.
    if (move.frames != 0) {
        const TimeTicks by =
            move.rate != 0 ? signedFromFrames(move.frames, move.rate) : TimeTicks(move.frames);
        // A segment without audio has no frames to land on, so it moves by plain ticks.
        const uint32_t rate = segment.hasAudio() ? segment.take()->sampleRate() : 0;
        if (rate == 0) {
            to += by;
        } else {
            // To the frame: the first frame lands on a frame of its own take.
            const int64_t frame = to.toNearestFrames(rate) + by.toNearestFrames(rate);
            // The fine offset is rounded on its own before it is added, so segments of one rate
            // shift by the same number of frames wherever they start. A negative sum is held at 0,
            // because fromFrames takes an unsigned count.
            to = TimeTicks::fromFrames(static_cast<uint64_t>(std::max<int64_t>(0, frame)), rate);
        }
    }
    landing.position = std::max(to, TimeTicks());
    return landing;
}

// Limits the move for the selection as a whole, so its segments keep their places relative to each
// other. Lanes are bounded both ways, time only towards the song's start.
SegmentMove clamped(const Song& song, const std::vector<Segment*>& selected, SegmentMove move) {
    if (selected.empty()) {
        return move;
    }
    const int n = static_cast<int>(song.tracks().size());
    // The range starts wide and each segment narrows it. With 4 tracks and segments on lanes 1 and
    // 2, the move may go from -1 to 1 lanes.
    int fewest = -n;
    int most = n;
    TimeTicks earliest(INT64_MAX);
    for (const Segment* s : selected) {
        const int lane = laneOf(song, song.trackOf(*s));
        fewest = std::max(fewest, -lane);
        most = std::min(most, n - 1 - lane);
        earliest = std::min(earliest, s->position());
    }
    // The inner max keeps the bounds in order, as std::clamp requires.
    move.lanes = std::clamp(move.lanes, fewest, std::max(fewest, most));
    const int64_t beat = beatTicks(song);
    // The division drops the part beat. With the earliest segment 2.5 beats in, a move of -4 beats
    // becomes -2, and half a beat of room is left for the frames.
    move.beats = std::max(move.beats, -(earliest.count() / beat));
    const TimeTicks left = earliest + TimeTicks(move.beats * beat);
    // The room is measured after the beats are applied and in the unit of move.frames: frames at
    // the move's rate, or ticks when that rate is 0.
    const int64_t fewestFrames = move.rate != 0 ? -left.toNearestFrames(move.rate) : -left.count();
    move.frames = std::max(move.frames, fewestFrames);
    return move;
}

// Null covers each reason not to move: the segment is on no track, the lane lies outside the list,
// nothing would change, or either track is locked.
Track* destinationOf(const Song& song, const Segment& segment, const SegmentMove& move,
                     const Track* locked) {
    const auto& tracks = song.tracks();
    Track* from = song.trackOf(segment);
    const SegmentLanding landing = landingOf(song, segment, move);
    if (from == nullptr || landing.lane < 0 || landing.lane >= static_cast<int>(tracks.size())) {
        return nullptr;
    }
    Track* to = tracks[static_cast<size_t>(landing.lane)].get();
    if ((to == from && landing.position == segment.position()) || from == locked || to == locked) {
        return nullptr;
    }
    return to;
}

std::unique_ptr<SongEdit> move(Song& song, const std::vector<Segment*>& selected,
                               const SegmentMove& move, const Track* locked) {
    std::vector<std::unique_ptr<SongEdit>> edits;
    std::vector<Segment*> moved;
    for (Segment* s : selected) {
        if (Track* to = destinationOf(song, *s, move, locked)) {
            // No edit is applied inside the loop, so this landing is the same one destinationOf
            // judged.
            edits.push_back(SongEdit::moveSegment(*song.trackOf(*s), *s, *to,
                                                  landingOf(song, *s, move).position));
            moved.push_back(s);
        }
    }
    return crossfadeOverlaps(song, SongEdit::group(std::move(edits)), moved);
}

// Gives the offset and count that dragging an edge to `at` would leave, without touching the
// segment. The opposite edge keeps its frame. A segment without audio or frames gets its own
// values back, which trim reads as no change.
void trimmedFrames(const Segment& s, SegmentEdge edge, TimeTicks at, uint32_t& offset,
                   uint32_t& frames) {
    offset = s.offset();
    frames = s.frameCount();
    if (!s.hasAudio() || frames == 0) {
        return;
    }
    const Take& take = *s.take();
    const uint32_t rate = take.sampleRate();
    // In frames of the song, as the render places them: the segment's offset plays at `start`.
    const int64_t start = s.position().toNearestFrames(rate);
    // The time as a frame of the take: for a segment at song frame 1000 with offset 200, a time at
    // song frame 1050 is take frame 250. The clamp to the take, not to the segment, lets a trim
    // bring back audio that was cut off earlier.
    const int64_t frame =
        std::clamp<int64_t>(at.toNearestFrames(rate) - start + s.offset(), 0, take.frames());
    const int64_t end = int64_t{s.offset()} + s.frameCount();
    if (edge == SegmentEdge::Left) {
        // Never before the song's start, and at least one frame left.
        const int64_t earliest = std::max<int64_t>(0, int64_t{s.offset()} - start);
        // Pulling the edge left also moves the segment's start left, so the song's start sets a
        // limit. At song frame 50 with offset 200, the earliest take frame is 150, which plays at
        // song frame 0.
        const int64_t first = std::clamp<int64_t>(frame, std::min(earliest, end - 1), end - 1);
        offset = static_cast<uint32_t>(first);
        frames = static_cast<uint32_t>(end - first);
    } else {
        // The upper limit is the end of the take, so the segment can grow again; the lower one
        // leaves a single frame.
        const int64_t last = std::clamp<int64_t>(frame, int64_t{s.offset()} + 1, take.frames());
        frames = static_cast<uint32_t>(last - s.offset());
    }
}

std::unique_ptr<SongEdit> trim(Song& song, Segment& segment, SegmentEdge edge, TimeTicks at,
                               const Track* locked) {
    Track* track = song.trackOf(segment);
    if (track == nullptr || track == locked) {
        return nullptr;
    }
    uint32_t offset = 0;
    uint32_t frames = 0;
    trimmedFrames(segment, edge, at, offset, frames);
    if (offset == segment.offset() && frames == segment.frameCount()) {
        return nullptr;
    }
    // The segment goes along as touched so that its new edge gets a short fade where it cuts the
    // take.
    return declickEdges(song, SongEdit::trimSegment(*track, segment, offset, frames), {&segment});
}

// True when `next` plays on from `segment` without a seam: 500 frames from offset 0 at song frame
// 1000 are continued by offset 500 at song frame 1500. The test runs one way, so callers ask twice
// to cover both edges. It looks at neither tracks nor the alternative flag; withFades compares
// those itself.
bool continues(const Segment& segment, const Segment& next) {
    if (&segment == &next || !segment.hasAudio() || segment.take() != next.take() ||
        uint64_t{segment.offset()} + segment.frameCount() != next.offset()) {
        return false;
    }
    const uint32_t rate = segment.take()->sampleRate();
    return segment.position().toNearestFrames(rate) + segment.frameCount() ==
           next.position().toNearestFrames(rate);
}

// Overlaps are left as they are; only cut edges with no fade get one.
std::unique_ptr<SongEdit> declickEdges(Song& song, std::unique_ptr<SongEdit> edit,
                                       const std::vector<Segment*>& touched) {
    return withFades(song, std::move(edit), touched, false);
}

std::unique_ptr<SongEdit> crossfadeOverlaps(Song& song, std::unique_ptr<SongEdit> edit,
                                            const std::vector<Segment*>& placed) {
    return withFades(song, std::move(edit), placed, true);
}

// The fade length that a time stands for: the distance from the segment's start for the left edge,
// back from its end for the right. With 1000 frames and a time 300 frames in, that is 300 or 700.
// Times outside the segment give 0 or the full count.
uint32_t fadeAt(const Segment& segment, SegmentEdge edge, TimeTicks at) {
    if (!segment.hasAudio()) {
        return 0;
    }
    const uint32_t rate = segment.take()->sampleRate();
    const int64_t frame = at.toNearestFrames(rate) - segment.position().toNearestFrames(rate);
    const int64_t frames = segment.frameCount();
    return static_cast<uint32_t>(
        std::clamp<int64_t>(edge == SegmentEdge::Left ? frame : frames - frame, 0, frames));
}

std::unique_ptr<SongEdit> setFade(Song& song, Segment& segment, SegmentEdge edge, TimeTicks at,
                                  const Track* locked) {
    Track* track = song.trackOf(segment);
    if (track == nullptr || track == locked || !segment.hasAudio()) {
        return nullptr;
    }
    const uint32_t frames = fadeAt(segment, edge, at);
    // The step sets both fades at once, so the edge that was not dragged passes its present value.
    return edge == SegmentEdge::Left
               ? SongEdit::setFades(*track, segment, frames, segment.fadeOut())
               : SongEdit::setFades(*track, segment, segment.fadeIn(), frames);
}

// Looks where removeFades would look, at the selection or, without one, at the track, but takes no
// account of a locked track.
bool hasFades(const std::vector<Segment*>& selected, const Track* track) {
    const auto faded = [](const Segment& s) { return s.fadeIn() != 0 || s.fadeOut() != 0; };
    if (!selected.empty()) {
        return std::any_of(selected.begin(), selected.end(),
                           [&](const Segment* s) { return faded(*s); });
    }
    return track != nullptr && std::any_of(track->segments().begin(), track->segments().end(),
                                           [&](const auto& s) { return faded(*s); });
}

std::unique_ptr<SongEdit> removeFades(Song& song, const std::vector<Segment*>& selected,
                                      Track* track, const Track* locked) {
    std::vector<Segment*> chosen = selected;
    if (chosen.empty() && track != nullptr) {
        for (const auto& s : track->segments()) {
            chosen.push_back(s.get());
        }
    }
    std::vector<std::unique_ptr<SongEdit>> edits;
    for (Segment* s : chosen) {
        Track* owner = song.trackOf(*s);
        if (owner != nullptr && owner != locked) {
            // These steps are grouped without a de-click pass, which would put short fades
            // straight back on the cut edges.
            edits.push_back(SongEdit::setFades(*owner, *s, 0, 0, "Remove fades"));
        }
    }
    return SongEdit::group(std::move(edits));
}

std::unique_ptr<SongEdit> cut(Song& song, const std::vector<Segment*>& selected,
                              SegmentClipboard& clipboard, const Track* locked) {
    std::vector<Segment*> taken;
    for (Segment* s : selected) {
        const Track* track = song.trackOf(*s);
        if (track != nullptr && track != locked) {
            taken.push_back(s);
        }
    }
    // Returning before the copy leaves the clipboard's contents alone when nothing can be cut.
    if (taken.empty()) {
        return nullptr;
    }
    // Filled while the edit is being made, not when it is applied. The segments must still be on
    // their tracks, since copy leaves out those that are not.
    clipboard.copy(song, taken);
    std::vector<std::unique_ptr<SongEdit>> edits;
    for (Segment* s : taken) {
        edits.push_back(SongEdit::removeSegment(*song.trackOf(*s), *s));
    }
    // The edges a cut uncovers are de-clicked, as a delete's are.
    return declickEdges(song, SongEdit::group(std::move(edits), "Cut"), taken);
}

std::unique_ptr<SongEdit> paste(Song& song, const SegmentClipboard& clipboard, Track* track,
                                TimeTicks at, const Track* locked) {
    const int first = laneOf(song, track);
    if (first < 0) {
        return nullptr;
    }
    const auto& tracks = song.tracks();
    const int last = static_cast<int>(tracks.size()) - 1;
    std::vector<std::unique_ptr<SongEdit>> edits;
    std::vector<Segment*> placed;
    for (const SegmentClipboard::Entry& e : clipboard.entries()) {
        // Lanes below the last track fold onto it. Pasted at lane 2 of 4 tracks, entries on lanes
        // 0, 1 and 3 land on lanes 2, 3 and 3.
        Track* to = tracks[static_cast<size_t>(std::min(first + e.lane, last))].get();
        if (to != locked) {
            auto copy = copyOf(e.take, e.offset, e.frameCount, e.fadeIn, e.fadeOut, at + e.from);
            // Noted before ownership passes into the edit. The pointer stays good because moving a
            // unique_ptr does not move the segment.
            placed.push_back(copy.get());
            edits.push_back(SongEdit::addSegment(*to, std::move(copy)));
        }
    }
    return crossfadeOverlaps(song, SongEdit::group(std::move(edits), "Paste"), placed);
}

std::unique_ptr<SongEdit> duplicate(Song& song, const std::vector<Segment*>& selected,
                                    const Track* locked) {
    std::vector<Segment*> copied;
    TimeTicks earliest(INT64_MAX);
    TimeTicks end;
    for (Segment* s : selected) {
        const Track* track = song.trackOf(*s);
        if (track != nullptr && track != locked) {
            copied.push_back(s);
            earliest = std::min(earliest, s->position());
            end = std::max(end, s->position() + s->length());
        }
    }
    std::vector<std::unique_ptr<SongEdit>> edits;
    std::vector<Segment*> placed;
    for (Segment* s : copied) {
        // The copies follow the whole block and keep their spacing: segments from 100 to 200 and
        // from 150 to 300 give copies at 300 and 350.
        auto copy = copyOf(s->take(), s->offset(), s->frameCount(), s->fadeIn(), s->fadeOut(),
                           end + (s->position() - earliest));
        placed.push_back(copy.get());
        edits.push_back(SongEdit::addSegment(*song.trackOf(*s), std::move(copy)));
    }
    return crossfadeOverlaps(song, SongEdit::group(std::move(edits), "Duplicate"), placed);
}

// Builds the step after which the span is played by `flipped` and `added` instead of what plays
// there now. A segment wholly inside the span becomes an alternative; one partly inside is
// replaced by pieces, and its covered part is kept as an alternative. At each join the old audio
// and the covering segment fade across each other. The song is read but not changed for good,
// while segments in `added` may have their fades set directly.
std::unique_ptr<SongEdit> cover(Song& song, Track& track, std::string name, TimeTicks from,
                                TimeTicks to, std::vector<Segment*> flipped,
                                std::vector<std::unique_ptr<Segment>> added) {
    std::vector<SongEdit::Replacement> replaced;
    // The segments that come to play over the span: they fade in and out where covered audio
    // crossfades with them.
    std::vector<Segment*> covering;
    // A flipped segment still shows its state from before the step, so an alternative is one that
    // will play. Added segments already carry their final state, and the test below is the other
    // way round.
    for (Segment* s : flipped) {
        if (s->isAlternative()) {
            covering.push_back(s);
        }
    }
    for (const auto& s : added) {
        if (!s->isAlternative()) {
            covering.push_back(s.get());
        }
    }
    // Every segment whose edges the step moves or makes: de-clicked where they cut a take.
    std::vector<Segment*> touched = flipped;
    for (const auto& s : added) {
        touched.push_back(s.get());
    }
    bool joinsAtFrom = false;
    bool joinsAtTo = false;
    const int64_t crossfade = kDeclickFrames;
    for (const auto& s : track.segments()) {
        const bool flipping = std::find(flipped.begin(), flipped.end(), s.get()) != flipped.end();
        // Alternatives are silent already, and a flipped segment is handled by the flip itself.
        if (s->isAlternative() || flipping || !s->hasAudio() || s->frameCount() == 0) {
            continue;
        }
        const uint32_t rate = s->take()->sampleRate();
        // In frames of the song, as the render places them.
        const int64_t start = s->position().toNearestFrames(rate);
        const int64_t frames = s->frameCount();
        // The covered part, counted from the segment's own start. For 500 frames at song frame
        // 1000 and a span from 1200 to 1400, a is 200 and b is 400. A span that misses the segment
        // gives a equal to b.
        const int64_t a = std::clamp<int64_t>(from.toNearestFrames(rate) - start, 0, frames);
        const int64_t b = std::clamp<int64_t>(to.toNearestFrames(rate) - start, 0, frames);
        if (b <= a) {
            continue;
        }
        if (a == 0 && b == frames) {
            // No edge moves here, so the segment is not added to `touched`.
            flipped.push_back(s.get());
            continue;
        }
        // The covered audio plays on past the first join fading out, and comes back before the
        // second fading in: a crossfade with the covering take at each, within what is covered
        // (each at most half of it when it has both joins).
        const bool head = a > 0;
        const bool tail = b < frames;
        const int64_t share = head && tail ? (b - a) / 2 : b - a;
        // `in` is how far the head plays on past `from`, and `out` how far before `to` the tail
        // comes back.
        const int64_t in = head ? std::min(crossfade, share) : 0;
        const int64_t out = tail ? std::min(crossfade, share) : 0;
        // Gathered over all covered segments; the covering ones get longer fades only where some
        // audio crosses the join.
        joinsAtFrom = joinsAtFrom || head;
        joinsAtTo = joinsAtTo || tail;
        if ((head && !tail && in == b - a) || (tail && !head && out == b - a)) {
            // It reaches into the span by no more than a crossfade: it stays whole, faded there.
            const auto fadeIn = static_cast<uint32_t>(std::max<int64_t>(s->fadeIn(), out));
            // The names cross over: the covering segment comes in while this one goes out, so `in`
            // lengthens the fade-out and `out` the fade-in.
            const auto fadeOut = static_cast<uint32_t>(std::max<int64_t>(s->fadeOut(), in));
            // A fade is only ever lengthened here, and when both are long enough already the
            // segment is not replaced at all.
            if (fadeIn != s->fadeIn() || fadeOut != s->fadeOut()) {
                SongEdit::Replacement r;
                r.old = s.get();
                auto made =
                    copyOf(s->take(), s->offset(), s->frameCount(), fadeIn, fadeOut, s->position());
                touched.push_back(made.get());
                r.pieces.push_back(std::move(made));
                replaced.push_back(std::move(r));
            }
            continue;
        }
        SongEdit::Replacement r;
        r.old = s.get();
        // Frames count from the segment's start and `end` is exclusive. An empty range makes no
        // piece, so the calls below need no test for a missing head or tail.
        const auto piece = [&](int64_t first, int64_t end, bool alternative, uint32_t fadeIn,
                               uint32_t fadeOut) {
            if (end <= first) {
                return;
            }
            // The first piece keeps the exact position, as a split's first part does; a
            // later one starts on the song frame where the render plays it.
            const TimeTicks at =
                first == 0 ? s->position()
                           : TimeTicks::fromFrames(static_cast<uint64_t>(start + first), rate);
            auto made =
                std::make_unique<Segment>(at, s->take(), s->offset() + static_cast<uint32_t>(first),
                                          static_cast<uint32_t>(end - first));
            made->setAlternative(alternative);
            made->setFades(fadeIn, fadeOut);
            touched.push_back(made.get());
            r.pieces.push_back(std::move(made));
        };
        // The outer pieces keep the fade of the edge they keep.
        piece(0, a + in, false, s->fadeIn(), static_cast<uint32_t>(in));
        // The pieces overlap. With a at 200, b at 400, 500 frames and a crossfade of 10, frames 0
        // to 210 and 390 to 500 play while 200 to 400 are the alternative. That middle piece keeps
        // a fade only at an edge that was the segment's own.
        piece(a, b, true, a == 0 ? s->fadeIn() : 0, b == frames ? s->fadeOut() : 0);
        piece(b - out, frames, false, static_cast<uint32_t>(out), s->fadeOut());
        replaced.push_back(std::move(r));
    }
    // The covering segments fade over the crossfades: in at the span's start, out at its end.
    std::vector<std::unique_ptr<SongEdit>> fades;
    for (Segment* s : covering) {
        if (!s->hasAudio()) {
            continue;
        }
        const uint32_t rate = s->take()->sampleRate();
        const int64_t start = s->position().toNearestFrames(rate);
        // Compared in frames of the covering take. A segment that starts or ends elsewhere than on
        // the join keeps its fade there.
        const bool atFrom = joinsAtFrom && start == from.toNearestFrames(rate);
        const bool atTo = joinsAtTo && start + s->frameCount() == to.toNearestFrames(rate);
        const uint32_t in = atFrom ? std::max(s->fadeIn(), kDeclickFrames) : s->fadeIn();
        const uint32_t out = atTo ? std::max(s->fadeOut(), kDeclickFrames) : s->fadeOut();
        if (in == s->fadeIn() && out == s->fadeOut()) {
            continue;
        }
        const bool adding =
            std::any_of(added.begin(), added.end(), [&](const auto& a) { return a.get() == s; });
        if (adding) {
            s->setFades(in, out); // not in the song yet
        } else {
            // This segment is in the song already, so its fades change through an edit that
            // belongs to the step.
            fades.push_back(SongEdit::setFades(track, *s, in, out));
        }
    }
    // `name` is passed without std::move, since the group below still needs it.
    std::unique_ptr<SongEdit> edit = SongEdit::replaceSegments(
        track, name, std::move(flipped), std::move(replaced), std::move(added));
    if (edit && !fades.empty()) {
        // The replacement goes in front, ahead of the fades for the segments it brings into play.
        fades.insert(fades.begin(), std::move(edit));
        edit = SongEdit::group(std::move(fades), std::move(name));
    }
    // `touched` includes the new pieces, which are on the track only once withFades has applied
    // the edit. Fades set above are not 0 and stay as they are.
    return declickEdges(song, std::move(edit), touched);
}

bool spanOf(const std::vector<Segment*>& segments, TimeTicks& from, TimeTicks& to) {
    if (segments.empty()) {
        return false;
    }
    // The bounds start inverted so that the first segment sets both.
    from = TimeTicks(INT64_MAX);
    to = TimeTicks(INT64_MIN);
    for (const Segment* s : segments) {
        from = std::min(from, s->position());
        to = std::max(to, s->position() + s->length());
    }
    // A span without length counts as none, though `from` and `to` are written even then. An empty
    // list leaves them untouched.
    return to > from;
}

// Tells whether the fades of two overlapping segments cover the whole overlap. It is measured once
// in each take's frames because the rates may differ: half a second is 22050 frames at 44100 and
// 24000 at 48000. Segments that do not overlap also give true, so the caller has to test for that
// first.
bool crossfades(const Segment& a, const Segment& b) {
    if (!a.hasAudio() || !b.hasAudio()) {
        return false;
    }
    const bool aFirst = a.position() <= b.position();
    const Segment& earlier = aFirst ? a : b;
    const Segment& later = aFirst ? b : a;
    // In frames of each one's take, as the render places them.
    const uint32_t earlierRate = earlier.take()->sampleRate();
    const uint32_t laterRate = later.take()->sampleRate();
    const int64_t earlierEnd =
        earlier.position().toNearestFrames(earlierRate) + earlier.frameCount();
    const int64_t laterStart = later.position().toNearestFrames(laterRate);
    const TimeTicks end = TimeTicks::fromFrames(static_cast<uint64_t>(earlierEnd), earlierRate);
    const int64_t overlapEarlier = earlierEnd - later.position().toNearestFrames(earlierRate);
    const int64_t overlapLater = end.toNearestFrames(laterRate) - laterStart;
    // The first test turns down a later segment that ends inside the earlier one: the stretch up
    // to the earlier one's end is then longer than the later segment itself.
    return overlapLater <= later.frameCount() && overlapEarlier <= earlier.fadeOut() &&
           overlapLater <= later.fadeIn();
}

// Looks for playing segments that overlap this one without a full crossfade. `later` is set when
// one of them comes before it in the track's list, and is reset first so that it holds false on an
// early return too.
bool overlapsPlaying(const Track& track, const Segment& segment, bool& later) {
    later = false;
    if (segment.isAlternative()) {
        return false;
    }
    const TimeTicks from = segment.position();
    const TimeTicks to = from + segment.length();
    bool seen = false;
    bool overlaps = false;
    for (const auto& s : track.segments()) {
        if (s.get() == &segment) {
            seen = true;
            continue;
        }
        // Segments that only touch at an end do not overlap, hence the inclusive comparisons.
        if (s->isAlternative() || s->position() >= to || s->position() + s->length() <= from ||
            crossfades(segment, *s)) {
            continue;
        }
        overlaps = true;
        if (!seen) {
            later = true; // one drawn before it
        }
    }
    return overlaps;
}

std::unique_ptr<SongEdit> useTake(Song& song, Segment& chosen, const Track* locked) {
    Track* track = song.trackOf(chosen);
    if (track == nullptr || track == locked || !chosen.isAlternative()) {
        return nullptr;
    }
    // Its span ends at the song frame after its last, at the rate of its take.
    TimeTicks end = chosen.position() + chosen.length();
    if (chosen.hasAudio()) {
        const uint32_t rate = chosen.take()->sampleRate();
        // Built from whole frames so that cover, which compares in the same frames, finds the end
        // of the chosen segment on the join.
        end = TimeTicks::fromFrames(
            static_cast<uint64_t>(chosen.position().toNearestFrames(rate) + chosen.frameCount()),
            rate);
    }
    // Only the chosen segment is named; cover finds what plays beneath it and turns that into
    // alternatives.
    return cover(song, *track, "Use take", chosen.position(), end, {&chosen}, {});
}

} // namespace SegmentEdits
