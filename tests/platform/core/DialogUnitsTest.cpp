/*
 * Checks the conversion between dialog units and pixels, and the rounding division mulDiv. The
 * conversions depend on one global pair of base units, width and height: a horizontal unit is a
 * quarter of the first, a vertical unit an eighth of the second. Because that pair is shared
 * state, the fixture sets it before and after each of its tests, while the mulDiv test needs no
 * fixture.
 */
#include "platform/core/DialogUnits.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

class DialogUnits : public ::testing::Test {
protected:
    void SetUp() override { setDialogBaseUnits(8, 16); }
    void TearDown() override { setDialogBaseUnits(8, 16); }
};

TEST_F(DialogUnits, ConvertWithTheBaseUnitsEightBySixteen) {
    struct Case {
        const char* what;
        int32_t (*convert)(int32_t);
        int32_t in;
        int32_t out;
    };
    // With the pair 8 and 16 a unit is 2 pixels both ways: 4 × 8 / 4 = 8 across and 8 × 16 / 8 =
    // 16 down. Going back, an odd number of pixels lands on a half, which shows the rounding.
    const Case cases[] = {
        {"4 units wide", unitsToPixelsX, 4, 8},
        {"8 units high", unitsToPixelsY, 8, 16},
        {"1 unit wide", unitsToPixelsX, 1, 2},
        {"1 unit high", unitsToPixelsY, 1, 2},
        {"-1 unit wide", unitsToPixelsX, -1, -2},
        {"3 pixels wide: 1.5 rounds up", pixelsToUnitsX, 3, 2},
        {"2 pixels wide", pixelsToUnitsX, 2, 1},
        {"-3 pixels wide: -1.5 rounds away from zero", pixelsToUnitsX, -3, -2},
        {"5 pixels wide: 2.5 rounds up", pixelsToUnitsX, 5, 3},
        {"1 pixel wide: 0.5 rounds up", pixelsToUnitsX, 1, 1},
        {"3 pixels high: 1.5 rounds up", pixelsToUnitsY, 3, 2},
        {"1 pixel high", pixelsToUnitsY, 1, 1},
        {"240 pixels of client width", clientWidthUnits, 240, 120},
        {"268 pixels of client height", clientHeightUnits, 268, 134},
        {"0 units", unitsToPixelsX, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.convert(c.in), c.out) << c.what;
    }
}

TEST_F(DialogUnits, EveryConversionReadsTheCurrentPair) {
    setDialogBaseUnits(6, 13);
    EXPECT_EQ(dialogBaseUnitX(), 6);
    EXPECT_EQ(dialogBaseUnitY(), 13);
    EXPECT_EQ(unitsToPixelsX(4), 6);
    EXPECT_EQ(unitsToPixelsX(1), 2); // 1.5
    EXPECT_EQ(unitsToPixelsY(8), 13);
    EXPECT_EQ(unitsToPixelsY(1), 2);  // 1.625
    EXPECT_EQ(pixelsToUnitsY(13), 8); // and back
    // The way back is exact because a pixel is smaller than a unit here: rounding is off by at
    // most half a pixel, which is 0.5 × 4 / 6 = 0.33 of a unit and rounds away.
    EXPECT_EQ(pixelsToUnitsX(unitsToPixelsX(1)), 1);
    EXPECT_EQ(pixelsToUnitsX(unitsToPixelsX(3)), 3);   // 4.5 → 5 pixels → 3.33 → 3
    EXPECT_EQ(pixelsToUnitsY(unitsToPixelsY(3)), 3);   // 4.875 → 5 pixels → 3.08
    EXPECT_EQ(pixelsToUnitsY(unitsToPixelsY(5)), 5);   // 8.125 → 8 pixels → 4.92
    EXPECT_EQ(pixelsToUnitsX(unitsToPixelsX(7)), 7);   // 10.5 → 11 → 7.33
    EXPECT_EQ(pixelsToUnitsX(unitsToPixelsX(-7)), -7); // symmetric
    setDialogBaseUnits(8, 16);
    // 16 and no longer 13, so no result of the earlier pair is kept.
    EXPECT_EQ(unitsToPixelsY(8), 16);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroWithAWideProduct) {
    struct Case {
        int32_t a, b, c, result;
    };
    // The product of 100000 and 100000 needs more than 32 bits although the quotient fits. The
    // failure value -1 is also a proper result, as for -4 / 3, so a caller cannot tell the two
    // apart by the value.
    const Case cases[] = {
        {7, 1, 2, 4},
        {-7, 1, 2, -4},
        {7, -1, 2, -4},
        {-7, -1, 2, 4},
        {7, 1, -2, -4},
        {5, 1, 3, 2},
        {4, 1, 3, 1},
        {-4, 1, 3, -1},
        {-5, 1, 3, -2},
        {0, 5, 7, 0},
        {100000, 100000, 100000, 100000},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MAX, 2, 1, -1}, // does not fit in 32 bits
        {1, 1, 0, -1},       // no divisor
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.result) << c.a << " × " << c.b << " / " << c.c;
    }
}

} // namespace
