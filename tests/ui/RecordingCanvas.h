// A drawing surface that keeps every call in order, so that what a control paints can be
// checked without a display.
#pragma once

#include "platform/core/Canvas.h"

#include <string>
#include <vector>

class RecordingCanvas : public platform::Canvas {
public:
    using Colour = platform::Colour;
    using Rect = platform::Rect;
    struct Call {
        std::string what; // "fill", "round", "hollow", "line", "text", "centred", "column"
        Rect rect;
        Colour colour;
        std::u16string text;
    };
    std::vector<Call> calls;

    void setPenColour(Colour) override {}
    void fillRect(const Rect& r, Colour c) override { calls.push_back({"fill", r, c, {}}); }
    void roundRect(const Rect& r, int32_t, int32_t, Colour c) override {
        calls.push_back({"round", r, c, {}});
    }
    void hollowRoundRect(const Rect& r, int32_t, int32_t) override {
        calls.push_back({"hollow", r, {}, {}});
    }
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        calls.push_back({"line", {x1, y1, x2, y2}, {}, {}});
    }
    void textAt(int32_t x, int32_t y, std::u16string_view t) override {
        calls.push_back({"text", {x, y, x, y}, {}, std::u16string(t)});
    }
    void textCentred(const Rect& r, std::u16string_view t) override {
        calls.push_back({"centred", r, {}, std::u16string(t)});
    }

    // Each column that draws, on its own: {x, top, x + 1, bottom}.
    void columns(int32_t x, std::span<const Column> strokes, Colour c) override {
        for (const Column& column : strokes) {
            if (column.bottom > column.top) {
                calls.push_back({"column", {x, column.top, x + 1, column.bottom}, c, {}});
            }
            ++x;
        }
    }

    std::vector<Call> only(const std::string& what) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.what == what) {
                out.push_back(c);
            }
        }
        return out;
    }
};
