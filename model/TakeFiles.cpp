/*
 * Gives a render its own readers of the takes heard at one rate, opened through a bounded set
 * separate from the song's. The constructor builds one entry per take; reads find the entry by the
 * take's address and open its reader when needed. Open failures wait in the entries until
 * reportFailures hands them to the takes, which must still be alive then.
 */
#include "model/TakeFiles.h"

#include "model/Song.h"
#include "model/Take.h"
#include "model/WaveReader.h"

#include <algorithm>
#include <cerrno>
#include <functional>

TakeFiles::TakeFiles(const Song& song, uint32_t rate, size_t capacity) : open(capacity) {
    const std::vector<Take*> takes = heardTakes(song, rate);
    entries.reserve(takes.size());
    for (Take* take : takes) {
        Entry entry;
        entry.take = take;
        entry.reader = take->readerCopyAt(rate);
        // At another rate the reader is over the converted copy, whose failures say nothing about
        // the take's own file.
        entry.ownFile = rate == take->sampleRate();
        entries.push_back(std::move(entry));
    }
}

TakeFiles::~TakeFiles() = default;

std::vector<Take*> TakeFiles::heardTakes(const Song& song, uint32_t rate) {
    std::vector<Take*> takes;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            Take* take = segment->take().get();
            if (take != nullptr && take->isHeardAt(rate)) {
                takes.push_back(take);
            }
        }
    }
    // Sorting brings together the repeats of a take shared by several segments, so unique can drop
    // them. The constructor keeps this order in the entries, and find's binary search relies on
    // it; std::less orders unrelated pointers consistently.
    std::sort(takes.begin(), takes.end(), std::less<>());
    takes.erase(std::unique(takes.begin(), takes.end()), takes.end());
    return takes;
}

TakeFiles::Entry* TakeFiles::find(const Take& take) {
    const auto at =
        std::lower_bound(entries.begin(), entries.end(), &take,
                         [](const Entry& e, const Take* t) { return std::less<>()(e.take, t); });
    // lower_bound may stop at a neighbouring entry, so the address is compared again.
    return at != entries.end() && at->take == &take ? &*at : nullptr;
}

bool TakeFiles::openForRead(const Take& take) {
    return openEntry(find(take));
}

bool TakeFiles::openEntry(Entry* entry) {
    if (entry == nullptr || !entry->reader) {
        return false;
    }
    if (open.use(*entry->reader, entry->slot)) {
        return true;
    }
    // As the take itself records it: a file simply not there is no failure.
    const fileio::Error& why = entry->reader->reopenFailure();
    if (entry->ownFile && why.failed() && why.code != ENOENT) {
        entry->failure = why;
    }
    return false;
}

uint32_t TakeFiles::read(const Take& take, uint8_t* destination, uint32_t byteCount,
                         uint32_t firstFrame) {
    Entry* entry = find(take);
    if (!openEntry(entry)) {
        return 0;
    }
    return entry->reader->read(destination, byteCount, firstFrame);
}

// Changes the takes, which belong to the UI thread, so call it there once the render has finished
// reading.
void TakeFiles::reportFailures() {
    for (Entry& entry : entries) {
        if (entry.failure.failed()) {
            entry.take->noteOpenFailure(entry.failure);
        }
    }
}
