#include "app/RecentSongs.h"

#include "model/FileIo.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Far more than kCount lines is not a list this program wrote; the rest is not read.
constexpr size_t kMaxBytes = 64 * 1024;

} // namespace

RecentSongs::RecentSongs(const fs::path& configFolder)
    : file(configFolder / "Korvalt" / "recent-songs") {}

std::vector<fs::path> RecentSongs::read() const {
    std::vector<fs::path> songs;
    // Opened without waiting: a FIFO there would hold the start-up until a writer came.
    fileio::Error error;
    const int fd = fileio::openForReading(file, error);
    if (fd < 0) {
        return songs;
    }
    std::string text(kMaxBytes, '\0');
    text.resize(fileio::readAll(fd, text.data(), text.size(), 0));
    ::close(fd);
    if (text.size() == kMaxBytes) {
        text.erase(text.rfind('\n') + 1); // the line cut by the limit is not read
    }
    size_t begin = 0;
    while (songs.size() < kCount && begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const fs::path song(text.substr(begin, end - begin));
        begin = end + 1;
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
    struct stat found {};
    if (::stat(file.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
        return; // no list of ours (a FIFO, a device, a folder): left as it is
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
