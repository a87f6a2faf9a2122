/*
 * Integer arithmetic on the tick count puts a position on the beat grid or turns it into measure
 * and beat numbers.
 */
#include "core/TimeTicks.h"

#include <cstdio>

TimeTicks TimeTicks::snapToBeat(uint32_t tempo) const {
    const int64_t length = beatLength(tempo);
    const int64_t r = ticks % length;
    const int64_t half = length / 2;
    // At tempo 120 a beat is 48000 ticks: remainder 23999 goes down, 24000 up.
    if (static_cast<uint64_t>(r) < static_cast<uint64_t>(half)) {
        return TimeTicks(ticks - r);
    }
    return TimeTicks(ticks - r + length);
}

void TimeTicks::formatMeasureBeat(char16_t* out, uint32_t tempo, uint32_t beatsPerMeasure) const {
    // At tempo 120 with 4 beats this is 192000, so tick 240000 leaves 48000 and reads "2:2".
    const uint32_t measureLength = beatsPerMeasure * static_cast<uint32_t>(kTicksPerMinute) / tempo;
    const int64_t m = ticks / static_cast<int64_t>(static_cast<uint64_t>(measureLength));
    // The product is taken in 32 bits: exact below 2^32 ticks (about 12.4 hours).
    const uint32_t product = static_cast<uint32_t>(m) * measureLength;
    const int64_t r = ticks - static_cast<int64_t>(static_cast<uint64_t>(product));
    const int64_t b = r / static_cast<int64_t>(beatLength(tempo));
    // Two 11-character ints, the colon and the terminator fill exactly 24.
    char text[24];
    std::snprintf(text, sizeof text, "%d:%d", static_cast<int>(m + 1), static_cast<int>(b + 1));
    int i = 0;
    for (; text[i] != '\0'; ++i) {
        out[i] = static_cast<char16_t>(text[i]);
    }
    out[i] = u'\0';
}
