// A placement of part of a take in the song: from `position` on, the take's frames
// [offset, offset + frameCount) play. Several segments may play parts of one take, which they
// share.
#pragma once

#include "core/TimeTicks.h"
#include "platform/core/Colour.h"
#include "platform/core/Rect.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class Take;
namespace platform {
class Canvas;
}

class Segment {
public:
    // At the position, length 0, with no take.
    explicit Segment(TimeTicks position);
    // The whole take.
    Segment(TimeTicks position, std::shared_ptr<Take> take);
    // Frames [offset, offset + frameCount) of the take, cut to the take's frames when it has
    // audio. A take without audio keeps both as given, so they survive a load and a save.
    Segment(TimeTicks position, std::shared_ptr<Take> take, uint32_t offset, uint32_t frameCount);
    // The take stays on disk.
    ~Segment();
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    TimeTicks position() const { return start; }
    // First frame of the take that plays, and how many frames play.
    uint32_t offset() const { return takeOffset; }
    uint32_t frameCount() const { return frames; }
    // The duration of the frames; 0 while the take has no audio.
    TimeTicks length() const;
    // The song time its frame `frame` (0 its first) begins at, on the take's own time line.
    TimeTicks timeOf(uint32_t frame) const;
    // Offset 0 and every frame of the take: the project file needs no offset and length.
    bool playsWholeTake() const;
    // The take's path; empty without a take.
    const std::filesystem::path& path() const;
    const std::shared_ptr<Take>& take() const { return source; }
    // True when the take's file was there and accepted: the segment can be heard.
    bool hasAudio() const;
    // Kept but not heard: an earlier pass of a loop recording, or what a newer take covers.
    // No render reads it; it keeps its take alive like any segment.
    bool isAlternative() const { return alternative; }
    // For a segment not yet in a song (a load, an edit being made); in a song an edit flips it.
    void setAlternative(bool kept) { alternative = kept; }

    // The fades, in frames of the take: the first `fadeIn` frames rise from silence and the
    // last `fadeOut` frames fall to it (audio/SampleFade.h gives the rule). Each is at most the
    // frame count on its own; the two may overlap. 0: no fade.
    uint32_t fadeIn() const { return fadeInFrames; }
    uint32_t fadeOut() const { return fadeOutFrames; }
    // Sets both, each cut to the frame count. For a segment that is not in a song yet (a load,
    // a paste being built); a song's segments change their fades through SongEdit::setFades.
    void setFades(uint32_t in, uint32_t out);

    // Plays the take at the path, checked on its own (the previous take is let go, its file
    // stays). A segment whose frame count is not known yet plays the whole take; one that
    // knows its frames keeps them, cut to the take. A missing or unaccepted file leaves the
    // segment without audio. In a song the track shares the take with the song's other
    // segments of that file.
    void setFile(const std::filesystem::path& path);

    // Paints the segment into its lane as a rounded rectangle filled with the colour and
    // outlined with the current pen. x is measured from 0 of the canvas; the lane spans the
    // view from viewStart to viewEnd across its width. Nothing is drawn for an empty view.
    // A segment whose take's file is missing or refused is marked instead: the outline alone,
    // at least kMissingMarkWidth dialog units wide, crossed by its two diagonals.
    static constexpr int32_t kMissingMarkWidth = 12;
    // A segment whose take is being converted for the output's rate is drawn as the outline
    // alone, with "converting" inside when it is at least this many dialog units wide.
    static constexpr int32_t kConvertingTextWidth = 48;
    void draw(platform::Canvas& canvas, platform::Colour fill, const platform::Rect& lane,
              TimeTicks viewStart, TimeTicks viewEnd) const;

private:
    friend class Song;     // shares the take with the song's other segments of its file
    friend class SongEdit; // moves, splits and trims

    // Cuts offset and frame count to the take's frames, when it has audio, and the fades to
    // the frame count.
    void fitToTake();

    TimeTicks start;
    uint32_t takeOffset = 0;
    uint32_t frames = 0;
    uint32_t fadeInFrames = 0;
    uint32_t fadeOutFrames = 0;
    std::shared_ptr<Take> source;
    bool alternative = false;
};
