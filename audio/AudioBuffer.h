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

    // The rates that a song mixes and the click sounds at: 11025, 22050, 44100 and 48000 Hz.
    static bool isMixableRate(int32_t rate);
    // Mono or stereo, 8 or 16 bits, at a mixable rate: the formats that a song mixes into and
    // the click sounds in.
    bool hasMixableFormat() const;

    // Fills the buffer with the zero level of its format.
    void silence();
    // The same for `count` frames from frame `from` on; nothing when they do not lie inside.
    void silence(uint32_t from, uint32_t count);
    // Scales every sample by gain / 255 (gain 0..255), truncating toward zero.
    void applyGain(int32_t gain);
    // Adds a mono source of the same format with saturation, over the shorter of the two. Mono
    // buffers only.
    void mixIn(const AudioBuffer& source);
    // Adds `count` frames of the source, from its frame `from` on and scaled by gain / 255
    // (0..255), into this buffer from frame `at` on, with saturation: the samples that
    // applyGain (gain) on the source and then mixIn give there, in one pass. Nothing happens
    // where mixIn would add nothing, or when a range does not lie inside its buffer.
    void mixInScaled(const AudioBuffer& source, uint32_t from, uint32_t at, uint32_t count,
                     int32_t gain);
    // Adds `count` frames of interleaved samples in this buffer's rate and width (`source`
    // holds them: count × sourceChannels samples), scaled by gain / 255 (0..255), into this
    // buffer from frame `at` on, with saturation per channel. Into a mono buffer a mono source
    // adds as mixInScaled does: pan is not heard. Into a stereo buffer a mono source goes to
    // both channels by the pan (−128..127) and a stereo one left to left and right to right by
    // the same factors (SampleKernels.h gives them). A stereo source into a mono buffer (made
    // mono first: sampleconversion::downmixToMono), another channel count, or a range outside
    // this buffer adds nothing.
    void mixInFrames(const uint8_t* source, int32_t sourceChannels, uint32_t at, uint32_t count,
                     int32_t gain, int32_t pan);
    // Adds `count` frames of a source in this buffer's own format, mono or stereo, from its
    // frame `from` on into this buffer from frame `at` on, sample by sample with saturation.
    // Nothing for another format, one that is not mixable, or a range outside either buffer.
    void addFrames(const AudioBuffer& source, uint32_t from, uint32_t at, uint32_t count);

private:
    // The format rules under which mixIn adds anything.
    bool canMix(const AudioBuffer& source) const;

    uint32_t frameCount;
    int32_t channelCount;
    int32_t rate;
    int32_t sampleBytes;
    std::unique_ptr<uint8_t[]> bytes;
};
