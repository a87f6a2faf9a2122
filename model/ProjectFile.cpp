#include "model/ProjectFile.h"

#include "core/ParseLong.h"

#include "model/FileIo.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "model/Utf8.h"

#include <cerrno>
#include <cstring>
#include <expat.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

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
    bool stopped;
};

const char* attribute(const XML_Char** attributes, const char* name) {
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        // A name in a namespace arrives as URI, separator, local name: it never matches.
        if (std::strcmp(attributes[i], name) == 0) {
            return attributes[i + 1];
        }
    }
    return nullptr;
}

// Nothing more of the file is read; what was read so far stays.
void stopLoading(Loader& loader) {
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
    stopLoading(*static_cast<Loader*>(data));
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
            out += "\"/>\n";
        }
        out += "        </track>\n";
    }
    out += "    </tracks>\n";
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
    auto stop = [loader] { stopLoading(*loader); };
    if (name == "zelProject") {
        // Each value is stored as soon as it is read. Values that time arithmetic cannot use
        // fall back to the default for that value alone.
        const char* value = attribute(attributes, "beatsPerMinute");
        if (value == nullptr) {
            return stop();
        }
        const int32_t tempo = parseLong(value);
        song.beatsPerMinute = tempo >= 1 && tempo <= 5760000 ? tempo : Song::kDefaultTempo;
        value = attribute(attributes, "beatsPerMeasure");
        if (value == nullptr) {
            return stop();
        }
        // Up to 745 beats a measure is at most 4291200000 ticks: it stays within 32 bits.
        const int32_t beats = parseLong(value);
        song.measureBeats = beats >= 1 && beats <= 745 ? beats : Song::kDefaultBeatsPerMeasure;
        value = attribute(attributes, "beatNoteType");
        if (value == nullptr) {
            return stop();
        }
        song.noteType = parseLong(value);
    } else if (name == "track") {
        const char* trackName = attribute(attributes, "name");
        if (trackName == nullptr) {
            return stop();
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
        song.songTracks.push_back(std::move(track));
    } else if (name == "segment") {
        const char* positionText = attribute(attributes, "position");
        if (positionText == nullptr) {
            return stop();
        }
        const char* waveFile = attribute(attributes, "waveFile");
        if (waveFile == nullptr) {
            return stop();
        }
        const int32_t position = parseLong(positionText);
        // Only a plain file name inside the audio folder: never the folder itself or its
        // parent, which removing the segment would otherwise try to delete.
        const std::string_view fileName = afterLastSeparator(waveFile, "/\\");
        if (song.songTracks.empty() || position < 0 || fileName.empty() || fileName == "." ||
            fileName == "..") {
            return;
        }
        // Frames of the take: the whole take unless the segment names a part. A part that
        // reaches past the take's end is cut to it; one of a missing take is kept as written.
        std::shared_ptr<Take> take =
            song.takeFor(song.audioFolder().native() + std::string(fileName));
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
        song.songTracks.back()->trackSegments.push_back(std::move(segment));
    }
}

void ProjectFile::load(Song& song) {
    fileio::Error error;
    const int fd = fileio::openForReading(song.path(), error);
    if (fd < 0) {
        return;
    }
    XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (parser != nullptr) {
        Loader loader{&song, parser, false};
        XML_SetUserData(parser, &loader);
        XML_SetStartElementHandler(parser, startElement);
        XML_SetEntityDeclHandler(parser, refuseEntityDeclaration);
        constexpr int kChunk = 64 * 1024;
        for (;;) {
            void* buffer = XML_GetBuffer(parser, kChunk);
            if (buffer == nullptr) {
                break;
            }
            ssize_t n = ::read(fd, buffer, kChunk);
            while (n < 0 && errno == EINTR) {
                n = ::read(fd, buffer, kChunk);
            }
            const int count = n > 0 ? static_cast<int>(n) : 0; // a read error ends the file
            if (XML_ParseBuffer(parser, count, count == 0) != XML_STATUS_OK || count == 0) {
                break;
            }
        }
        XML_ParserFree(parser);
    }
    ::close(fd);
}
