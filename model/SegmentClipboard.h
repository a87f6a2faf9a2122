// The segments that copy and cut keep for a later paste: what each plays (its take, shared,
// not copied), where it sat from the earliest of them and on which lane from the topmost.
// While it holds a take, that take's file is named and stays on disk. UI thread only.
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>
#include <memory>
#include <vector>

class Segment;
class Song;
class Take;

class SegmentClipboard {
public:
    struct Entry {
        std::shared_ptr<Take> take;
        uint32_t offset = 0;
        uint32_t frameCount = 0;
        // Its fades, in frames of the take.
        uint32_t fadeIn = 0;
        uint32_t fadeOut = 0;
        // From the earliest copied segment's position.
        TimeTicks from;
        // Lanes below the topmost copied segment's.
        int lane = 0;
    };

    // Keeps the song's segments in place of what was kept; segments of no track are left out.
    void copy(const Song& song, const std::vector<Segment*>& segments);
    // Lets every take go.
    void clear() { held.clear(); }
    bool empty() const { return held.empty(); }
    const std::vector<Entry>& entries() const { return held; }

private:
    std::vector<Entry> held;
};
