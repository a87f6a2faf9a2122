// Conversions between dialog units and pixels. A horizontal dialog unit is bx / 4 pixels and a
// vertical one by / 8 pixels, where (bx, by) is one pair of base units for the whole process:
// the UI font's average character width and line height, set by ui/ at start-up (8, 16 until
// then). Every conversion reads the pair afresh. UI thread only.
#pragma once

#include <cstdint>

void setDialogBaseUnits(int32_t bx, int32_t by);
int32_t dialogBaseUnitX();
int32_t dialogBaseUnitY();

// a × b / c with a 64-bit product, rounded to the nearest integer, halves away from zero.
// -1 when c is 0 or the result does not fit in 32 bits.
int32_t mulDiv(int32_t a, int32_t b, int32_t c);

int32_t unitsToPixelsX(int32_t units);
int32_t unitsToPixelsY(int32_t units);
int32_t pixelsToUnitsX(int32_t pixels);
int32_t pixelsToUnitsY(int32_t pixels);
// The client area's width or height in pixels (right − left, bottom − top) as dialog units.
int32_t clientWidthUnits(int32_t clientWidthPixels);
int32_t clientHeightUnits(int32_t clientHeightPixels);
