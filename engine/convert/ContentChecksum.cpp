#include "engine/convert/ContentChecksum.h"

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

} // namespace

void ContentChecksum::mix(uint64_t word) {
    state ^= word;
    state *= kMultiplier;
    state = (state << 29) | (state >> 35);
}

void ContentChecksum::add(const uint8_t* data, size_t size) {
    total += size;
    size_t i = 0;
    while (pendingBytes != 0 && i < size) {
        pending |= uint64_t{data[i++]} << (8 * pendingBytes);
        pendingBytes = (pendingBytes + 1) % 8;
        if (pendingBytes == 0) {
            mix(pending);
            pending = 0;
        }
    }
    for (; i + 8 <= size; i += 8) {
        // Little-endian, as the pending bytes are: one load where the machine is.
        uint64_t word = 0;
        for (unsigned b = 0; b < 8; ++b) {
            word |= uint64_t{data[i + b]} << (8 * b);
        }
        mix(word);
    }
    for (; i < size; ++i) {
        pending |= uint64_t{data[i]} << (8 * pendingBytes++);
    }
}

uint64_t ContentChecksum::value() const {
    ContentChecksum end = *this;
    // The length too, so that trailing zero bytes change the value.
    end.mix(end.pending);
    end.mix(total);
    return end.state ^ (end.state >> 31);
}
