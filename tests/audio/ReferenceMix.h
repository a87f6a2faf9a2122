// The mixing arithmetic as plain loops over samples, one rule per line, kept for the tests: the
// buffer's fast code must give exactly these bytes.
#pragma once

#include "audio/AudioBuffer.h"

#include <cstddef>
#include <cstdint>

namespace referencemix {

inline int16_t load16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline void store16(uint8_t* p, int32_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

inline bool isSupportedRate(int32_t rate) {
    return rate == 11025 || rate == 22050 || rate == 44100 || rate == 48000;
}

// s' = (s × gain) / 255 for 16-bit samples, ((s − 128) × gain) / 255 + 128 for 8-bit ones,
// truncating toward zero; other widths stay as they are.
inline void applyGain(AudioBuffer& b, int32_t gain) {
    const size_t samples = static_cast<size_t>(b.channels()) * b.frames();
    uint8_t* p = b.data();
    if (b.bytesPerSample() == 1) {
        for (size_t i = 0; i < samples; ++i) {
            p[i] = static_cast<uint8_t>(((p[i] - 128) * gain) / 255 + 128);
        }
    } else if (b.bytesPerSample() == 2) {
        for (size_t i = 0; i < samples; ++i) {
            store16(p + 2 * i, (load16(p + 2 * i) * gain) / 255);
        }
    }
}

// Adds a mono source of the same format and a supported rate with saturation, over the
// shorter of the two; anything else adds nothing.
inline void mixIn(AudioBuffer& dest, const AudioBuffer& source) {
    if (source.channels() != dest.channels() || source.sampleRate() != dest.sampleRate() ||
        source.bytesPerSample() != dest.bytesPerSample()) {
        return;
    }
    if (dest.channels() != 1) {
        return;
    }
    if ((dest.bytesPerSample() != 1 && dest.bytesPerSample() != 2) ||
        !isSupportedRate(dest.sampleRate())) {
        return;
    }
    const uint32_t n = source.frames() < dest.frames() ? source.frames() : dest.frames();
    uint8_t* d = dest.data();
    const uint8_t* s = source.data();
    if (dest.bytesPerSample() == 1) {
        for (uint32_t i = 0; i < n; ++i) {
            int32_t v = (d[i] - 128) + (s[i] - 128);
            v = v < -128 ? -128 : (v > 127 ? 127 : v);
            d[i] = static_cast<uint8_t>(v + 128);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            int32_t v = load16(d + 2 * i) + load16(s + 2 * i);
            v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
            store16(d + 2 * i, v);
        }
    }
}

// A sample as a signed value around its zero level, and back, with saturation to the width.
inline int32_t centredSample(const uint8_t* p, int32_t width) {
    return width == 1 ? p[0] - 128 : load16(p);
}
inline void storeSaturated(uint8_t* p, int32_t width, int32_t v) {
    if (width == 1) {
        v = v < -128 ? -128 : (v > 127 ? 127 : v);
        p[0] = static_cast<uint8_t>(v + 128);
    } else {
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        store16(p, v);
    }
}

// The pan rule for one channel of a scaled sample v, pan p −128..127: the left keeps v unless
// p > 0, where it is v × (127 − p) / 127; the right keeps v unless p < 0, where it is
// v × (128 + p) / 128; truncating toward zero.
inline int32_t leftOf(int32_t v, int32_t pan) {
    return pan > 0 ? v * (127 - pan) / 127 : v;
}
inline int32_t rightOf(int32_t v, int32_t pan) {
    return pan < 0 ? v * (128 + pan) / 128 : v;
}

// Adds a source already scaled by its gain, mono or stereo, of dest's rate and width, into a
// stereo dest by the pan, over the shorter of the two: a mono sample to both channels, a stereo
// frame's left to the left and right to the right.
inline void mixInPanned(AudioBuffer& dest, const AudioBuffer& source, int32_t pan) {
    if (dest.channels() != 2 || source.sampleRate() != dest.sampleRate() ||
        source.bytesPerSample() != dest.bytesPerSample()) {
        return;
    }
    const int32_t w = dest.bytesPerSample();
    const int32_t c = source.channels();
    const uint32_t n = source.frames() < dest.frames() ? source.frames() : dest.frames();
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* s = source.data() + static_cast<size_t>(i) * c * w;
        uint8_t* d = dest.data() + static_cast<size_t>(i) * 2 * w;
        const int32_t l = centredSample(s, w);
        const int32_t r = c == 2 ? centredSample(s + w, w) : l;
        storeSaturated(d, w, centredSample(d, w) + leftOf(l, pan));
        storeSaturated(d + w, w, centredSample(d + w, w) + rightOf(r, pan));
    }
}

} // namespace referencemix
