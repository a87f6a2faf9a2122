/*
 * Keeps a table of readers whose files may be open, each entry stamped from a counter that grows
 * with every use. A caller's slot is only a hint, checked against the reader stored there, because
 * parking can hand that entry to another reader. When the hint fails, a free entry is found, by
 * parking the reader with the lowest stamp if need be, and the file is reopened.
 */
#include "model/OpenTakes.h"

#include "model/WaveReader.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>

OpenTakes::OpenTakes(size_t capacity) : limit(std::max<size_t>(capacity, 1)) {
    entries.reserve(limit);
}

size_t OpenTakes::defaultCapacity() {
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return 256;
    }
    // A limit of 1024 gives 256, 100 gives 25, and 20 gives 5, raised to 8.
    return std::clamp<size_t>(static_cast<size_t>(files.rlim_cur / 4), 8, 256);
}

bool OpenTakes::use(WaveReader& reader, uint32_t& slot) {
    ++clock;
    if (slot < entries.size() && entries[slot].reader == &reader && reader.isOpen()) {
        entries[slot].lastUse = clock;
        return true;
    }
    // A reader still listed but closed gives up its old entry first, so it never holds two.
    remove(reader, slot);
    uint32_t entry = freeEntry();
    if (entry == kNone) {
        parkOldest();
        entry = freeEntry();
    }
    // With no descriptor left in the process, every parked take gives one back.
    while (!reader.reopen()) {
        // errno is tested before parking, which may overwrite it.
        if ((errno != EMFILE && errno != ENFILE) || !parkOldest()) {
            slot = kNone;
            return false;
        }
        if (entry == kNone) {
            entry = freeEntry();
        }
    }
    // Filled only after reopening succeeds, so a failed reader takes up no entry.
    entries[entry] = {&reader, clock};
    slot = entry;
    return true;
}

void OpenTakes::remove(const WaveReader& reader, uint32_t slot) {
    if (slot < entries.size() && entries[slot].reader == &reader) {
        entries[slot] = {};
    }
}

size_t OpenTakes::openCount() const {
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) {
        return e.reader != nullptr && e.reader->isOpen();
    }));
}

bool OpenTakes::parkOldest() {
    Entry* oldest = nullptr;
    for (Entry& e : entries) {
        if (e.reader != nullptr && (oldest == nullptr || e.lastUse < oldest->lastUse)) {
            oldest = &e;
        }
    }
    if (oldest == nullptr) {
        return false;
    }
    oldest->reader->park();
    *oldest = {};
    return true;
}

// The entry is not reserved: until it is filled, another call returns the same index.
uint32_t OpenTakes::freeEntry() {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].reader == nullptr) {
            return static_cast<uint32_t>(i);
        }
    }
    if (entries.size() < limit) {
        entries.emplace_back();
        return static_cast<uint32_t>(entries.size() - 1);
    }
    return kNone;
}
