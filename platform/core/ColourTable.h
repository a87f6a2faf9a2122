// The system colours that the model and the controls share. Each entry holds a sensible default
// until the UI sets it from its palette at start-up. Used on the UI thread only.
#pragma once

#include "platform/core/Colour.h"

namespace platform {

enum class SystemColour {
    Window,         // window background; white by default
    WindowText,     // text on the window background; black
    ButtonFace,     // header strips, a muted track's mute box; light grey
    InfoBackground, // the selected track's lane; pale yellow
    StaticText,     // the controls' pen; black
};

class ColourTable {
public:
    static Colour colour(SystemColour which);
    static void setColour(SystemColour which, Colour value);
    // Puts every entry back to its default (for tests).
    static void resetToDefaults();
};

} // namespace platform
