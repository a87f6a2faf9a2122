// The drawing surface that segments, the track view and other controls paint on, in pixels.
// ui/ implements it over its toolkit; tests record the calls. Text is drawn in the pen colour
// on a transparent background, without clipping.
#pragma once

#include "platform/core/Colour.h"
#include "platform/core/Rect.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

class Canvas {
public:
    virtual ~Canvas() = default;

    // The colour of outlines, lines and text from now on.
    virtual void setPenColour(Colour colour) = 0;
    // Fills the rectangle; no outline.
    virtual void fillRect(const Rect& rect, Colour fill) = 0;
    // A rectangle with rounded corners (corner ellipse cornerWidth × cornerHeight), filled with
    // the colour and outlined with the pen.
    virtual void roundRect(const Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                           Colour fill) = 0;
    // The same outline with nothing filled inside.
    virtual void hollowRoundRect(const Rect& rect, int32_t cornerWidth, int32_t cornerHeight) = 0;
    // A line in the pen colour from the first point to the second; the end point is not drawn.
    virtual void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // Text whose top left corner is at the point.
    virtual void textAt(int32_t x, int32_t y, std::u16string_view text) = 0;
    // Text from the rectangle's top left corner, cut where it would pass the right edge (with
    // an ellipsis where the surface can measure text).
    virtual void textIn(const Rect& rect, std::u16string_view text) {
        textAt(rect.left, rect.top, text);
    }
    // Text centred horizontally and vertically in the rectangle.
    virtual void textCentred(const Rect& rect, std::u16string_view text) = 0;
    // One pixel column of a stroke: the rows from top to bottom, bottom excluded.
    struct Column {
        int32_t top = 0;
        int32_t bottom = 0;
    };
    // Columns in the colour side by side, columns[i] at x + i: a waveform. Each is a rectangle
    // one pixel wide filled with the colour, no outline; one whose bottom is not below its top
    // draws nothing. A surface may draw them all at once.
    virtual void columns(int32_t x, std::span<const Column> strokes, Colour colour) {
        for (const Column& c : strokes) {
            if (c.bottom > c.top) {
                fillRect({x, c.top, x + 1, c.bottom}, colour);
            }
            ++x;
        }
    }
    // False when nothing drawn inside the rectangle would show: a surface repainting only part
    // of itself says so, and painters skip what lies outside. Lines count by their end points.
    virtual bool needsPainting(const Rect& rect) const {
        (void)rect;
        return true;
    }
};

} // namespace platform
