// The program's main routine: makes sure audio settings exist (asking for them on the first
// run), lets the user choose or create a song in the project chooser (or opens the song it was
// given), runs the song window for it, and returns when that window closes. "Open song..." in
// the song window goes back to the chooser instead.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {
class WaveDriver;
}

struct StartupOptions {
    // The wave driver to list and open devices with; none: the host's (PortAudio).
    platform::WaveDriver* driver = nullptr;
    // The settings store's folder; none: the user's configuration folder.
    std::optional<std::filesystem::path> configFolder;
    // The documents folder; none: the user's.
    std::optional<std::filesystem::path> documentsFolder;
    // A song to open at once, after the settings check, instead of showing the chooser.
    std::optional<std::filesystem::path> projectPath;
};

class Startup {
public:
    explicit Startup(StartupOptions options = {});

    // Runs the whole program on the running QApplication; the result is the exit code, 0.
    int run();

private:
    StartupOptions options;
};
