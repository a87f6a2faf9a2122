// The selected segments of the track view, in the order they were selected: view state, not
// a song edit. Not owned; every one is in the song until forgetWhatLeft says otherwise.
// UI thread only.
#pragma once

#include <cstddef>
#include <vector>

class Segment;
class Song;

class SegmentSelection {
public:
    const std::vector<Segment*>& segments() const { return chosen; }
    bool empty() const { return chosen.empty(); }
    size_t size() const { return chosen.size(); }
    Segment* first() const { return chosen.empty() ? nullptr : chosen.front(); }
    bool contains(const Segment* segment) const;
    // Adds the segment at the end unless it is selected already.
    void add(Segment* segment);
    // The segment alone.
    void selectOnly(Segment* segment);
    void clear() { chosen.clear(); }
    // Lets go of the segments that are no longer in the song (after an undo or redo); true
    // when there were any.
    bool forgetWhatLeft(const Song& song);

private:
    std::vector<Segment*> chosen;
};
