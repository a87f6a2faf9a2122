// What a Transport works with but does not own, for the tests that run one without a song
// session: the song's journal, the peaks and a converter whose failures go unheard.
#pragma once

#include "engine/convert/TakeConverter.h"
#include "engine/peaks/TakePeaks.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"

#include <string>

struct TransportParts {
    explicit TransportParts(const Song& song) : journal(song.path()) {}

    RecordingJournal journal;
    TakePeaks peaks;
    TakeConverter converter{[](const std::string&) {}};
};
