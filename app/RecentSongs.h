// The songs opened most recently, newest first: a small file beside the settings store,
// Korvalt/recent-songs in the configuration folder, one absolute project path a line. The
// chooser lists these first. Paths of songs that are gone stay until pushed out. Anything but a
// regular file there (a FIFO, say) is no list: it is read as none and never written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

class RecentSongs {
public:
    // How many are kept.
    static constexpr size_t kCount = 5;

    explicit RecentSongs(const std::filesystem::path& configFolder);

    // Newest first, at most kCount; none without the file.
    std::vector<std::filesystem::path> read() const;
    // The song was opened: it goes first, the oldest beyond kCount drops out. Silent when the
    // file cannot be written.
    void opened(const std::filesystem::path& projectPath);

    const std::filesystem::path& path() const { return file; }

private:
    std::filesystem::path file;
};
