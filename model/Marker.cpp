/*
 * Answers questions about markers by scanning them all and keeping the best so far, so no answer
 * depends on their order in the vector.
 */
#include "model/Marker.h"

#include <set>

// Gaps are filled: with "Marker 1" and "Marker 3" taken the result is "Marker 2". The search ends
// because at most markers.size() names are taken.
std::u16string Marker::nextName(const std::vector<Marker>& markers) {
    std::set<std::u16string> taken;
    for (const Marker& m : markers) {
        taken.insert(m.name);
    }
    for (size_t n = 1;; ++n) {
        const std::string digits = std::to_string(n);
        std::u16string name = u"Marker ";
        name.append(digits.begin(), digits.end());
        if (taken.count(name) == 0) {
            return name;
        }
    }
}

std::optional<TimeTicks> Marker::after(const std::vector<Marker>& markers, TimeTicks position) {
    std::optional<TimeTicks> found;
    for (const Marker& m : markers) {
        if (m.position > position && (!found || m.position < *found)) {
            found = m.position;
        }
    }
    return found;
}

std::optional<TimeTicks> Marker::before(const std::vector<Marker>& markers, TimeTicks position) {
    std::optional<TimeTicks> found;
    for (const Marker& m : markers) {
        if (m.position < position && (!found || m.position > *found)) {
            found = m.position;
        }
    }
    return found;
}

// With markers at 0, 10 and 20, position 10 gives 10 to 20, while 20 gives false because nothing
// follows. The start and end are written only on success, and several markers at one position
// never make an empty span.
bool Marker::spanAround(const std::vector<Marker>& markers, TimeTicks position, TimeTicks& start,
                        TimeTicks& end) {
    std::optional<TimeTicks> from;
    for (const Marker& m : markers) {
        if (m.position <= position && (!from || m.position > *from)) {
            from = m.position;
        }
    }
    if (!from) {
        return false;
    }
    const std::optional<TimeTicks> to = after(markers, *from);
    if (!to) {
        return false;
    }
    start = *from;
    end = *to;
    return true;
}
