// Renders a song into consecutive 8192-frame blocks, as playback fills its output buffers with
// a latency of 0: each block is silence (or the click, started at the mixdown's start with the
// song's tempo and signature), then the song's mix for the block's position. With the same
// format the blocks are exactly what playback would send to the device. No GUI. The blocks come
// several at a time, each take read once for all of them (SongRenderer::renderBlocks), which is
// where a mixdown gains over playback. Nothing is allocated in the steady state: the buffers are
// made with the mixdown, its renderer's scratch buffer included.
#pragma once

#include "audio/Metronome.h"
#include "core/PlaybackClock.h"
#include "core/TimeTicks.h"
#include "model/MixdownSource.h"
#include "model/SongRenderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class AudioBuffer;
class Song;

class Mixdown : public MixdownSource {
public:
    static constexpr uint32_t kBlockFrames = 8192;
    // Blocks rendered and handed out together: 128 KiB of 16-bit samples.
    static constexpr uint32_t kSpanBlocks = 8;
    // The most blocks a span rendered out of order (renderSpan) may hold.
    static constexpr uint32_t kMostSpanBlocks = 64;

    struct Settings {
        uint32_t sampleRate = 44100; // 11025, 22050, 44100 or 48000
        uint32_t bytesPerSample = 2; // 1 or 2
        uint32_t channels = 1;       // 1: mono, pan unheard; 2: stereo, tracks placed by pan
        bool click = false;
        TimeTicks start;
        // None: from the start to the end of the last segment that has audio, rounded up to
        // whole blocks; with the click and no such segment, 4 measures.
        std::optional<TimeTicks> length;
    };

    // The song must outlive the mixdown and stay unchanged while it runs.
    Mixdown(const Song& song, const Settings& settings);
    ~Mixdown();
    Mixdown(const Mixdown&) = delete;
    Mixdown& operator=(const Mixdown&) = delete;

    // Frames of the whole mixdown, and of it rendered so far.
    uint64_t frameCount() const override { return totalFrames; }
    uint64_t framesDone() const override { return doneFrames; }
    // The song position of block n: start + fromFrames(n × 8192).
    TimeTicks blockPosition(uint64_t n) const { return clock.renderPosition(n * kBlockFrames); }

    // Renders the next blocks, kSpanBlocks of them in one buffer; the last buffer holds only
    // the frames still wanted, so it may be shorter. Null once every frame is done. The buffer
    // stays valid until the next call.
    const AudioBuffer* nextBlocks() override;

    // Frames in a span: kSpanBlocks blocks.
    static constexpr uint32_t kSpanFrames = kSpanBlocks * kBlockFrames;
    // For a render of the spans out of order, on several threads, each of `spanBlocks` blocks
    // (1 to kMostSpanBlocks): the click as nextBlocks has it at the start of each span, found by
    // rendering the click of every block before the last span. Empty without the click.
    std::vector<Metronome> clickAtSpans(uint32_t spanBlocks = kSpanBlocks);
    // A buffer of one block in the mixdown's format, for renderSpan's click.
    std::unique_ptr<AudioBuffer> makeClickBlock() const;
    // Renders span n of `spanBlocks` blocks (frames from n × spanBlocks × kBlockFrames on) into
    // `out`, a buffer of a whole span in the mixdown's format, exactly as nextBlocks renders
    // those frames, `click` being the click's state at the span's start (clickAtSpans); with the
    // click, it is made in `clickBlock` (makeClickBlock), which may be null without. The song is
    // rendered by `renderer`, its scratch buffer reserved for spanBlocks × kBlockFrames + 1
    // frames. Changes nothing but those: several threads may render spans of one mixdown at
    // once, each with buffers and a renderer of its own (one with files of its own, off the
    // song's thread).
    void renderSpan(uint64_t n, uint32_t spanBlocks, Metronome click, AudioBuffer* clickBlock,
                    AudioBuffer& out, SongRenderer& renderer) const;

    // The frame count a mixdown without a given length renders.
    static uint64_t defaultFrameCount(const Song& song, const Settings& settings);

private:
    // The blocks of the span of `spanBlocks` from frame `first` on that the mixdown wants, into
    // out: each the click (or silence), then the song's mix by the renderer.
    void render(AudioBuffer& out, uint64_t first, uint32_t spanBlocks, Metronome& click,
                AudioBuffer* clickBuffer, SongRenderer& renderer) const;

    const Song& song;
    PlaybackClock clock;
    bool click;
    Metronome metronome;
    uint64_t totalFrames;
    uint64_t doneFrames = 0;
    std::unique_ptr<AudioBuffer> span;       // kSpanBlocks blocks
    std::unique_ptr<AudioBuffer> clickBlock; // one block, for the metronome
    std::unique_ptr<AudioBuffer> tail;       // the last, shorter span, when there is one
    SongRenderer renderer;                   // for nextBlocks: through the song's own set
};
