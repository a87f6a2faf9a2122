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
        return viewLeft;
    }
    const int64_t x = mulDiv(t.count() - viewStart.count(), viewWidth, viewSpan.count());
    // Saturated like the product, so that a time far out stays far out.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (viewLeft > 0 && x > kMax - viewLeft) {
        return kMax;
    }
    if (viewLeft < 0 && x < kMin - viewLeft) {
        return kMin;
    }
    return x + viewLeft;
}

TimeTicks TimeAxis::timeAt(int64_t at) const {
    if (isEmpty()) {
        return viewStart;
    }
    const __int128 x = static_cast<__int128>(at) - viewLeft;
    // The tick nearest the start that xOf puts at x, so that x → time → x comes back
    // exactly: xOf truncates toward zero, so this is |x| × span / width rounded up, with the
    // sign of x.
    const __int128 span = viewSpan.count();
    const __int128 width = viewWidth;
    const __int128 distance = x < 0 ? -x : x;
    const __int128 up = (distance * span + width - 1) / width;
    const __int128 offset = x < 0 ? -up : up;
    constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
    constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
    const __int128 t = viewStart.count() + offset;
    return TimeTicks(static_cast<int64_t>(t > kMax ? kMax : t < kMin ? kMin : t));
}
