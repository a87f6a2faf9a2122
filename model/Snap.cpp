/*
 * Rounds times to a grid of whole beats or measures counted from the song's start, whose step
 * comes from the song's tempo and beats per measure.
 */
#include "model/Snap.h"

#include "model/Song.h"

#include <algorithm>

namespace snapping {

int64_t beatsPerStep(const Song& song, Snap snap) {
    switch (snap) {
    case Snap::Beat:
        return 1;
    case Snap::Measure:
        return std::max<int64_t>(1, song.beatsPerMeasure());
    case Snap::Off:
        return 0;
    }
    return 0;
}

TimeTicks snapped(const Song& song, TimeTicks at, Snap snap) {
    const int64_t beats = beatsPerStep(song, snap);
    if (beats == 0 || song.tempo() < 1 || song.beatsPerMeasure() < 1) {
        return std::max(at, TimeTicks());
    }
    const int64_t step =
        beats * static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(song.tempo())));
    const int64_t t = std::max<int64_t>(0, at.count());
    // Adding half a step before the division rounds to the nearest multiple, a tie going up: with
    // a step of 100, 149 gives 100 and 150 gives 200.
    return TimeTicks((t + step / 2) / step * step);
}

const char* nameOf(Snap snap) {
    switch (snap) {
    case Snap::Beat:
        return "Beat";
    case Snap::Measure:
        return "Measure";
    case Snap::Off:
        return "Off";
    }
    return "";
}

} // namespace snapping
