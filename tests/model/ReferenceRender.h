// Song rendering from the plain rules, step by step, for the tests: the song's own render must
// give exactly these bytes. Opens each take anew, reads it with a plain stream, and mixes with
// the reference loops.
#pragma once

#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "tests/audio/ReferenceMix.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace referencerender {

// The frame nearest to a non-negative span of song time at the rate.
inline int64_t nearestFrame(TimeTicks span, uint32_t rate) {
    const int64_t distance = span.count() < 0 ? -span.count() : span.count();
    const int64_t n = (distance * static_cast<int64_t>(rate) + TimeTicks::kTicksPerSecond / 2) /
                      TimeTicks::kTicksPerSecond;
    return span.count() < 0 ? -n : n;
}

// Reads up to `bytes` sample bytes from the take's frame `firstFrame` on; stops at the end of
// the file, leaving the rest as it was.
inline void readTake(const Segment& segment, const WaveReader& facts, uint8_t* into, uint32_t bytes,
                     uint64_t firstFrame) {
    std::ifstream in(segment.path(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(facts.dataOffset() +
                                         firstFrame * facts.bytesPerSample() * facts.channels()));
    if (in) {
        in.read(reinterpret_cast<char*>(into), bytes);
    }
}

// A stereo buffer made mono: (left + right) / 2 truncating toward zero, on the samples around
// their zero level.
inline std::unique_ptr<AudioBuffer> monoOf(const AudioBuffer& stereo) {
    const int32_t w = stereo.bytesPerSample();
    auto mono = std::make_unique<AudioBuffer>(stereo.frames(), 1, stereo.sampleRate(), w);
    for (uint32_t i = 0; i < stereo.frames(); ++i) {
        const uint8_t* s = stereo.data() + static_cast<size_t>(i) * 2 * w;
        const int32_t m =
            (referencemix::centredSample(s, w) + referencemix::centredSample(s + w, w)) / 2;
        referencemix::storeSaturated(mono->data() + static_cast<size_t>(i) * w, w, m);
    }
    return mono;
}

// A buffer in another sample width: 8-bit s to 16-bit (s − 128) × 256; 16-bit s to 8-bit
// (s >> 8) + 128.
inline std::unique_ptr<AudioBuffer> inWidth(const AudioBuffer& b, int32_t width) {
    auto out = std::make_unique<AudioBuffer>(b.frames(), b.channels(), b.sampleRate(), width);
    const size_t samples = static_cast<size_t>(b.frames()) * b.channels();
    for (size_t i = 0; i < samples; ++i) {
        if (b.bytesPerSample() == width) {
            std::memcpy(out->data() + i * width, b.data() + i * width, width);
        } else if (width == 2) {
            referencemix::store16(out->data() + 2 * i, (b.data()[i] - 128) * 256);
        } else {
            out->data()[i] =
                static_cast<uint8_t>((referencemix::load16(b.data() + 2 * i) >> 8) + 128);
        }
    }
    return out;
}

// One segment of SongRenderer::render (out, P), at the gain and pan, by the rules: the window
// [P, Q), the four ways of taking part, a silenced scratch buffer in the file's format, the read at
// the frame offset (the segment's song frame, nearest its position, less the block's: `frame`,
// else the frame nearest P); a stereo take made mono for a mono out, the samples in out's width;
// fades; gain; mix, by the pan into a stereo out. A take at another rate than out's is not heard
// here (it would be through a converted copy).
inline void renderSegment(const Segment& segment, AudioBuffer& out, TimeTicks p, uint8_t gain,
                          int8_t pan = 0, std::optional<int64_t> frame = std::nullopt) {
    if (!segment.hasAudio()) {
        return;
    }
    const TimeTicks q =
        p + TimeTicks::fromFrames(out.frames(), static_cast<uint32_t>(out.sampleRate()));
    const TimeTicks s = segment.position();
    const TimeTicks e = segment.position() + segment.length();
    if (!((p <= s && s < q) || (p <= e && e < q) || (s <= p && p < e) || (s <= q && q < e))) {
        return;
    }
    const auto facts = WaveReader::open(segment.path());
    if (!facts || facts->sampleRate() != static_cast<uint32_t>(out.sampleRate())) {
        return;
    }
    AudioBuffer scratch(out.frames(), static_cast<int32_t>(facts->channels()),
                        static_cast<int32_t>(facts->sampleRate()),
                        static_cast<int32_t>(facts->bytesPerSample()));
    scratch.silence();
    const uint32_t size = scratch.sizeInBytes();
    const uint32_t rate = facts->sampleRate();
    const int64_t d = nearestFrame(s, rate) - (frame ? *frame : nearestFrame(p, rate));
    if (d >= 0) {
        const int64_t k = d;
        const int64_t offset = k * scratch.channels() * scratch.bytesPerSample();
        if (offset < size) {
            readTake(segment, *facts, scratch.data() + offset, size - static_cast<uint32_t>(offset),
                     0);
        }
    } else {
        const int64_t k = -d;
        readTake(segment, *facts, scratch.data(), size, static_cast<uint32_t>(k));
    }
    std::unique_ptr<AudioBuffer> mono;
    const AudioBuffer* shaped = &scratch;
    if (scratch.channels() == 2 && out.channels() == 1) {
        mono = monoOf(scratch);
        shaped = mono.get();
    }
    std::unique_ptr<AudioBuffer> mixed = inWidth(*shaped, out.bytesPerSample());
    // The fades, frame by frame of the segment, before the gain: frame i of n inside a fade-in
    // of a frames is scaled by i / a, then one j frames before the last inside a fade-out of b
    // frames by j / b; past the last frame a fade-out leaves silence.
    const int64_t n = segment.frameCount();
    const int64_t a = segment.fadeIn();
    const int64_t b = segment.fadeOut();
    if (a != 0 || b != 0) {
        const int32_t w = mixed->bytesPerSample();
        for (uint32_t f = 0; f < mixed->frames(); ++f) {
            const int64_t i = int64_t{f} - d;
            if (i < 0) {
                continue;
            }
            for (int32_t c = 0; c < mixed->channels(); ++c) {
                uint8_t* sample = mixed->data() + (size_t{f} * mixed->channels() + c) * w;
                int64_t v = referencemix::centredSample(sample, w);
                if (i < a) {
                    v = v * i / a;
                }
                if (b != 0 && i >= n) {
                    v = 0;
                } else if (b != 0 && n - 1 - i < b) {
                    v = v * (n - 1 - i) / b;
                }
                referencemix::storeSaturated(sample, w, static_cast<int32_t>(v));
            }
        }
    }
    referencemix::applyGain(*mixed, gain);
    if (out.channels() == 1) {
        referencemix::mixIn(out, *mixed);
    } else {
        referencemix::mixInPanned(out, *mixed, pan);
    }
}

// SongRenderer::render (out, P): every unmuted track in order, each of its segments in order;
// while any track is soloed, only the soloed ones of them.
// `frame`: the song frame the block begins at, as a run gives it; else the one nearest P.
inline void renderSong(const Song& song, AudioBuffer& out, TimeTicks p,
                       std::optional<int64_t> frame = std::nullopt) {
    bool soloing = false;
    for (const auto& track : song.tracks()) {
        soloing = soloing || track->isSoloed();
    }
    for (const auto& track : song.tracks()) {
        if (track->isMuted() || (soloing && !track->isSoloed())) {
            continue;
        }
        for (const auto& segment : track->segments()) {
            renderSegment(*segment, out, p, track->volume(), track->pan(), frame);
        }
    }
}

} // namespace referencerender
