// One block of interleaved PCM audio in a fixed format: 8-bit unsigned (zero level 0x80) or
// 16-bit signed little-endian samples. Holds the whole mixing arithmetic of the system.
#pragma once

#include <cstdint>
#include <memory>

class AudioBuffer {
public:
    // Allocates bytesPerSample × channels × frames bytes, left uninitialised.
    AudioBuffer(uint32_t frames, int32_t channels, int32_t sampleRate, int32_t bytesPerSample);
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    uint32_t frames() const { return frameCount; }
    int32_t channels() const { return channelCount; }
    int32_t sampleRate() const { return rate; }
    int32_t bytesPerSample() const { return sampleBytes; }
    uint8_t* data() { return bytes.get(); }
    const uint8_t* data() const { return bytes.get(); }
    uint32_t sizeInBytes() const {
        return static_cast<uint32_t>(sampleBytes) * static_cast<uint32_t>(channelCount) *
               frameCount;
    }

    // Mono, 8 or 16 bits, at 11025, 22050 or 44100 Hz: the formats that mixIn adds into and the
    // click sounds in.
    bool hasMixableFormat() const;

    // Fills the buffer with the zero level of its format.
    void silence();
    // The same for `count` frames from frame `from` on; nothing when they do not lie inside.
    void silence(uint32_t from, uint32_t count);
    // Scales every sample by gain / 255 (gain 0..255), truncating toward zero.
    void applyGain(int32_t gain);
    // Adds a mono source of the same format with saturation, over the shorter of the two.
    void mixIn(const AudioBuffer& source);
    // Adds `count` frames of the source, from its frame `from` on and scaled by gain / 255
    // (0..255), into this buffer from frame `at` on, with saturation: the samples that
    // applyGain (gain) on the source and then mixIn give there, in one pass. Nothing happens
    // where mixIn would add nothing, or when a range does not lie inside its buffer.
    void mixInScaled(const AudioBuffer& source, uint32_t from, uint32_t at, uint32_t count,
                     int32_t gain);

private:
    // The format rules under which mixIn adds anything.
    bool canMix(const AudioBuffer& source) const;

    uint32_t frameCount;
    int32_t channelCount;
    int32_t rate;
    int32_t sampleBytes;
    std::unique_ptr<uint8_t[]> bytes;
};
