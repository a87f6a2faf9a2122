// One track of a song: a name, a volume, a pan value, a muted and a solo flag and its segments
// in the order they were added. Every change goes through the owning song's edit history.
#pragma once

#include "core/TimeTicks.h"
#include "model/EditHistory.h"
#include "model/Segment.h"
#include "platform/core/Colour.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Song;
class Take;

class Track {
public:
    // Volume 255, pan 0, not muted, no segments.
    Track(Song& song, std::u16string name);
    // Destroys the segments; their takes' files stay on disk.
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    const std::u16string& name() const { return trackName; }
    uint8_t volume() const { return gain; }
    int8_t pan() const { return panValue; }
    bool isMuted() const { return muted; }
    bool isSoloed() const { return soloed; }
    // Whether the track is heard in the mix: not muted, and soloed while any track of the song
    // is (Song::hasSoloedTrack, asked once per mix rather than once per track).
    bool isHeard(bool anySoloed) const { return !muted && (soloed || !anySoloed); }
    // The track's colour, by its place in the song (red, green, blue, red, ... from the first),
    // so that a song looks the same at every opening; and that colour averaged with the window
    // colour of the time the track was made. A track not (or no longer) in the song: red.
    platform::Colour brush() const;
    platform::Colour paleBrush() const;
    const std::vector<std::unique_ptr<Segment>>& segments() const { return trackSegments; }
    // Some segment of the track is kept as an alternative.
    bool hasAlternatives() const;
    // The takes of its alternatives, each once, in the order of their first alternative.
    std::vector<const Take*> alternativeTakes() const;

    // Each of these applies one edit through the song's history; with JoinNewest it may join
    // the newest step, with Withdrawable it may be withdrawn (EditHistory::apply).
    void setName(std::u16string name, EditHistory::Step step = EditHistory::Step::New);
    void setVolume(uint8_t volume, EditHistory::Step step = EditHistory::Step::New);
    // −128 fully left .. 127 fully right; heard on a stereo output.
    void setPan(int8_t pan, EditHistory::Step step = EditHistory::Step::New);
    void toggleMuted();
    void toggleSolo();
    // The history of the song the track belongs to.
    EditHistory& history() const;
    // Appends the segment, which shares its take with the song's other segments of that file;
    // returns it.
    Segment* addSegment(std::unique_ptr<Segment> segment);
    // Takes a segment of this track out of the song; the history keeps it and its take. Another
    // segment: nothing.
    void removeSegment(Segment* segment);
    // Removes every segment, the last first.
    void clearSegments();

    // Colours follow the tracks' places, so there is no sequence to start again: does nothing
    // (kept for tests written when there was).
    static void resetColourSequence();

private:
    friend class ProjectFile; // loads without edits
    friend class Song;        // copies a song's tracks (Song::snapshot)
    friend class SongEdit;

    // The track's name, volume, pan, muted and solo flags and colours, without segments, for a copy
    // of the song; the process-wide colour sequence does not move.
    Track(Song& song, const Track& copied);

    Song* song; // not owned
    std::u16string trackName;
    uint8_t gain = 255;
    int8_t panValue = 0;
    platform::Colour windowColour; // when the track was made: its pale colour's other half
    bool muted = false;
    bool soloed = false;
    std::vector<std::unique_ptr<Segment>> trackSegments;
};
