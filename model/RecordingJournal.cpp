/*
 * Parses, rewrites and replays the journal. Each change to the entries goes through the disk: they
 * are read back, filtered in memory and written out whole, so the object keeps only the path and
 * no list that could go stale. lineOf and parseLine must mirror each other, as a line that does
 * not parse is lost at the next rewrite. recover needs a song whose project file is already
 * loaded, because it compares the entries with the tracks and segments it finds there.
 */
#include "model/RecordingJournal.h"

#include "model/FileIo.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/Utf8.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kMaxBytes = 1 << 20;
constexpr size_t kMaxEntries = 10000;
// Far beyond any song, and far enough from the end of the 64-bit range that a position plus a
// take's length cannot overflow.
constexpr int64_t kMaxPosition = int64_t{1} << 60;

// Escaping tab and line feed keeps a name from splitting its line, and escaping '%' keeps decoding
// unambiguous: "Bass 1%" becomes "Bass%201%25".
std::string encodeName(std::u16string_view name) {
    std::string out;
    for (const char byte : utf8::fromUtf16(name)) {
        // Where char is signed, the bytes of a non-ASCII character would be negative and pass as
        // below 0x21.
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x21 || b == '%' || b == 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", b);
            out += escaped;
        } else {
            out += byte;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Leaves the name untouched on failure. A '%' needs two hexadecimal digits after it, so "100%" and
// "%2" are refused.
bool decodeName(std::string_view text, std::u16string& name) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Converted only once all bytes are gathered, since one character may span several of them.
    name = utf8::toUtf16(bytes);
    return true;
}

// Decimal digits only, no sign, up to the limit.
bool parseCount(std::string_view text, int64_t limit, int64_t& value) {
    // Both limits in use fit in 19 digits; a longer text is refused even when it only has leading
    // zeros.
    if (text.empty() || text.size() > 19) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
        // With limit 2147483647 and value 214748364, digit 7 passes, as (limit - 7) / 10 is
        // 214748364; digit 8 gives 214748363 and is refused.
        if (value > (limit - digit) / 10) {
            return false; // checked before the product, which could leave the 64-bit range
        }
        value = value * 10 + digit;
    }
    return true;
}

// Fills the entry only from a wholly valid line: the name is decoded last, so a refused line
// changes nothing in it.
bool parseLine(std::string_view line, RecordingJournal::Entry& entry) {
    std::string_view fields[4];
    size_t start = 0;
    for (int f = 0; f < 4; ++f) {
        // The fourth field runs to the end of the line and may be empty, for a track without a
        // name.
        const size_t tab = f < 3 ? line.find('\t', start) : line.size();
        if (tab == std::string_view::npos) {
            return false;
        }
        fields[f] = line.substr(start, tab - start);
        start = tab + 1;
    }
    if (fields[3].find('\t') != std::string_view::npos ||
        !RecordingJournal::isTakeName(fields[0])) {
        return false;
    }
    int64_t index = 0;
    int64_t position = 0;
    if (!parseCount(fields[1], INT32_MAX, index) ||
        !parseCount(fields[2], kMaxPosition, position) || !decodeName(fields[3], entry.trackName)) {
        return false;
    }
    entry.takeName = std::string(fields[0]);
    entry.trackIndex = static_cast<int32_t>(index);
    entry.position = TimeTicks(position);
    return true;
}

std::string lineOf(const RecordingJournal::Entry& entry) {
    return entry.takeName + '\t' + std::to_string(entry.trackIndex) + '\t' +
           std::to_string(entry.position.count()) + '\t' + encodeName(entry.trackName) + '\n';
}

// lstat does not follow a symbolic link, so a link is refused even when it points to a regular
// file.
bool isRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Appended as text, so the project's own extension stays and no folder level is added.
std::filesystem::path RecordingJournal::pathFor(const std::filesystem::path& projectPath) {
    return projectPath.native() + ".recording";
}

bool RecordingJournal::isTakeName(std::string_view name) {
    constexpr std::string_view kPrefix = "zel";
    constexpr std::string_view kExtension = ".wav";
    if (name.size() <= kPrefix.size() + kExtension.size() ||
        name.size() > kPrefix.size() + 8 + kExtension.size() || name.substr(0, 3) != kPrefix ||
        name.substr(name.size() - kExtension.size()) != kExtension) {
        return false;
    }
    // Prefix and extension take 7 characters: of the 9 in "zel1A.wav", the 2 after the prefix are
    // checked.
    for (const char c : name.substr(kPrefix.size(), name.size() - 7)) {
        if (hexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

RecordingJournal::RecordingJournal(const std::filesystem::path& projectPath)
    : journalPath(pathFor(projectPath)) {}

std::vector<RecordingJournal::Entry> RecordingJournal::read() const {
    std::vector<Entry> entries;
    fileio::Error ignored; // no journal, or none that can be read: nothing to recover
    const int fd = fileio::openForReading(journalPath, ignored);
    if (fd < 0) {
        return entries;
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0) {
        const auto size = static_cast<uint64_t>(info.st_size);
        // A line cut by this limit has lost its line feed, so the loop below drops it rather than
        // reading a shortened name.
        text.resize(size < kMaxBytes ? size : kMaxBytes);
        // Shrinks the text to the bytes really read, should the file be shorter than its size
        // said.
        text.resize(fileio::readAll(fd, text.data(), text.size(), 0));
    }
    ::close(fd);
    size_t start = 0;
    while (start < text.size() && entries.size() < kMaxEntries) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break; // a last line without its line feed was never finished
        }
        Entry entry;
        if (parseLine(std::string_view(text).substr(start, end - start), entry)) {
            entries.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return entries;
}

bool RecordingJournal::add(const Entry& entry) {
    // The bounds parseLine applies, so that an entry accepted here can be read back.
    if (!isTakeName(entry.takeName) || entry.trackIndex < 0 || entry.position.count() < 0 ||
        entry.position.count() > kMaxPosition) {
        return false;
    }
    std::vector<Entry> entries;
    for (Entry& old : read()) {
        if (old.takeName != entry.takeName) {
            entries.push_back(std::move(old));
        }
    }
    // A replaced entry moves to the end, which also makes it the last that recover handles.
    entries.push_back(entry);
    return write(entries);
}

// No entries would give an empty file, so clearExcept and remove call clear instead.
bool RecordingJournal::write(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& entry : entries) {
        text += lineOf(entry);
    }
    const fileio::Error error =
        fileio::replaceAtomically(journalPath, [&text](const fileio::NewFile& file) {
            return fileio::writeBytes(file, text);
        });
    return !error.failed();
}

void RecordingJournal::clear() {
    // The folder is synced so that the removal outlasts a crash; otherwise old entries could come
    // back. With no journal there is nothing to sync.
    if (::unlink(journalPath.c_str()) == 0) {
        fileio::syncFolderOf(journalPath);
    }
}

void RecordingJournal::clearExcept(std::string_view takeName) {
    std::vector<Entry> kept;
    for (Entry& entry : read()) {
        if (entry.takeName == takeName) {
            kept.push_back(std::move(entry));
        }
    }
    if (kept.empty()) {
        clear();
    } else {
        // Should this fail, the old journal stays: the takes it names besides this one are
        // in the project file now, and recovering skips them.
        write(kept);
    }
}

void RecordingJournal::remove(std::string_view takeName) {
    std::vector<Entry> kept;
    for (Entry& entry : read()) {
        if (entry.takeName != takeName) {
            kept.push_back(std::move(entry));
        }
    }
    if (kept.empty()) {
        clear();
    } else {
        // Should this fail, the old journal stays: recovering skips a take whose file is gone.
        write(kept);
    }
}

std::vector<RecordingJournal::Entry> RecordingJournal::recover(Song& song) const {
    std::vector<Entry> recovered;
    // New tracks made here, by the name they had, so that takes of one track stay together.
    std::map<std::u16string, Track*> madeTracks;
    for (const Entry& entry : read()) {
        // Joined as text, so the folder's path must end with its separator, and the result must be
        // spelled as the segments' paths are for the comparison below.
        const std::filesystem::path take = song.audioFolder().native() + entry.takeName;
        if (!isRegularFile(take)) {
            continue; // removed with its track, or never made
        }
        bool held = false;
        for (const auto& track : song.tracks()) {
            for (const auto& segment : track->segments()) {
                held = held || segment->path() == take;
            }
        }
        if (held) {
            continue; // the project file names it already
        }
        const auto& tracks = song.tracks();
        Track* target = nullptr;
        // The index alone is not enough: after tracks were moved or removed, the place may belong
        // to another track.
        if (static_cast<size_t>(entry.trackIndex) < tracks.size() &&
            tracks[static_cast<size_t>(entry.trackIndex)]->name() == entry.trackName) {
            target = tracks[static_cast<size_t>(entry.trackIndex)].get();
        } else {
            Track* named = nullptr;
            size_t count = 0;
            for (const auto& track : tracks) {
                if (track->name() == entry.trackName) {
                    named = track.get();
                    ++count;
                }
            }
            // Two tracks of the same name leave the choice open, so the take goes to a track made
            // here instead of a guessed one.
            if (count == 1) {
                target = named;
            } else if (auto made = madeTracks.find(entry.trackName); made != madeTracks.end()) {
                target = made->second;
            } else {
                target = song.addTrack();
                // An unnamed entry leaves the new track as addTrack made it. The map is keyed by
                // the journal's name, so later unnamed takes can still find that track.
                if (!entry.trackName.empty()) {
                    target->setName(entry.trackName);
                }
                madeTracks.emplace(entry.trackName, target);
            }
        }
        // The journal holds no length: a new segment has offset and frame count 0, which makes
        // setFile take in the whole file.
        auto segment = std::make_unique<Segment>(entry.position);
        segment->setFile(take);
        target->addSegment(std::move(segment));
        recovered.push_back(entry);
    }
    return recovered;
}
