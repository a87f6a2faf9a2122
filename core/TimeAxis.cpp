#include "core/TimeAxis.h"

#include <limits>

namespace {

// a × b / c for c > 0, through a 128-bit product, truncated toward zero as the drawing's
// integer division always was, saturated to 64 bits.
int64_t mulDiv(int64_t a, int64_t b, int64_t c) {
    const __int128 q = static_cast<__int128>(a) * b / c;
    constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
    constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(q > kMax ? kMax : q < kMin ? kMin : q);
}

} // namespace

int64_t TimeAxis::xOf(TimeTicks t) const {
    if (isEmpty()) {
        return 0;
    }
    return mulDiv(t.count() - viewStart.count(), viewWidth, viewSpan.count());
}

TimeTicks TimeAxis::timeAt(int64_t x) const {
    if (isEmpty()) {
        return viewStart;
    }
    return viewStart + TimeTicks(mulDiv(x, viewSpan.count(), viewWidth));
}
