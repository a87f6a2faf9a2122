#include "audio/AudioBuffer.h"

#include <cstring>

namespace {

bool isSupportedRate(int32_t rate) {
    return rate == 11025 || rate == 22050 || rate == 44100;
}

int16_t load16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

void store16(uint8_t* p, int32_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

} // namespace

AudioBuffer::AudioBuffer(uint32_t frames, int32_t channels, int32_t sampleRate,
                         int32_t bytesPerSample)
    : frameCount(frames), channelCount(channels), rate(sampleRate), sampleBytes(bytesPerSample),
      bytes(new uint8_t[static_cast<size_t>(bytesPerSample) * static_cast<size_t>(channels) *
                        frames]) {}

void AudioBuffer::silence() {
    if (sampleBytes == 1) {
        std::memset(bytes.get(), 0x80, static_cast<size_t>(channelCount) * frameCount);
    } else {
        std::memset(bytes.get(), 0, sizeInBytes());
    }
}

void AudioBuffer::applyGain(int32_t gain) {
    const size_t samples = static_cast<size_t>(channelCount) * frameCount;
    uint8_t* p = bytes.get();
    if (sampleBytes == 1) {
        for (size_t i = 0; i < samples; ++i) {
            p[i] = static_cast<uint8_t>(((p[i] - 128) * gain) / 255 + 128);
        }
    } else if (sampleBytes == 2) {
        for (size_t i = 0; i < samples; ++i) {
            store16(p + 2 * i, (load16(p + 2 * i) * gain) / 255);
        }
    }
}

void AudioBuffer::mixIn(const AudioBuffer& source) {
    if (source.channelCount != channelCount || source.rate != rate ||
        source.sampleBytes != sampleBytes) {
        return;
    }
    if (channelCount != 1) {
        return;
    }
    if ((sampleBytes != 1 && sampleBytes != 2) || !isSupportedRate(rate)) {
        return;
    }
    const uint32_t n = source.frameCount < frameCount ? source.frameCount : frameCount;
    uint8_t* d = bytes.get();
    const uint8_t* s = source.bytes.get();
    if (sampleBytes == 1) {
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
