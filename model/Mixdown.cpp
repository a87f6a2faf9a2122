/*
 * Renders a stretch of a song into buffers, a span of blocks at a time. nextBlocks goes through it
 * in order with the object's own metronome and renderer; renderSpan renders a span by its number
 * with state that the caller brings, the metronome coming from clickAtSpans. Both end in render,
 * which lays down the click or silence and then has the song rendered into the same buffer. Call
 * clickAtSpans before nextBlocks, which moves on the metronome that it copies.
 */
#include "model/Mixdown.h"

#include "audio/AudioBuffer.h"
#include "model/Song.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// Frames in a span of song time at the rate, truncated or rounded up; 0 for a negative span.
// Split at whole seconds so that no span overflows.
uint64_t framesIn(TimeTicks span, uint32_t rate, bool roundUp) {
    // A negative count would become a huge one in the unsigned arithmetic below. For 1.5 seconds
    // at 44100 the whole second gives 44100 frames and the rest 22050; only the rest can need
    // rounding.
    if (span.count() <= 0) {
        return 0;
    }
    const auto ticks = static_cast<uint64_t>(span.count());
    const auto perSecond = static_cast<uint64_t>(TimeTicks::kTicksPerSecond);
    const uint64_t part = (ticks % perSecond) * rate + (roundUp ? perSecond - 1 : 0);
    return ticks / perSecond * rate + part / perSecond;
}

// With blocks of 8192 frames, 8193 becomes 16384, while 0 and 8192 stay as they are.
uint64_t roundUpToBlocks(uint64_t frames) {
    return (frames + Mixdown::kBlockFrames - 1) / Mixdown::kBlockFrames * Mixdown::kBlockFrames;
}

} // namespace

// A length that is given is truncated to whole frames, so the mixdown does not run past it;
// without one, defaultFrameCount decides.
Mixdown::Mixdown(const Song& s, const Settings& settings)
    : song(s), clock(settings.start, TimeTicks(), settings.sampleRate), click(settings.click),
      totalFrames(settings.length ? framesIn(*settings.length, settings.sampleRate, false)
                                  : defaultFrameCount(s, settings)),
      span(std::make_unique<AudioBuffer>(kSpanBlocks * kBlockFrames,
                                         static_cast<int32_t>(settings.channels),
                                         static_cast<int32_t>(settings.sampleRate),
                                         static_cast<int32_t>(settings.bytesPerSample))),
      renderer(s) {
    // The scratch buffer for a span's reads now, not at the first heard take.
    renderer.reserve(kSpanFrames + 1);
    metronome.clear();
    if (click) {
        // Started at the start itself, as the transport does: the latency is 0 here anyway.
        metronome.startAt(settings.start, song.tempo(), song.beatsPerMeasure(),
                          song.beatNoteType());
        clickBlock =
            std::make_unique<AudioBuffer>(kBlockFrames, static_cast<int32_t>(settings.channels),
                                          static_cast<int32_t>(settings.sampleRate),
                                          static_cast<int32_t>(settings.bytesPerSample));
    }
    // There is a tail exactly when the total is no multiple of the span, which is when nextBlocks
    // ends on a partial span.
    const auto tailFrames = static_cast<uint32_t>(totalFrames % span->frames());
    if (tailFrames != 0) {
        tail = std::make_unique<AudioBuffer>(tailFrames, static_cast<int32_t>(settings.channels),
                                             static_cast<int32_t>(settings.sampleRate),
                                             static_cast<int32_t>(settings.bytesPerSample));
    }
}

Mixdown::~Mixdown() = default;

// The buffer returned belongs to the mixdown, and a later call may overwrite it: use or copy the
// frames first. After the last frames each call gives null.
const AudioBuffer* Mixdown::nextBlocks() {
    if (doneFrames >= totalFrames) {
        return nullptr;
    }
    render(*span, doneFrames, kSpanBlocks, metronome, clickBlock.get(), renderer);
    const uint64_t remaining = totalFrames - doneFrames;
    // doneFrames has moved by whole spans only, so a remainder shorter than a span is exactly the
    // tail's length.
    if (remaining >= span->frames()) {
        doneFrames += span->frames();
        return span.get();
    }
    // The last block is rendered whole, as playback would, and cut to the frames wanted.
    std::memcpy(tail->data(), span->data(), tail->sizeInBytes());
    doneFrames = totalFrames;
    return tail.get();
}

void Mixdown::render(AudioBuffer& out, uint64_t first, uint32_t spanBlocks, Metronome& clickState,
                     AudioBuffer* clickBuffer, SongRenderer& songRenderer) const {
    // The first frame must not lie past totalFrames, or this unsigned difference wraps round.
    const uint64_t remaining = totalFrames - first;
    // Stops at the block that holds the last frame: 20000 frames left need 3 blocks of 8192.
    // kMostSpanBlocks also keeps the loop inside the array of block starts.
    const auto blocks = static_cast<uint32_t>(
        std::min<uint64_t>({spanBlocks, kMostSpanBlocks, out.frames() / kBlockFrames,
                            (remaining + kBlockFrames - 1) / kBlockFrames}));
    const size_t blockBytes =
        click ? clickBuffer->sizeInBytes()
              : size_t{kBlockFrames} * out.bytesPerSample() * static_cast<size_t>(out.channels());
    std::array<uint64_t, kMostSpanBlocks> frames;
    for (uint32_t j = 0; j < blocks; ++j) {
        frames[j] = first + uint64_t{j} * kBlockFrames;
        if (click) {
            // Block by block: the metronome cuts a click at the end of its buffer.
            clickState.render(*clickBuffer);
            std::memcpy(out.data() + j * blockBytes, clickBuffer->data(), blockBytes);
        }
    }
    // Without a click the whole buffer is cleared. With one, only the blocks rendered were
    // overwritten, and frames after them keep their old contents.
    if (!click) {
        out.silence();
    }
    songRenderer.renderBlocks(out, kBlockFrames, clock,
                              std::span<const uint64_t>(frames.data(), blocks));
}

// The metronome's state at a span depends on the blocks before it, so the click is played through
// once and copied at each span's start. For 50000 frames in spans of 2 blocks (16384 frames) that
// makes 4 states.
std::vector<Metronome> Mixdown::clickAtSpans(uint32_t spanBlocks) {
    std::vector<Metronome> states;
    if (!click || totalFrames == 0 || spanBlocks == 0) {
        return states;
    }
    const uint64_t spanFrames = uint64_t{spanBlocks} * kBlockFrames;
    const uint64_t spans = (totalFrames + spanFrames - 1) / spanFrames;
    states.reserve(spans);
    Metronome state = metronome;
    for (uint64_t n = 0; n < spans; ++n) {
        states.push_back(state);
        // No state is wanted after the last span, so its blocks are not played.
        if (n + 1 < spans) {
            for (uint32_t j = 0; j < spanBlocks; ++j) {
                state.render(*clickBlock);
            }
        }
    }
    return states;
}

// The click buffer that a caller of renderSpan passes in: render takes the size of a block in
// bytes from it, so it must have this length and the output's format.
std::unique_ptr<AudioBuffer> Mixdown::makeClickBlock() const {
    return std::make_unique<AudioBuffer>(kBlockFrames, span->channels(), span->sampleRate(),
                                         span->bytesPerSample());
}

// Takes the metronome by value, so the caller's state stays at the span's start and can serve
// again. The spanBlocks must be those given to clickAtSpans, and no more than kMostSpanBlocks or
// than fit in the output, or render cuts the span short.
void Mixdown::renderSpan(uint64_t n, uint32_t spanBlocks, Metronome clickState,
                         AudioBuffer* clickBuffer, AudioBuffer& out,
                         SongRenderer& songRenderer) const {
    render(out, n * spanBlocks * kBlockFrames, spanBlocks, clickState, clickBuffer, songRenderer);
}

// The end is the latest one among segments that have audio and are no alternatives. A start at or
// after it gives 0 frames.
uint64_t Mixdown::defaultFrameCount(const Song& song, const Settings& settings) {
    bool anyAudio = false;
    TimeTicks end;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            if (segment->hasAudio() && !segment->isAlternative()) {
                anyAudio = true;
                end = std::max(end, segment->position() + segment->length());
            }
        }
    }
    if (!anyAudio && settings.click) {
        if (song.tempo() < 1 || song.beatsPerMeasure() < 1) {
            return 0; // no beat grid: the click stays silent
        }
        // With nothing but the click to hear, four measures are rendered from the start: 3 beats
        // to the measure make 12 beat lengths. This length is not rounded up to blocks.
        const int64_t beats = 4 * static_cast<int64_t>(song.beatsPerMeasure());
        const auto beat =
            static_cast<int64_t>(TimeTicks::beatLength(static_cast<uint32_t>(song.tempo())));
        return framesIn(TimeTicks(beats * beat), settings.sampleRate, false);
    }
    // Block n starts at or after the end once n × 8192 reaches the span in frames, rounded up.
    return roundUpToBlocks(framesIn(end - settings.start, settings.sampleRate, true));
}
