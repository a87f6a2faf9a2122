/*
 * Holds one block of interleaved PCM and does its in-place arithmetic: zero level, gain and
 * saturating addition. The mixing methods check format, gain and range first and return with the
 * buffer untouched when a check fails. They then turn frame positions into byte offsets and hand
 * the loop to the active SampleKernels, choosing the 8-bit or 16-bit kernel by sample width.
 * Kernels take raw pointers and counts, so these checks are what keeps them inside the buffers.
 */
#include "audio/AudioBuffer.h"

#include "audio/SampleBytes.h"
#include "audio/SampleKernels.h"

#include <cstring>

// The format is stored unchecked; the mixing methods test it on each call. Widening to size_t
// before multiplying keeps the product from wrapping in 32 bits: 100 stereo 16-bit frames give 2 ×
// 2 × 100 = 400 bytes.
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

void AudioBuffer::silence(uint32_t from, uint32_t count) {
    // Summed in 64 bits, because from = 4294967295 with count = 2 would wrap to 1 in 32 bits and
    // pass the test.
    if (uint64_t{from} + count > frameCount) {
        return;
    }
    const size_t frameBytes = static_cast<size_t>(sampleBytes) * static_cast<size_t>(channelCount);
    std::memset(bytes.get() + from * frameBytes, sampleBytes == 1 ? 0x80 : 0, count * frameBytes);
}

void AudioBuffer::applyGain(int32_t gain) {
    const size_t samples = static_cast<size_t>(channelCount) * frameCount;
    uint8_t* p = bytes.get();
    if (sampleBytes != 1 && sampleBytes != 2) {
        return;
    }
    if (gain == 255) {
        return; // s × 255 / 255 is s
    }
    if (gain >= 0 && gain < 255) {
        const SampleKernels& kernels = SampleKernels::active();
        (sampleBytes == 1 ? kernels.scale8 : kernels.scale16)(p, samples, gain);
        return;
    }
    // The plain rule, for gains no caller passes (the kernels hold for 0..255 only).
    if (sampleBytes == 1) {
        for (size_t i = 0; i < samples; ++i) {
            // The gain acts on the distance from the zero level 128: with gain -255, sample 200
            // gives 72 × -255 / 255 + 128 = 56.
            p[i] = static_cast<uint8_t>(((p[i] - 128) * gain) / 255 + 128);
        }
    } else {
        for (size_t i = 0; i < samples; ++i) {
            storeSample16(p + 2 * i, static_cast<int16_t>((loadSample16(p + 2 * i) * gain) / 255));
        }
    }
}

bool AudioBuffer::isMixableRate(int32_t rate) {
    return rate == 11025 || rate == 22050 || rate == 44100 || rate == 48000;
}

bool AudioBuffer::hasMixableFormat() const {
    return (channelCount == 1 || channelCount == 2) && (sampleBytes == 1 || sampleBytes == 2) &&
           isMixableRate(rate);
}

bool AudioBuffer::canMix(const AudioBuffer& source) const {
    // Mono only, so that callers may use a frame count directly as the kernels' sample count.
    return source.channelCount == channelCount && source.rate == rate &&
           source.sampleBytes == sampleBytes && channelCount == 1 && hasMixableFormat();
}

void AudioBuffer::mixIn(const AudioBuffer& source) {
    if (!canMix(source)) {
        return;
    }
    const uint32_t n = source.frameCount < frameCount ? source.frameCount : frameCount;
    const SampleKernels& kernels = SampleKernels::active();
    (sampleBytes == 1 ? kernels.add8 : kernels.add16)(bytes.get(), source.bytes.get(), n);
}

void AudioBuffer::addFrames(const AudioBuffer& source, uint32_t from, uint32_t at, uint32_t count) {
    if (source.channelCount != channelCount || source.rate != rate ||
        source.sampleBytes != sampleBytes || !hasMixableFormat() ||
        uint64_t{from} + count > source.frameCount || uint64_t{at} + count > frameCount ||
        count == 0) {
        return;
    }
    // For 16-bit stereo a frame is 4 bytes, so at = 10 starts at byte 40 and count = 100 passes
    // 200 samples. Both sides share one interleaving, so left meets left without separate
    // handling.
    const size_t frameBytes = static_cast<size_t>(sampleBytes) * static_cast<size_t>(channelCount);
    const SampleKernels& kernels = SampleKernels::active();
    (sampleBytes == 1 ? kernels.add8 : kernels.add16)(bytes.get() + at * frameBytes,
                                                      source.bytes.get() + from * frameBytes,
                                                      count * static_cast<uint32_t>(channelCount));
}

void AudioBuffer::mixInScaled(const AudioBuffer& source, uint32_t from, uint32_t at, uint32_t count,
                              int32_t gain) {
    // Ranges are refused whole, not shortened as mixIn does.
    if (!canMix(source) || gain < 0 || gain > 255 || uint64_t{from} + count > source.frameCount ||
        uint64_t{at} + count > frameCount) {
        return;
    }
    if (gain == 0 || count == 0) {
        return; // every scaled sample is the zero level: adds nothing
    }
    const size_t width = static_cast<size_t>(sampleBytes);
    uint8_t* d = bytes.get() + at * width;
    const uint8_t* s = source.bytes.get() + from * width;
    const SampleKernels& kernels = SampleKernels::active();
    // At full gain scaling changes no sample, so the plain addition gives the same result.
    if (gain == 255) {
        (sampleBytes == 1 ? kernels.add8 : kernels.add16)(d, s, count);
    } else {
        (sampleBytes == 1 ? kernels.addScaled8 : kernels.addScaled16)(d, s, count, gain);
    }
}

void AudioBuffer::mixInFrames(const uint8_t* source, int32_t sourceChannels, uint32_t at,
                              uint32_t count, int32_t gain, int32_t pan) {
    // Only the destination range can be tested: `source` is a bare pointer, and the caller must
    // guarantee count × sourceChannels samples behind it.
    if (!hasMixableFormat() || gain < 0 || gain > 255 || pan < -128 || pan > 127 ||
        uint64_t{at} + count > frameCount || (sourceChannels != 1 && sourceChannels != 2) ||
        sourceChannels > channelCount) {
        return;
    }
    if (gain == 0 || count == 0) {
        return; // every scaled sample is the zero level: adds nothing
    }
    const SampleKernels& kernels = SampleKernels::active();
    const bool eightBit = sampleBytes == 1;
    // The cast comes first so that the whole product is computed in size_t.
    uint8_t* d = bytes.get() + static_cast<size_t>(at) * channelCount * sampleBytes;
    // The checks above leave only a mono source here. The full-gain shortcut stays in this branch
    // because stereo output still needs its pan factors at gain 255.
    if (channelCount == 1) {
        if (gain == 255) {
            (eightBit ? kernels.add8 : kernels.add16)(d, source, count);
        } else {
            (eightBit ? kernels.addScaled8 : kernels.addScaled16)(d, source, count, gain);
        }
    } else if (sourceChannels == 1) {
        (eightBit ? kernels.addPanned8 : kernels.addPanned16)(d, source, count, gain, pan);
    } else {
        (eightBit ? kernels.addBalanced8 : kernels.addBalanced16)(d, source, count, gain, pan);
    }
}
