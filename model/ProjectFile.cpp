#include "model/ProjectFile.h"

#include "core/ParseLong.h"

#include "model/FileIo.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/TakeChecks.h"
#include "model/Track.h"
#include "model/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expat.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kNamespaceSeparator = '\n';

// The escapes of an attribute value. Tab, line feed and carriage return are written as
// character references so that they survive the reader's attribute normalisation.
bool appendEscape(std::string& out, uint32_t c) {
    switch (c) {
    case '&':
        out += "&amp;";
        return true;
    case '<':
        out += "&lt;";
        return true;
    case '"':
        out += "&quot;";
        return true;
    case '\t':
        out += "&#9;";
        return true;
    case '\n':
        out += "&#10;";
        return true;
    case '\r':
        out += "&#13;";
        return true;
    default:
        return false;
    }
}

// A track name as escaped UTF-8. What XML cannot hold (a lone surrogate, a control character,
// U+FFFE, U+FFFF) is written as U+FFFD, so that the file stays readable after it.
void appendName(std::string& out, std::u16string_view name) {
    for (size_t i = 0; i < name.size();) {
        uint32_t c = utf8::nextCodePoint(name, i);
        if (c == 0xFFFE || c == 0xFFFF) {
            c = 0xFFFD;
        }
        if (appendEscape(out, c)) {
            continue;
        }
        utf8::appendCodePoint(out, c < 0x20 ? 0xFFFD : c);
    }
}

// A file name, already UTF-8 bytes in the host's paths, escaped.
void appendFileName(std::string& out, std::string_view name) {
    for (const char byte : name) {
        if (!appendEscape(out, static_cast<unsigned char>(byte))) {
            out += byte;
        }
    }
}

std::string_view afterLastSeparator(std::string_view path, std::string_view separators) {
    const size_t at = path.find_last_of(separators);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

struct Loader {
    Song* song;
    XML_Parser parser;
    ProjectLoad* report;
    bool stopped = false;
    bool sawRoot = false;         // a zelProject start tag came
    TakeChecks* checks = nullptr; // the takes checked ahead of the parse, when they were
};

// The place the parser has reached, for a report: lines and columns counting from 1.
void notePlace(const Loader& loader, uint64_t& line, uint64_t& column) {
    line = XML_GetCurrentLineNumber(loader.parser);
    column = XML_GetCurrentColumnNumber(loader.parser) + 1;
}

const char* attribute(const XML_Char** attributes, const char* name) {
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        // A name in a namespace arrives as URI, separator, local name: it never matches.
        if (std::strcmp(attributes[i], name) == 0) {
            return attributes[i + 1];
        }
    }
    return nullptr;
}

// Nothing more of the file is read; what was read so far stays, and the report says why.
void stopLoading(Loader& loader, std::string fault) {
    if (!loader.stopped) {
        loader.report->outcome = ProjectLoad::Outcome::Incomplete;
        loader.report->fault = std::move(fault);
        notePlace(loader, loader.report->line, loader.report->column);
    }
    loader.stopped = true;
    XML_StopParser(loader.parser, XML_FALSE);
}

// A count of frames as written: negative counts are read as 0.
uint32_t frameCountOf(const char* text) {
    const int32_t value = parseLong(text);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Our files declare no entities. A file that does is refused from there on, whatever expat's
// own limits on entity expansion are: no "billion laughs" run through memory and time, and no
// external entity is ever named to anyone who could fetch it.
void refuseEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    stopLoading(*static_cast<Loader*>(data),
                "an entity is declared, which a project file never does");
}

// Positions beyond this are clamped to it, as the journal bounds them: any sum of two stays
// far within 64 bits.
constexpr int64_t kLatestPosition = int64_t{1} << 60;

// Threads that check a big song's takes at once, at most: past four the opens wait on each
// other in the kernel's locks (of the process's descriptors, of the folder) more than they gain.
constexpr unsigned kTakeCheckThreads = 4;

// A whole file in memory takes at most this much: a project file of our own is a few hundred
// bytes a track.
constexpr uint64_t kLargestFile = uint64_t{1} << 30;

// The take file a segment's waveFile names: only a plain file name inside the audio folder,
// never the folder itself or its parent, which removing the segment would otherwise try to
// delete. Empty for none.
std::string_view takeFileName(const char* waveFile) {
    const std::string_view name = afterLastSeparator(waveFile, "/\\");
    return name == "." || name == ".." ? std::string_view() : name;
}

// The first pass over a whole project file: the take paths its segments name, in order.
struct TakeNames {
    const Song* song;
    XML_Parser parser;
    std::vector<std::string> paths;
};

void collectTakeName(void* data, const char* qualifiedName, const char** attributes) {
    auto* names = static_cast<TakeNames*>(data);
    if (afterLastSeparator(qualifiedName, {&kNamespaceSeparator, 1}) != "segment") {
        return;
    }
    if (const char* waveFile = attribute(attributes, "waveFile")) {
        const std::string_view fileName = takeFileName(waveFile);
        if (!fileName.empty()) {
            names->paths.push_back(names->song->audioFolder().native() + std::string(fileName));
        }
    }
}

void stopAtEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<TakeNames*>(data)->parser, XML_FALSE);
}

// The takes that the project file's text names, checked on several threads: what the parse
// then builds the segments from. Nothing is checked for a file with few takes, or one the
// first pass cannot read (the parse itself then says why).
std::unique_ptr<TakeChecks> checkTakesAhead(const Song& song, const char* text, size_t size) {
    // Every segment's start tag spells "segment": a text with fewer than enough of them is
    // not parsed twice.
    const std::string_view all(text, size);
    const size_t enough = 2 * TakeChecks::kPathsPerThread;
    size_t segments = 0;
    size_t at = all.find("segment");
    while (at != std::string_view::npos && segments < enough) {
        ++segments;
        at = all.find("segment", at + 1);
    }
    if (segments < enough) {
        return nullptr;
    }
    XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (parser == nullptr) {
        return nullptr;
    }
    TakeNames names{&song, parser, {}};
    XML_SetUserData(parser, &names);
    XML_SetStartElementHandler(parser, collectTakeName);
    XML_SetEntityDeclHandler(parser, stopAtEntity);
    XML_Parse(parser, text, static_cast<int>(size), XML_TRUE);
    XML_ParserFree(parser);
    if (names.paths.size() < enough) {
        return nullptr;
    }
    // The checks keep a core busy each (the takes are mostly in the page cache): no more
    // threads than cores.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::make_unique<TakeChecks>(names.paths, std::min(kTakeCheckThreads, cores));
}

} // namespace

std::string ProjectFile::text(const Song& song) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out += "\n";
    out += "<zelProject beatsPerMinute=\"";
    out += std::to_string(static_cast<uint32_t>(song.tempo()));
    out += "\" beatsPerMeasure=\"";
    out += std::to_string(static_cast<uint32_t>(song.beatsPerMeasure()));
    out += "\" beatNoteType=\"";
    out += std::to_string(static_cast<uint32_t>(song.beatNoteType()));
    if (song.hasLoopRange()) {
        out += "\" loopStart=\"";
        out += std::to_string(song.loopStart().count());
        out += "\" loopEnd=\"";
        out += std::to_string(song.loopEnd().count());
    }
    out += "\">\n";
    out += "    <tracks>\n";
    for (const auto& track : song.tracks()) {
        out += "        <track name=\"";
        appendName(out, track->name());
        out += "\" volume=\"";
        out += std::to_string(static_cast<unsigned>(track->volume()));
        out += "\" pan=\"";
        out += std::to_string(static_cast<int>(track->pan()));
        out += "\" muted=\"";
        out += track->isMuted() ? "true" : "false";
        if (track->isSoloed()) {
            out += "\" solo=\"true";
        }
        out += "\">\n";
        for (const auto& segment : track->segments()) {
            out += "            <segment waveFile=\"";
            appendFileName(out, afterLastSeparator(segment->path().native(), "/"));
            out += "\" position=\"";
            out += std::to_string(static_cast<uint64_t>(segment->position().count()));
            if (!segment->playsWholeTake()) {
                out += "\" offset=\"";
                out += std::to_string(segment->offset());
                out += "\" length=\"";
                out += std::to_string(segment->frameCount());
            }
            if (segment->fadeIn() != 0) {
                out += "\" fadeIn=\"";
                out += std::to_string(segment->fadeIn());
            }
            if (segment->fadeOut() != 0) {
                out += "\" fadeOut=\"";
                out += std::to_string(segment->fadeOut());
            }
            if (segment->isAlternative()) {
                out += "\" alternative=\"true";
            }
            out += "\"/>\n";
        }
        out += "        </track>\n";
    }
    out += "    </tracks>\n";
    // Only a song with markers has the element: one without is written as it always was.
    if (!song.markers().empty()) {
        out += "    <markers>\n";
        for (const Marker& marker : song.markers()) {
            out += "        <marker name=\"";
            appendName(out, marker.name);
            out += "\" position=\"";
            out += std::to_string(static_cast<uint64_t>(marker.position.count()));
            out += "\"/>\n";
        }
        out += "    </markers>\n";
    }
    out += "</zelProject>";
    return out;
}

void ProjectFile::startElement(void* data, const char* qualifiedName, const char** attributes) {
    auto* loader = static_cast<Loader*>(data);
    if (loader->stopped) {
        return;
    }
    Song& song = *loader->song;
    const std::string_view name = afterLastSeparator(qualifiedName, {&kNamespaceSeparator, 1});
    // A required attribute is missing: what was read so far stays, the rest is not read.
    auto lacks = [loader, name](const char* attributeName) {
        stopLoading(*loader,
                    "the " + std::string(name) + " element has no " + attributeName + " attribute");
    };
    if (name == "zelProject") {
        loader->sawRoot = true;
        // Each value is stored as soon as it is read. Values that time arithmetic cannot use
        // fall back to the default for that value alone.
        const char* value = attribute(attributes, "beatsPerMinute");
        if (value == nullptr) {
            return lacks("beatsPerMinute");
        }
        const int32_t tempo = parseLong(value);
        song.songTempo = tempo >= 1 && tempo <= 5760000 ? tempo : Song::kDefaultTempo;
        value = attribute(attributes, "beatsPerMeasure");
        if (value == nullptr) {
            return lacks("beatsPerMeasure");
        }
        // Up to 745 beats a measure is at most 4291200000 ticks: it stays within 32 bits.
        const int32_t beats = parseLong(value);
        song.measureBeats = beats >= 1 && beats <= 745 ? beats : Song::kDefaultBeatsPerMeasure;
        value = attribute(attributes, "beatNoteType");
        if (value == nullptr) {
            return lacks("beatNoteType");
        }
        song.noteType = parseLong(value);
        // A loop range only when both ends are there and make sense; otherwise no loop.
        const char* loopStart = attribute(attributes, "loopStart");
        const char* loopEnd = attribute(attributes, "loopEnd");
        if (loopStart != nullptr && loopEnd != nullptr) {
            const int64_t from = parseLongLong(loopStart);
            const int64_t to = parseLongLong(loopEnd);
            if (from >= 0 && to > from && to <= kLatestPosition) {
                song.loopFrom = TimeTicks(from);
                song.loopTo = TimeTicks(to);
            }
        }
    } else if (name == "track") {
        const char* trackName = attribute(attributes, "name");
        if (trackName == nullptr) {
            return lacks("name");
        }
        // Straight into the track: loading is no edit.
        auto track = std::make_unique<Track>(song, utf8::toUtf16(trackName));
        if (const char* volume = attribute(attributes, "volume")) {
            track->gain = static_cast<uint8_t>(parseLong(volume));
        }
        if (const char* pan = attribute(attributes, "pan")) {
            track->panValue = static_cast<int8_t>(parseLong(pan));
        }
        if (const char* muted = attribute(attributes, "muted")) {
            track->muted = std::strcmp(muted, "true") == 0;
        }
        if (const char* solo = attribute(attributes, "solo")) {
            track->soloed = std::strcmp(solo, "true") == 0;
        }
        song.songTracks.push_back(std::move(track));
    } else if (name == "segment") {
        const char* positionText = attribute(attributes, "position");
        if (positionText == nullptr) {
            return lacks("position");
        }
        const char* waveFile = attribute(attributes, "waveFile");
        if (waveFile == nullptr) {
            return lacks("waveFile");
        }
        int64_t position = parseLongLong(positionText);
        if (position > kLatestPosition) {
            uint64_t line = 0;
            uint64_t column = 0;
            notePlace(*loader, line, column);
            loader->report->warnings.push_back(
                "line " + std::to_string(line) + ": the position " + positionText +
                " is beyond the latest a song can hold; the segment is placed at " +
                std::to_string(kLatestPosition) + " instead");
            position = kLatestPosition;
        }
        const std::string_view fileName = takeFileName(waveFile);
        if (song.songTracks.empty() || position < 0 || fileName.empty()) {
            return;
        }
        // Frames of the take: the whole take unless the segment names a part. A part that
        // reaches past the take's end is cut to it; one of a missing take is kept as written.
        const std::string path = song.audioFolder().native() + std::string(fileName);
        std::shared_ptr<Take> take = song.takes().takeFor(
            path, loader->checks != nullptr ? loader->checks->take(path) : nullptr);
        const char* offsetText = attribute(attributes, "offset");
        const char* lengthText = attribute(attributes, "length");
        std::unique_ptr<Segment> segment;
        if (offsetText == nullptr && lengthText == nullptr) {
            segment = std::make_unique<Segment>(TimeTicks(position), std::move(take));
        } else {
            const uint32_t offset = offsetText != nullptr ? frameCountOf(offsetText) : 0;
            const uint32_t all = take->frames();
            const uint32_t length = lengthText != nullptr ? frameCountOf(lengthText)
                                    : offset < all        ? all - offset
                                                          : 0;
            segment =
                std::make_unique<Segment>(TimeTicks(position), std::move(take), offset, length);
        }
        // Fades longer than the segment are cut to it, each on its own.
        const char* fadeInText = attribute(attributes, "fadeIn");
        const char* fadeOutText = attribute(attributes, "fadeOut");
        if (fadeInText != nullptr || fadeOutText != nullptr) {
            segment->setFades(fadeInText != nullptr ? frameCountOf(fadeInText) : 0,
                              fadeOutText != nullptr ? frameCountOf(fadeOutText) : 0);
        }
        if (const char* alternative = attribute(attributes, "alternative")) {
            segment->setAlternative(std::strcmp(alternative, "true") == 0);
        }
        song.songTracks.back()->trackSegments.push_back(std::move(segment));
    } else if (name == "marker") {
        // A marker is an extra: one without a name or a usable position is left out, and the
        // rest of the file is read on.
        const char* markerName = attribute(attributes, "name");
        const char* positionText = attribute(attributes, "position");
        if (markerName == nullptr || positionText == nullptr) {
            return;
        }
        const int64_t position = parseLongLong(positionText);
        if (position < 0) {
            return;
        }
        Marker marker{utf8::toUtf16(markerName), TimeTicks(std::min(position, kLatestPosition))};
        auto& markers = song.songMarkers;
        markers.insert(std::upper_bound(markers.begin(), markers.end(), marker,
                                        [](const Marker& a, const Marker& b) {
                                            return a.position < b.position;
                                        }),
                       std::move(marker));
    }
}

ProjectLoad ProjectFile::load(Song& song) {
    ProjectLoad report;
    int fd = fileio::openForReading(song.path(), report.openError);
    if (fd < 0) {
        report.outcome = report.openError.code == ENOENT ? ProjectLoad::Outcome::NoFile
                                                         : ProjectLoad::Outcome::Unreadable;
        return report;
    }
    report.outcome = ProjectLoad::Outcome::Read;
    XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (parser == nullptr) {
        ::close(fd);
        report.outcome = ProjectLoad::Outcome::Incomplete;
        report.fault = "not enough memory for the XML reader";
        return report;
    }
    Loader loader{&song, parser, &report};
    std::unique_ptr<TakeChecks> checks;
    XML_SetUserData(parser, &loader);
    XML_SetStartElementHandler(parser, startElement);
    XML_SetEntityDeclHandler(parser, refuseEntityDeclaration);
    // The whole file in one buffer, so that expat scans every token once: fed in small pieces,
    // it scans a long token again with each piece, and a long attribute takes time quadratic
    // in its length. A file that grows while it is read is read on in pieces as large.
    struct stat info {};
    const uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    if (size > kLargestFile) {
        report.outcome = ProjectLoad::Outcome::Incomplete;
        report.fault =
            "the file is " + std::to_string(size >> 20) + " MiB, more than a project file can be";
        report.line = 1;
        report.column = 1;
    }
    const int piece = static_cast<int>(std::max<uint64_t>(size + 1, 64 * 1024));
    uint64_t offset = 0;
    while (!loader.stopped && report.outcome == ProjectLoad::Outcome::Read) {
        void* buffer = XML_GetBuffer(parser, piece);
        if (buffer == nullptr) {
            report.outcome = ProjectLoad::Outcome::Incomplete;
            report.fault = "not enough memory to read the file";
            notePlace(loader, report.line, report.column);
            break;
        }
        errno = 0;
        const size_t n = fileio::readAll(fd, buffer, static_cast<size_t>(piece), offset);
        if (n == 0 && errno != 0) {
            report.outcome = ProjectLoad::Outcome::Incomplete;
            report.fault = std::strerror(errno);
            notePlace(loader, report.line, report.column);
            break;
        }
        offset += n;
        const bool last = n < static_cast<size_t>(piece);
        if (last) {
            // All read: the takes that the parse opens to check them may have its descriptor.
            ::close(fd);
            fd = -1;
            if (offset == n) {
                // The whole file in this one buffer: its takes are checked ahead, together.
                checks = checkTakesAhead(song, static_cast<const char*>(buffer), n);
                loader.checks = checks.get();
            }
        }
        if (XML_ParseBuffer(parser, static_cast<int>(n), last) != XML_STATUS_OK) {
            if (!loader.stopped) {
                report.outcome = ProjectLoad::Outcome::Incomplete;
                report.fault = XML_ErrorString(XML_GetErrorCode(parser));
                notePlace(loader, report.line, report.column);
            }
            break;
        }
        if (last) {
            if (!loader.sawRoot) {
                report.outcome = ProjectLoad::Outcome::Incomplete;
                report.fault = "there is no zelProject element: this is no project file";
                notePlace(loader, report.line, report.column);
            }
            break;
        }
    }
    XML_ParserFree(parser);
    if (fd >= 0) {
        ::close(fd);
    }
    return report;
}
