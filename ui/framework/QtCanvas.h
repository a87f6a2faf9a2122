// The drawing surface over a QPainter: what controls and segments paint through.
#pragma once

#include "platform/core/Canvas.h"

#include <QColor>
#include <QRect>

class QPainter;

class QtCanvas : public platform::Canvas {
public:
    // `area`: the part of the painter's device being painted, in its own pixels; what lies
    // outside it is neither drawn nor needed. Empty: all of it.
    // The painter's transformation stays as it is while the canvas paints.
    explicit QtCanvas(QPainter& painter, const QRect& area = QRect());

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
    void textIn(const platform::Rect& rect, std::u16string_view text) override;
    void textCentred(const platform::Rect& rect, std::u16string_view text) override;
    void columns(int32_t x, std::span<const Column> strokes, platform::Colour colour) override;
    bool needsPainting(const platform::Rect& rect) const override;

private:
    void box(const platform::Rect& rect, int32_t cornerWidth, int32_t cornerHeight, QColor fill);

    QPainter& painter;
    QRect paintArea;
    QColor penColour;
    int penWidth = 1;
    bool keptBoxes; // boxes come from the shared RoundBoxCache
};
