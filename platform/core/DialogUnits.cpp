/*
 * Holds the process's base units and turns dialog units into pixels and back through mulDiv, so
 * every conversion shares its rounding and its -1 result. A base unit of 0 thus makes the
 * pixel-to-unit conversions return -1.
 */
#include "platform/core/DialogUnits.h"

#include <limits>

namespace {

int32_t baseX = 8;
int32_t baseY = 16;

} // namespace

void setDialogBaseUnits(int32_t bx, int32_t by) {
    baseX = bx;
    baseY = by;
}

int32_t dialogBaseUnitX() {
    return baseX;
}

int32_t dialogBaseUnitY() {
    return baseY;
}

int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    int64_t quotient = product / c;
    const int64_t remainder = product % c;
    const int64_t absRemainder = remainder < 0 ? -remainder : remainder;
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    const int64_t absDivisor = c < 0 ? -static_cast<int64_t>(c) : c;
    if (2 * absRemainder >= absDivisor) {
        // The sign comes from the operands because the quotient may be 0: -1 × 4 / 8 gives 0,
        // remainder -4, and rounds to -1.
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    }
    if (quotient > std::numeric_limits<int32_t>::max() ||
        quotient < std::numeric_limits<int32_t>::min()) {
        return -1;
    }
    return static_cast<int32_t>(quotient);
}

int32_t unitsToPixelsX(int32_t units) {
    return mulDiv(units, baseX, 4);
}

int32_t unitsToPixelsY(int32_t units) {
    return mulDiv(units, baseY, 8);
}

int32_t pixelsToUnitsX(int32_t pixels) {
    return mulDiv(pixels, 4, baseX);
}

int32_t pixelsToUnitsY(int32_t pixels) {
    return mulDiv(pixels, 8, baseY);
}

int32_t clientWidthUnits(int32_t clientWidthPixels) {
    return pixelsToUnitsX(clientWidthPixels);
}

int32_t clientHeightUnits(int32_t clientHeightPixels) {
    return pixelsToUnitsY(clientHeightPixels);
}
