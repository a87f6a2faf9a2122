/*
 * Keeps one process-wide array of colours, indexed by the enum's value and read and written
 * through one bounds-checked lookup.
 */
#include "platform/core/ColourTable.h"

#include <cstddef>

namespace platform {

namespace {

constexpr size_t kCount = 5;

// Rows must follow the order of SystemColour, and kCount its length.
constexpr Colour kDefaults[kCount] = {
    {255, 255, 255}, // Window
    {0, 0, 0},       // WindowText
    {192, 192, 192}, // ButtonFace
    {255, 255, 225}, // InfoBackground
    {0, 0, 0},       // StaticText
};

Colour table[kCount] = {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3], kDefaults[4]};

size_t slot(SystemColour which) {
    const auto i = static_cast<size_t>(which);
    // A value outside the enum falls back to entry 0, Window.
    return i < kCount ? i : 0;
}

} // namespace

Colour ColourTable::colour(SystemColour which) {
    return table[slot(which)];
}

void ColourTable::setColour(SystemColour which, Colour value) {
    table[slot(which)] = value;
}

void ColourTable::resetToDefaults() {
    for (size_t i = 0; i < kCount; ++i) {
        table[i] = kDefaults[i];
    }
}

} // namespace platform
