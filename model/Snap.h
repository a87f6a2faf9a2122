// Where times land when the user places something by the pointer: on the nearest beat, on the
// nearest measure's start, or where they are (Off, as Shift gives for one move).
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>

class Song;

enum class Snap { Beat, Measure, Off };

namespace snapping {

// The time on the song's grid nearest to it (0 at the earliest); as it is for Off, or where
// the song has no grid (a tempo or beats per measure below 1).
TimeTicks snapped(const Song& song, TimeTicks at, Snap snap);
// Whole beats a move goes by per step of the grid: 1, the beats of a measure, or 0 for Off.
int64_t beatsPerStep(const Song& song, Snap snap);
// "Beat", "Measure", "Off".
const char* nameOf(Snap snap);

} // namespace snapping
