#include "audio/SampleConversion.h"

#include "audio/SampleBytes.h"

namespace sampleconversion {

void downmixToMono(uint8_t* p, size_t frames, int32_t bytesPerSample) {
    // Forward: frame i's mono sample lands at or before the bytes of frame i.
    if (bytesPerSample == 1) {
        for (size_t i = 0; i < frames; ++i) {
            const int32_t sum = (p[2 * i] - 128) + (p[2 * i + 1] - 128);
            p[i] = static_cast<uint8_t>(sum / 2 + 128);
        }
    } else if (bytesPerSample == 2) {
        for (size_t i = 0; i < frames; ++i) {
            const int32_t sum = loadSample16(p + 4 * i) + loadSample16(p + 4 * i + 2);
            storeSample16(p + 2 * i, static_cast<int16_t>(sum / 2));
        }
    }
}

void widen8To16(uint8_t* p, size_t count) {
    // Backward: sample i's two bytes lie at or after its one byte.
    for (size_t i = count; i-- > 0;) {
        storeSample16(p + 2 * i, static_cast<int16_t>((p[i] - 128) * 256));
    }
}

void narrow16To8(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        p[i] = static_cast<uint8_t>((loadSample16(p + 2 * i) >> 8) + 128);
    }
}

} // namespace sampleconversion
