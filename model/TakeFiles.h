// The takes of a song as an output at one rate hears them, each through a reader with a
// descriptor of its own: what a render on another thread reads through, so that it shares no
// descriptor and no set of open files with the song's own render or with other threads. At
// most `capacity` files are open at a time; beyond that the least recently read one is closed,
// as in the song's own set. Made on one thread, then read through by one render thread at a
// time; the song must stay unchanged meanwhile.
#pragma once

#include "model/FileIo.h"
#include "model/OpenTakes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Song;
class Take;
class WaveReader;

class TakeFiles {
public:
    TakeFiles(const Song& song, uint32_t rate, size_t capacity);
    ~TakeFiles();
    TakeFiles(const TakeFiles&) = delete;
    TakeFiles& operator=(const TakeFiles&) = delete;

    // The song's takes that are heard at the rate (Take::isHeardAt), each once: one file each.
    static std::vector<Take*> heardTakes(const Song& song, uint32_t rate);
    size_t count() const { return entries.size(); }

    // As Take::openForReadAt and Take::readAt at the rate, through this set's own readers. A take
    // that the set does not hold is not heard.
    bool openForRead(const Take& take);
    uint32_t read(const Take& take, uint8_t* destination, uint32_t byteCount, uint32_t firstFrame);

    // Gives each take whose own file could not be opened here the cause (Take::noteOpenFailure),
    // as the song's own render would have left it. On the thread that owns the song, once the
    // render is over.
    void reportFailures();

private:
    struct Entry {
        Take* take = nullptr;
        std::unique_ptr<WaveReader> reader;
        uint32_t slot = UINT32_MAX; // where the reader sits in `open`
        bool ownFile = false;       // the take's own file, not its converted copy
        fileio::Error failure;
    };
    Entry* find(const Take& take);
    bool openEntry(Entry* entry);

    OpenTakes open;             // before the entries, whose readers it points to
    std::vector<Entry> entries; // by take address
};
