// Song rendering from the plain rules, step by step, for the tests: the song's own render must
// give exactly these bytes. Opens each take anew, reads it with a plain stream, and mixes with
// the reference loops.
#pragma once

#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "tests/audio/ReferenceMix.h"

#include <cstdint>
#include <fstream>

namespace referencerender {

// The frame nearest to a non-negative span of song time at the rate.
inline int64_t nearestFrame(TimeTicks span, uint32_t rate) {
    return (span.count() * static_cast<int64_t>(rate) + TimeTicks::kTicksPerSecond / 2) /
           TimeTicks::kTicksPerSecond;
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

// Segment::render (out, P, gain) by the rules: the window [P, Q), the four ways of taking part,
// a silenced scratch buffer in the file's format, the read at the frame offset, gain, mix.
inline void renderSegment(const Segment& segment, AudioBuffer& out, TimeTicks p, uint8_t gain) {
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
    if (!facts) {
        return;
    }
    AudioBuffer scratch(out.frames(), static_cast<int32_t>(facts->channels()),
                        static_cast<int32_t>(facts->sampleRate()),
                        static_cast<int32_t>(facts->bytesPerSample()));
    scratch.silence();
    const uint32_t size = scratch.sizeInBytes();
    if (p < s) {
        const int64_t k = nearestFrame(s - p, static_cast<uint32_t>(scratch.sampleRate()));
        const int64_t offset = k * scratch.channels() * scratch.bytesPerSample();
        if (offset < size) {
            readTake(segment, *facts, scratch.data() + offset, size - static_cast<uint32_t>(offset),
                     0);
        }
    } else {
        const int64_t k = nearestFrame(p - s, facts->sampleRate());
        readTake(segment, *facts, scratch.data(), size, static_cast<uint32_t>(k));
    }
    referencemix::applyGain(scratch, gain);
    referencemix::mixIn(out, scratch);
}

// Song::render (out, P): every unmuted track in order, each of its segments in order.
inline void renderSong(const Song& song, AudioBuffer& out, TimeTicks p) {
    for (const auto& track : song.tracks()) {
        if (track->isMuted()) {
            continue;
        }
        for (const auto& segment : track->segments()) {
            renderSegment(*segment, out, p, track->volume());
        }
    }
}

} // namespace referencerender
