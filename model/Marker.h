// A named place in the song (a verse, a chorus) that the transport can locate to. A song keeps
// its markers in position order; they change through its edit history like everything else.
#pragma once

#include "core/TimeTicks.h"

#include <optional>
#include <string>
#include <vector>

struct Marker {
    std::u16string name;
    TimeTicks position;

    bool operator==(const Marker&) const = default;

    // "Marker N" with the smallest N >= 1 that none of the markers is named.
    static std::u16string nextName(const std::vector<Marker>& markers);
    // The nearest marker strictly after or before the position; none when there is none.
    static std::optional<TimeTicks> after(const std::vector<Marker>& markers, TimeTicks position);
    static std::optional<TimeTicks> before(const std::vector<Marker>& markers, TimeTicks position);
    // The span from the marker at or before the position to the nearest marker after that one;
    // false when there is no such pair.
    static bool spanAround(const std::vector<Marker>& markers, TimeTicks position, TimeTicks& start,
                           TimeTicks& end);
};
