// The drawing surface over a QPainter: what controls and segments paint through.
#pragma once

#include "platform/Canvas.h"

class QPainter;

class QtCanvas : public platform::Canvas {
public:
    explicit QtCanvas(QPainter& painter);

    // The pen of the control: its colour and width in pixels.
    void selectPen(platform::Colour colour, int width);

    void setPenColour(platform::Colour colour) override;
    void fillRect(const platform::Rect& rect, platform::Colour fill) override;
    void roundRect(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight,
                   platform::Colour fill) override;
    void hollowRoundRect(const platform::Rect& rect, int32_t cornerWidth,
                         int32_t cornerHeight) override;
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void textAt(int32_t x, int32_t y, std::u16string_view text) override;
    void textCentred(const platform::Rect& rect, std::u16string_view text) override;

private:
    QPainter& painter;
    int penWidth = 1;
};
