// The project file of a song: UTF-8 XML written line by line, read back with expat from its
// start tags only. The file names the takes by file name alone, so a project file and its
// audio folder can move together.
#pragma once

#include "model/ProjectLoad.h"

#include <cstdint>
#include <string>
#include <string_view>

class Song;

class ProjectFile {
public:
    // The whole file for the song, byte for byte: the empty song is 151 bytes.
    static std::string text(const Song& song);
    // Reads the song's project file, if there is one, into the song's tempo, signature and
    // tracks. Stops at a start tag that lacks a required attribute, at a fault in the XML or at
    // an entity declaration; what was read before stays, and the result says why and where.
    // A file with no zelProject element is no project file: that is said too. Skips what the
    // song could not use; a position beyond 2^60 ticks is clamped to it with a warning.
    // External entities are never read.
    static ProjectLoad load(Song& song);

private:
    // The reader's start tag handler; `loader` is the load in progress.
    static void startElement(void* loader, const char* qualifiedName, const char** attributes);
};
