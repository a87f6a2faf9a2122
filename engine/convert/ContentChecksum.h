// A 64-bit checksum of bytes handed in pieces of any size: the same bytes in the same order give
// the same value however they were split. Eight bytes at a time, so that checking a copy of
// hundreds of megabytes takes a fraction of a second. Catches damage, not an attacker. Plain;
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class ContentChecksum {
public:
    void add(const uint8_t* data, size_t size);
    // Of everything added so far.
    uint64_t value() const;

private:
    void mix(uint64_t word);

    uint64_t state = 0x84222325cbf29ce4ull;
    uint64_t pending = 0;      // the bytes of a word not yet complete, from the low end
    unsigned pendingBytes = 0; // 0..7
    uint64_t total = 0;        // bytes added
};
