/*
 * Copying turns positions and lanes into distances from the earliest and topmost segment, which a
 * paste adds to its target.
 */
#include "model/SegmentClipboard.h"

#include "model/Segment.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"

#include <algorithm>
#include <climits>

void SegmentClipboard::copy(const Song& song, const std::vector<Segment*>& segments) {
    std::vector<Entry> kept;
    TimeTicks earliest(INT64_MAX);
    int topmost = INT_MAX;
    for (const Segment* s : segments) {
        const int lane = SegmentEdits::laneOf(song, song.trackOf(*s));
        if (lane < 0) {
            continue;
        }
        kept.push_back({s->take(), s->offset(), s->frameCount(), s->fadeIn(), s->fadeOut(),
                        s->position(), lane});
        earliest = std::min(earliest, s->position());
        topmost = std::min(topmost, lane);
    }
    // A second pass, since both minimums are known only now: lanes 3 and 5 become 0 and 2.
    for (Entry& e : kept) {
        e.from = e.from - earliest;
        e.lane -= topmost;
    }
    // Replaced even when nothing was kept.
    held = std::move(kept);
}
