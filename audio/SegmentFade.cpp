#include "audio/SegmentFade.h"

#include <algorithm>

namespace {

// The first frame of the fade-out; past the segment's last frame a fade-out has ended in
// silence, so those frames count as faded too.
uint64_t fadeOutStart(const SegmentFade& f) {
    return f.length - std::min(f.fadeOut, f.length);
}

bool faded(const SegmentFade& f, uint64_t frame) {
    return frame < f.fadeIn || (f.fadeOut != 0 && frame >= fadeOutStart(f));
}

} // namespace

bool SegmentFade::touches(uint64_t first, uint64_t count) const {
    return count != 0 && (first < fadeIn || (fadeOut != 0 && first + count > fadeOutStart(*this)));
}

uint64_t SegmentFade::runEnd(uint64_t first, uint64_t end) const {
    const uint64_t outStart = fadeOutStart(*this);
    if (faded(*this, first)) {
        // Faded up to the end of the fade-in unless the fade-out takes over there.
        if (first < fadeIn && fadeIn < outStart) {
            return std::min(end, fadeIn);
        }
        return end;
    }
    return std::min(end, fadeOut != 0 ? outStart : UINT64_MAX);
}

void SegmentFade::apply(uint8_t* samples, int32_t channels, int32_t bytesPerSample, uint64_t first,
                        uint64_t count) const {
    const auto perFrame = static_cast<size_t>(channels);
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t i = first + k;
        // The two factors as fractions num / den; a frame outside a fade keeps 1 / 1.
        int64_t inNum = 1;
        int64_t inDen = 1;
        if (i < fadeIn) {
            inNum = static_cast<int64_t>(i);
            inDen = static_cast<int64_t>(fadeIn);
        }
        int64_t outNum = 1;
        int64_t outDen = 1;
        if (fadeOut != 0) {
            if (i >= length) {
                outNum = 0;
            } else if (length - 1 - i < fadeOut) {
                outNum = static_cast<int64_t>(length - 1 - i);
                outDen = static_cast<int64_t>(fadeOut);
            }
        }
        if (bytesPerSample == 2) {
            uint8_t* p = samples + static_cast<size_t>(k) * perFrame * 2;
            for (size_t c = 0; c < perFrame; ++c, p += 2) {
                int64_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
                v = v * inNum / inDen;
                v = v * outNum / outDen;
                const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
                p[0] = static_cast<uint8_t>(u & 0xFF);
                p[1] = static_cast<uint8_t>(u >> 8);
            }
        } else if (bytesPerSample == 1) {
            uint8_t* p = samples + static_cast<size_t>(k) * perFrame;
            for (size_t c = 0; c < perFrame; ++c, ++p) {
                int64_t v = int64_t{*p} - 128;
                v = v * inNum / inDen;
                v = v * outNum / outDen;
                *p = static_cast<uint8_t>(v + 128);
            }
        }
    }
}
