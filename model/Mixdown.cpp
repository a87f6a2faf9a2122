#include "model/Mixdown.h"

#include "audio/AudioBuffer.h"
#include "model/Song.h"

#include <algorithm>
#include <cstring>

namespace {

// Frames in a span of song time at the rate, truncated or rounded up; 0 for a negative span.
// Split at whole seconds so that no span overflows.
uint64_t framesIn(TimeTicks span, uint32_t rate, bool roundUp) {
    if (span.count() <= 0) {
        return 0;
    }
    const auto ticks = static_cast<uint64_t>(span.count());
    const auto perSecond = static_cast<uint64_t>(TimeTicks::kTicksPerSecond);
    const uint64_t part = (ticks % perSecond) * rate + (roundUp ? perSecond - 1 : 0);
    return ticks / perSecond * rate + part / perSecond;
}

uint64_t roundUpToBlocks(uint64_t frames) {
    return (frames + Mixdown::kBlockFrames - 1) / Mixdown::kBlockFrames * Mixdown::kBlockFrames;
}

} // namespace

Mixdown::Mixdown(Song& s, const Settings& settings)
    : song(s), clock(settings.start, TimeTicks(), settings.sampleRate), click(settings.click),
      totalFrames(settings.length ? framesIn(*settings.length, settings.sampleRate, false)
                                  : defaultFrameCount(s, settings)),
      block(std::make_unique<AudioBuffer>(kBlockFrames, 1,
                                          static_cast<int32_t>(settings.sampleRate),
                                          static_cast<int32_t>(settings.bytesPerSample))) {
    metronome.clear();
    if (click) {
        // Started at the start itself, as the transport does: the latency is 0 here anyway.
        metronome.startAt(settings.start, song.tempo(), song.beatsPerMeasure(),
                          song.beatNoteType());
    }
    const auto tailFrames = static_cast<uint32_t>(totalFrames % kBlockFrames);
    if (tailFrames != 0) {
        tail =
            std::make_unique<AudioBuffer>(tailFrames, 1, static_cast<int32_t>(settings.sampleRate),
                                          static_cast<int32_t>(settings.bytesPerSample));
    }
}

Mixdown::~Mixdown() = default;

const AudioBuffer* Mixdown::nextBlock() {
    if (doneFrames >= totalFrames) {
        return nullptr;
    }
    const TimeTicks position = clock.renderPosition(doneFrames);
    if (click) {
        metronome.render(*block);
    } else {
        block->silence();
    }
    song.render(*block, position);
    if (totalFrames - doneFrames >= kBlockFrames) {
        doneFrames += kBlockFrames;
        return block.get();
    }
    // The last block is rendered whole, as playback would, and cut to the frames wanted.
    std::memcpy(tail->data(), block->data(), tail->sizeInBytes());
    doneFrames = totalFrames;
    return tail.get();
}

uint64_t Mixdown::defaultFrameCount(const Song& song, const Settings& settings) {
    bool anyAudio = false;
    TimeTicks end;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            if (segment->hasAudio()) {
                anyAudio = true;
                end = std::max(end, segment->position() + segment->length());
            }
        }
    }
    if (!anyAudio && settings.click) {
        if (song.tempo() < 1 || song.beatsPerMeasure() < 1) {
            return 0; // no beat grid: the click stays silent
        }
        const int64_t beats = 4 * static_cast<int64_t>(song.beatsPerMeasure());
        const auto beat =
            static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(song.tempo())));
        return framesIn(TimeTicks(beats * beat), settings.sampleRate, false);
    }
    // Block n starts at or after the end once n × 8192 reaches the span in frames, rounded up.
    return roundUpToBlocks(framesIn(end - settings.start, settings.sampleRate, true));
}
