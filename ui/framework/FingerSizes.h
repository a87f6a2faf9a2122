// The sizes of targets for fingers, in one place: on a machine with a touch screen every
// control is at least kTarget device-independent pixels high, with kGap between targets, and a
// selected segment's edges are hit within kTarget whatever the zoom. Without a touch screen the
// sizes stay the desktop's. Read by the framework's controls and the track view. UI thread.
#pragma once

#include <optional>

class FingerSizes {
public:
    static constexpr int kTarget = 44; // device-independent pixels
    static constexpr int kGap = 8;

    // True when a touch-screen input device is present (a narrow window alone is no reason).
    static bool active();
    // Tests decide instead of the devices; nullopt gives the decision back to them.
    static void setActiveForTests(std::optional<bool> on);
};
