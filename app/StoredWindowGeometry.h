// Where the application window was and how big, kept as further values beside the five
// stored settings under "Software/Korvalt": "WindowX", "WindowY", "WindowWidth",
// "WindowHeight" (pixels, 32-bit signed) and "WindowMaximized" (non-zero means maximised).
#pragma once

#include <cstdint>
#include <filesystem>

struct StoredWindowGeometry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool maximized = false;
    // All four numbers were stored and the size is above 0.
    bool present = false;
};

// The geometry stored in the configuration folder; not present when any of the four numbers
// is missing or unreadable, or the size is not above 0.
StoredWindowGeometry loadWindowGeometry(const std::filesystem::path& configFolder);
// Writes the five values, but only into a key that exists already: the key's existence is
// what tells a first run, and a window closed before the settings were ever accepted must not
// make the next start look set up. Silent when nothing can be written.
void saveWindowGeometry(const std::filesystem::path& configFolder,
                        const StoredWindowGeometry& geometry);
