/*
 * Keeps the chosen segments as bare pointers in order, without duplicates, and drops those the
 * song no longer holds.
 */
#include "ui/song/trackview/SegmentSelection.h"

#include "model/Song.h"
#include "model/Track.h"

#include <algorithm>
#include <unordered_set>

bool SegmentSelection::contains(const Segment* segment) const {
    return std::find(chosen.begin(), chosen.end(), segment) != chosen.end();
}

void SegmentSelection::add(Segment* segment) {
    if (!contains(segment)) {
        chosen.push_back(segment);
    }
}

void SegmentSelection::selectOnly(Segment* segment) {
    chosen.assign(1, segment);
}

bool SegmentSelection::forgetWhatLeft(const Song& song) {
    if (chosen.empty()) {
        return false;
    }
    // Only addresses are compared, because a chosen segment may already be deleted and must not be
    // dereferenced here. The set spares a walk through all tracks for each one; the order of those
    // kept is unchanged.
    std::unordered_set<const Segment*> inSong;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            inSong.insert(segment.get());
        }
    }
    const size_t before = chosen.size();
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                [&](const Segment* s) { return inSong.count(s) == 0; }),
                 chosen.end());
    return chosen.size() != before;
}
