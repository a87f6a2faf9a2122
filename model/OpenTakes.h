// The take files a song holds open for reading: at most `capacity` at a time, so that a song
// with more takes than the system lets a process open still plays every one. A take that must
// be read while the set is full parks (closes) the least recently read one, which opens again
// when it is next read. Reads of an open take are one positioned read, as before. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class WaveReader;

class OpenTakes {
public:
    explicit OpenTakes(size_t capacity = defaultCapacity());
    OpenTakes(const OpenTakes&) = delete;
    OpenTakes& operator=(const OpenTakes&) = delete;

    // Makes sure the reader's file is open for a read now: reopens a parked reader, parking the
    // least recently used one of the set when it is full or the system has no descriptor left.
    // `slot` is the caller's own record of where its reader sits in the set, updated here.
    // False when the file cannot be opened (it is gone, or another file has taken its place).
    bool use(WaveReader& reader, uint32_t& slot);
    // Takes the reader out of the set, before it is destroyed; its file stays as it is.
    void remove(const WaveReader& reader, uint32_t slot);

    size_t capacity() const { return limit; }
    // How many of the set's readers have their file open now.
    size_t openCount() const;

    // A quarter of the process's limit of open files, between 8 and 256: room for the song
    // window, the devices, recording and saving.
    static size_t defaultCapacity();

private:
    struct Entry {
        WaveReader* reader = nullptr; // none: a free entry
        uint64_t lastUse = 0;
    };
    // Parks the least recently used reader and frees its entry; false when none is left.
    bool parkOldest();
    // A free entry's index, growing the set up to its capacity; none when full.
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t freeEntry();

    size_t limit;
    std::vector<Entry> entries; // reserved for the capacity: no allocation after construction
    uint64_t clock = 0;
};
