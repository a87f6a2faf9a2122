// A canvas that passes every call on to another with x moved right by a number of pixels: what
// draws from x 0 (Segment::draw) lands right of the track headers. UI thread only.
#pragma once

#include "platform/core/Canvas.h"

class ShiftedCanvas : public platform::Canvas {
public:
    // The target is not owned and must outlive this canvas.
    ShiftedCanvas(platform::Canvas& target, int32_t dx) : to(target), shift(dx) {}

    void setPenColour(platform::Colour colour) override { to.setPenColour(colour); }
    void fillRect(const platform::Rect& rect, platform::Colour fill) override {
        to.fillRect(moved(rect), fill);
    }
    void roundRect(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                   platform::Colour fill) override {
        to.roundRect(moved(rect), cornerWidth, cornerHeight, fill);
    }
    void hollowRoundRect(const platform::Rect& rect, int32_t cornerWidth,
                         int32_t cornerHeight) override {
        to.hollowRoundRect(moved(rect), cornerWidth, cornerHeight);
    }
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        to.line(x1 + shift, y1, x2 + shift, y2);
    }
    void textAt(int32_t x, int32_t y, std::u16string_view text) override {
        to.textAt(x + shift, y, text);
    }
    void textIn(const platform::Rect& rect, std::u16string_view text) override {
        to.textIn(moved(rect), text);
    }
    void textCentred(const platform::Rect& rect, std::u16string_view text) override {
        to.textCentred(moved(rect), text);
    }
    void columns(int32_t x, std::span<const Column> strokes, platform::Colour colour) override {
        to.columns(x + shift, strokes, colour);
    }
    bool needsPainting(const platform::Rect& rect) const override {
        return to.needsPainting(moved(rect));
    }

private:
    platform::Rect moved(const platform::Rect& r) const {
        return {r.left + shift, r.top, r.right + shift, r.bottom};
    }

    platform::Canvas& to;
    int32_t shift;
};
