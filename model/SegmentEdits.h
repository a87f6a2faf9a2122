// The editing of segments as the track view offers it: split, move, trim and delete, each a
// function over the song that makes the one step of the history it takes (none when nothing
// would change). Trim, delete and move de-click the edges they leave inside a take, and a move
// crossfades the segments it makes overlap; the fades go with the edit's step. They hold the rules
// of which segments an edit touches: the selected segments, or for a split with none selected the
// selected track's; never those of the locked track (the track being recorded onto), and nothing
// moves onto it. UI thread only.
#pragma once

#include "core/TimeTicks.h"
#include "model/SongEdit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Segment;
class SegmentClipboard;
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

// Keeps the selected segments in the clipboard and removes them, de-clicking the edges that
// uncovers as a delete does. "Cut".
std::unique_ptr<SongEdit> cut(Song& song, const std::vector<Segment*>& selected,
                              SegmentClipboard& clipboard, const Track* locked);
// The clipboard's segments at the song time: the topmost lane's onto the track, the others on
// the lanes below it as they were copied (past the last lane: onto the last), each over the
// same take with its fades; none onto the locked track; overlaps crossfaded and edges
// de-clicked (crossfadeOverlaps). "Paste".
std::unique_ptr<SongEdit> paste(Song& song, const SegmentClipboard& clipboard, Track* track,
                                TimeTicks at, const Track* locked);
// A copy of the selected segments with their fades, each on its own track, right after the
// selection's end, keeping their distances; overlaps crossfaded, edges de-clicked. "Duplicate".
std::unique_ptr<SongEdit> duplicate(Song& song, const std::vector<Segment*>& selected,
                                    const Track* locked);
// The frames of the fade that keeps an edge inside a take from clicking.
constexpr uint32_t kDeclickFrames = 64;

// True when `next` continues `segment` seamlessly: the same take from the very next frame, at
// the very next frame of the song.
bool continues(const Segment& segment, const Segment& next);

// The edit as one step with the fades that de-click it (for the paste, punch and drop code as
// for the edits above): every edge that the touched segments have once the edit is applied,
// inside its take (not at the take's first or last frame) and not continued seamlessly by a
// segment of the same track, gets a fade of kDeclickFrames (cut to the segment) where it has
// none. `touched`: the segments the edit adds, places, trims or takes out; the segments that
// continued them seamlessly before the edit are looked at too, since the edit may uncover
// their edges. The song must be as the edit expects it; it is left so. Null edit: null.
std::unique_ptr<SongEdit> declickEdges(Song& song, std::unique_ptr<SongEdit> edit,
                                       const std::vector<Segment*>& touched);
// The same, after crossfading every overlap of a placed segment (one the edit adds or moves)
// with another segment of its track: the earlier one's fade-out and the later one's fade-in
// become the overlap's length, in frames of each one's take, so that they blend instead of
// adding up. For a move, a paste, a drop and an import.
std::unique_ptr<SongEdit> crossfadeOverlaps(Song& song, std::unique_ptr<SongEdit> edit,
                                            const std::vector<Segment*>& placed);

// The fade at the segment's edge with its handle dragged to the song time: the frames from that
// edge to the frame the time falls on (the nearest), within the segment.
uint32_t fadeAt(const Segment& segment, SegmentEdge edge, TimeTicks at);
// Sets the fade at the segment's edge to fadeAt. "Fade"; none when it stays as it is.
std::unique_ptr<SongEdit> setFade(Song& song, Segment& segment, SegmentEdge edge, TimeTicks at,
                                  const Track* locked);
// True when one of the segments (with none given, the track's) has a fade.
bool hasFades(const std::vector<Segment*>& selected, const Track* track);
// Takes every fade off the segments (with none given, the track's). "Remove fades"; none when
// none has a fade.
std::unique_ptr<SongEdit> removeFades(Song& song, const std::vector<Segment*>& selected,
                                      Track* track, const Track* locked);

// One step named `name` on the track: every segment of it that plays over the song's
// [from, to) becomes alternative there, cut at from and to where it reaches past them (to the
// frame of its take, as a split cuts); beside that the flags of `flipped` turn over and `added`
// go at the end. None when nothing changes.
// Edges that the step leaves inside a take are de-clicked (declickEdges).
std::unique_ptr<SongEdit> cover(Song& song, Track& track, std::string name, TimeTicks from,
                                TimeTicks to, std::vector<Segment*> flipped,
                                std::vector<std::unique_ptr<Segment>> added);

// The span from the earliest start to the latest end of the segments; false for none.
bool spanOf(const std::vector<Segment*>& segments, TimeTicks& from, TimeTicks& to);

// True when two segments of a track that overlap only crossfade: the earlier one ends inside
// the later one, and the overlap is no longer than the earlier one's fade-out nor the later
// one's fade-in.
bool crossfades(const Segment& a, const Segment& b);

// Whether the playing segment overlaps another playing segment of its track, and whether it
// comes later in the track's list (drawn last): both are heard over the overlap. A crossfade
// is no such overlap.
bool overlapsPlaying(const Track& track, const Segment& segment, bool& later);

// The alternative plays over its span instead of what played there, which becomes
// alternative. None for a segment that plays already or is on the locked track. "Use take".
std::unique_ptr<SongEdit> useTake(Song& song, Segment& chosen, const Track* locked);

} // namespace SegmentEdits
