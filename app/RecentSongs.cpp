#include "app/RecentSongs.h"

#include "model/FileIo.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Far more than kCount lines is not a list this program wrote; the rest is not read.
constexpr size_t kMaxBytes = 64 * 1024;

} // namespace

RecentSongs::RecentSongs(const fs::path& configFolder)
    : file(configFolder / "Korvalt" / "recent-songs") {}

std::vector<fs::path> RecentSongs::read() const {
    std::vector<fs::path> songs;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    size_t bytes = 0;
    while (songs.size() < kCount && bytes < kMaxBytes && std::getline(in, line)) {
        bytes += line.size() + 1;
        const fs::path song(line);
        if (song.is_absolute() && std::find(songs.begin(), songs.end(), song) == songs.end()) {
            songs.push_back(song);
        }
    }
    return songs;
}

void RecentSongs::opened(const fs::path& projectPath) {
    std::error_code ec;
    const fs::path song = fs::absolute(projectPath, ec).lexically_normal();
    if (ec || song.native().find('\n') != std::string::npos) {
        return; // a name with a line break cannot be a line of the list
    }
    std::vector<fs::path> songs = read();
    songs.erase(std::remove(songs.begin(), songs.end(), song), songs.end());
    songs.insert(songs.begin(), song);
    if (songs.size() > kCount) {
        songs.resize(kCount);
    }
    std::string text;
    for (const fs::path& s : songs) {
        text += s.native() + "\n";
    }
    fs::create_directories(file.parent_path(), ec);
    fileio::replaceAtomically(file, [&text](const fileio::NewFile& newFile) {
        return fileio::writeBytes(newFile, text);
    });
}
