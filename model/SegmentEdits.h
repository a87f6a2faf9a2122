// The editing of segments as the track view offers it: split, move, trim and delete, each a
// function over the song that makes the one step of the history it takes (none when nothing
// would change). They hold the rules of which segments an edit touches: the selected segments,
// or for a split with none selected the selected track's; never those of the locked track (the
// track being recorded onto), and nothing moves onto it. UI thread only.
#pragma once

#include "core/TimeTicks.h"
#include "model/SongEdit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Segment;
class Song;
class Track;

// How far a move takes the selected segments: whole beats (which keep a segment's distance
// from the beat grid), then frames, then lanes down (negative: up).
struct SegmentMove {
    int64_t beats = 0;
    int64_t frames = 0;
    // The rate the frames count at (the pressed segment's take); 0 counts them in ticks.
    uint32_t rate = 0;
    int lanes = 0;
};

// Where a segment lands under a move: its track's index and its position.
struct SegmentLanding {
    int lane = 0;
    TimeTicks position;
};

// The edge of a segment a trim moves.
enum class SegmentEdge { Left, Right };

namespace SegmentEdits {

// The track's index in the song (its lane), or -1 when it is not the song's.
int laneOf(const Song& song, const Track* track);

// Splits the selected segments at the song position, or with none selected every segment of
// the track under it (none: nothing). "Split".
std::unique_ptr<SongEdit> split(Song& song, const std::vector<Segment*>& selected, Track* track,
                                TimeTicks at, const Track* locked);

// Removes the selected segments; their takes stay until nothing names them. "Delete".
std::unique_ptr<SongEdit> remove(Song& song, const std::vector<Segment*>& selected,
                                 const Track* locked);

// The segment's place under the move; the frames land on a frame of its own take, and never
// before the song's start. The lane may lie outside the song's tracks.
SegmentLanding landingOf(const Song& song, const Segment& segment, const SegmentMove& move);
// The move kept within the song's lanes and from taking the earliest selected segment before
// the start: the whole selection stops together.
SegmentMove clamped(const Song& song, const std::vector<Segment*>& selected, SegmentMove move);
// The track the segment goes to under the move; none when it stays where it is, lands outside
// the lanes, or comes from or goes to the locked track.
Track* destinationOf(const Song& song, const Segment& segment, const SegmentMove& move,
                     const Track* locked);
// Puts the selected segments where the move lands them. "Move".
std::unique_ptr<SongEdit> move(Song& song, const std::vector<Segment*>& selected,
                               const SegmentMove& move, const Track* locked);

// The take frames [offset, offset + frames) the segment plays with the edge dragged to the
// song time: within the take, at least one frame, the left edge never before the song's start.
void trimmedFrames(const Segment& segment, SegmentEdge edge, TimeTicks at, uint32_t& offset,
                   uint32_t& frames);
// Trims the segment's edge to the song time. "Trim".
std::unique_ptr<SongEdit> trim(Song& song, Segment& segment, SegmentEdge edge, TimeTicks at,
                               const Track* locked);

// One step named `name` on the track: every segment of it that plays over the song's
// [from, to) becomes alternative there, cut at from and to where it reaches past them (to the
// frame of its take, as a split cuts); beside that the flags of `flipped` turn over and `added`
// go at the end. None when nothing changes.
std::unique_ptr<SongEdit> cover(Track& track, std::string name, TimeTicks from, TimeTicks to,
                                std::vector<Segment*> flipped,
                                std::vector<std::unique_ptr<Segment>> added);

// The span from the earliest start to the latest end of the segments; false for none.
bool spanOf(const std::vector<Segment*>& segments, TimeTicks& from, TimeTicks& to);

// Whether the playing segment overlaps another playing segment of its track, and whether it
// comes later in the track's list (drawn last): both are heard over the overlap.
bool overlapsPlaying(const Track& track, const Segment& segment, bool& later);

// The alternative plays over its span instead of what played there, which becomes
// alternative. None for a segment that plays already or is on the locked track. "Use take".
std::unique_ptr<SongEdit> useTake(Song& song, Segment& chosen, const Track* locked);

} // namespace SegmentEdits
