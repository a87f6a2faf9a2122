#include "model/SongRenderer.h"

#include "audio/AudioBuffer.h"
#include "audio/SampleConversion.h"
#include "audio/SegmentFade.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/TakeFiles.h"
#include "model/Track.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The part of a segment that one block receives: its frames [first, first + count), counted
// from its offset in the take, land at out's frames from `at` on.
struct Piece {
    uint64_t first = 0;
    uint64_t at = 0;
    uint64_t count = 0;
};

// Bytes of the scratch buffer per frame: a frame as read (at most stereo 16-bit) and as mixed
// (at most out's stereo 16-bit) both fit, whatever the take's and out's formats.
constexpr uint32_t kScratchFrameBytes = 4;

// Blocks of one render whose positions are worked out once for all segments (Mixdown's spans
// hold at most 64).
constexpr size_t kKnownBlocks = 64;

} // namespace

SongRenderer::SongRenderer(const Song& s) : song(s) {}

SongRenderer::SongRenderer(const Song& s, uint32_t rate, size_t fileCount)
    : song(s), files(std::make_unique<TakeFiles>(s, rate, fileCount)) {}

SongRenderer::~SongRenderer() = default;

void SongRenderer::reserve(uint32_t frames) {
    if (!scratch || scratch->sizeInBytes() < uint64_t{frames} * kScratchFrameBytes) {
        // Stereo 16-bit: kScratchFrameBytes a frame.
        scratch = std::make_unique<AudioBuffer>(frames, 2, 44100, 2);
        faded = std::make_unique<AudioBuffer>(frames, 2, 44100, 2);
    }
}

void SongRenderer::reportFailures() {
    if (files) {
        files->reportFailures();
    }
}

void SongRenderer::render(AudioBuffer& out, TimeTicks position) {
    renderTracks(out, out.frames(), Blocks{std::span<const TimeTicks>(&position, 1), nullptr, {}});
}

void SongRenderer::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                                std::span<const TimeTicks> positions) {
    renderTracks(out, blockFrames, Blocks{positions, nullptr, {}});
}

void SongRenderer::render(AudioBuffer& out, const PlaybackClock& run, uint64_t frames) {
    renderTracks(out, out.frames(), Blocks{{}, &run, std::span<const uint64_t>(&frames, 1)});
}

void SongRenderer::renderBlocks(AudioBuffer& out, uint32_t blockFrames, const PlaybackClock& run,
                                std::span<const uint64_t> frames) {
    renderTracks(out, blockFrames, Blocks{{}, &run, frames});
}

void SongRenderer::renderFrames(AudioBuffer& out, uint32_t at, uint32_t count, int64_t songFrame) {
    const TimeTicks position = songFrame > 0
                                   ? TimeTicks::fromFrames(static_cast<uint64_t>(songFrame),
                                                           static_cast<uint32_t>(out.sampleRate()))
                                   : TimeTicks();
    Blocks blocks{std::span<const TimeTicks>(&position, 1), nullptr, {}};
    blocks.byFrame = true;
    blocks.songFrame = songFrame;
    blocks.outAt = at;
    renderTracks(out, count, blocks);
}

void SongRenderer::renderTracks(AudioBuffer& out, uint32_t blockFrames, const Blocks& given) {
    // Every segment asks where each block lies; a mixdown's span holds up to 64 blocks, so
    // those are worked out here once rather than once a segment.
    std::array<TimeTicks, kKnownBlocks> positions;
    std::array<int64_t, kKnownBlocks> firstFrames;
    Blocks blocks = given;
    blocks.known = std::min(given.size(), kKnownBlocks);
    const auto rate = static_cast<uint32_t>(out.sampleRate());
    for (size_t j = 0; j < blocks.known; ++j) {
        positions[j] = given.at(j);
        firstFrames[j] = given.firstFrameOf(j, rate);
    }
    blocks.knownAt = positions.data();
    blocks.knownFrames = firstFrames.data();
    const bool anySoloed = song.hasSoloedTrack();
    for (const auto& track : song.tracks()) {
        if (!track->isHeard(anySoloed)) {
            continue;
        }
        for (const auto& segment : track->segments()) {
            if (segment->isAlternative()) {
                continue; // kept, never heard
            }
            renderSegment(*segment, out, blockFrames, blocks, track->volume(), track->pan());
        }
    }
}

void SongRenderer::renderSegment(const Segment& segment, AudioBuffer& out, uint32_t blockFrames,
                                 const Blocks& blocks, uint8_t gain, int8_t pan) {
    if (!segment.hasAudio() || blocks.size() == 0 ||
        blocks.outAt + uint64_t{blockFrames} * blocks.size() > out.frames()) {
        return;
    }
    // The song's own renderer reads through the take, which parks and reopens its file in the
    // song's set; one with files of its own reads through them and changes no take.
    Take& take = *segment.take();
    // Nothing is added at gain 0, nor from a take not heard at out's rate (its converted copy
    // is not ready): the file is not read.
    const auto rate = static_cast<uint32_t>(out.sampleRate());
    if (gain == 0 || !out.hasMixableFormat() || !take.isHeardAt(rate)) {
        return;
    }
    // The take's frames as read at out's rate, and as they are mixed: a stereo take into a mono
    // output is made mono first, then every sample takes out's width.
    const uint32_t takeChannels = take.channels();
    const uint32_t takeWidth = take.bytesPerSampleAt(rate);
    const auto outWidth = static_cast<uint32_t>(out.bytesPerSample());
    const uint32_t mixChannels = out.channels() == 1 ? 1 : takeChannels;
    const uint32_t readFrameBytes = takeChannels * takeWidth;
    const uint32_t mixFrameBytes = mixChannels * outWidth;
    // The segment's frames at out's rate: the take's own, or where they fall in its copy.
    const uint32_t offset = segment.offset();
    const uint64_t firstAt = take.framesAt(rate, offset);
    // A whole take reads on to the end of the file, as it always has (bytes after the samples
    // play too), unless it fades out; a part reads exactly its own frames.
    const uint64_t lengthAt =
        take.framesAt(rate, uint64_t{offset} + segment.frameCount()) - firstAt;
    // The fades in frames at out's rate: of a converted take, scaled to the nearest frame.
    const SegmentFade fade{lengthAt, std::min(take.framesAt(rate, segment.fadeIn()), lengthAt),
                           std::min(take.framesAt(rate, segment.fadeOut()), lengthAt)};
    const uint64_t readEnd = segment.playsWholeTake() && fade.fadeOut == 0 ? UINT64_MAX : lengthAt;

    // Each block by the rules of one render: the window [P, Q) and the four ways of taking part;
    // the segment begins at the song frame nearest its position, whichever block it lands in.
    const TimeTicks window = TimeTicks::fromFrames(blockFrames, rate);
    const TimeTicks s = segment.position();
    const TimeTicks e = s + segment.length();
    const int64_t begins = s.toNearestFrames(rate);
    const auto pieceOf = [&](size_t j, Piece& piece) {
        const TimeTicks p = blocks.at(j);
        const TimeTicks q = p + window;
        const bool takesPart =
            (p <= s && s < q) || (p <= e && e < q) || (s <= p && p < e) || (s <= q && q < e);
        if (!takesPart) {
            return false;
        }
        // The block's frame that the segment's first frame lands on; negative when it lies
        // before the block.
        const int64_t lands = begins - blocks.frameAt(j, rate);
        if (lands >= blockFrames) {
            return false;
        }
        const uint64_t first = lands < 0 ? static_cast<uint64_t>(-lands) : 0;
        const uint64_t at = lands < 0 ? 0 : static_cast<uint64_t>(lands);
        if (first >= readEnd) {
            return false;
        }
        piece = {first, blocks.outAt + uint64_t{blockFrames} * j + at,
                 std::min(blockFrames - at, readEnd - first)};
        return true;
    };

    // Where the blocks' needs end in the file. Blocks outside the segment leave the file
    // untouched; when none takes part it is not even opened.
    const size_t count = blocks.size();
    Piece piece;
    bool needed = false;
    uint64_t needEnd = 0;
    for (size_t j = 0; j < count; ++j) {
        if (pieceOf(j, piece)) {
            needed = true;
            needEnd = std::max(needEnd, piece.first + piece.count);
        }
    }
    if (!needed || !(files ? files->openForRead(take) : take.openForReadAt(rate))) {
        return;
    }
    // One block needs at most its own length; consecutive blocks, their length and one frame.
    // The buffer is made once, then made again only for a longer run.
    const uint64_t wanted = count == 1 ? blockFrames : uint64_t{blockFrames} * count + 1;
    reserve(static_cast<uint32_t>(wanted));

    // Read straight into the scratch buffer, from the first needed frame on, and mix what was
    // read: nothing is silenced, since silence would add nothing. A read that stops inside a
    // frame, at a file's end, keeps the bytes it got with the rest of that frame silent (the
    // rest of a 16-bit sample zero). For the blocks of a run, in order, one read serves them
    // all; a block that needs frames the buffer does not hold reads again.
    const uint64_t capacity = scratch->sizeInBytes() / kScratchFrameBytes;
    uint64_t loadedFirst = 0;
    uint64_t loadedEnd = 0;
    bool loaded = false;
    bool atEnd = false;
    for (size_t j = 0; j < count; ++j) {
        if (!pieceOf(j, piece)) {
            continue;
        }
        const uint64_t end = piece.first + piece.count;
        if (!loaded || piece.first < loadedFirst || (end > loadedEnd && !atEnd)) {
            const uint64_t span = std::min(needEnd - piece.first, capacity);
            const auto bytes = static_cast<uint32_t>(span * readFrameBytes);
            const uint64_t fileFrame = firstAt + piece.first;
            uint8_t* const data = scratch->data();
            const auto at = static_cast<uint32_t>(fileFrame);
            const uint32_t got = fileFrame > UINT32_MAX ? 0
                                 : files                ? files->read(take, data, bytes, at)
                                                        : take.readAt(rate, data, bytes, at);
            uint64_t framesRead = got / readFrameBytes;
            if (got % readFrameBytes != 0) {
                const uint32_t rest = readFrameBytes - got % readFrameBytes;
                // 8-bit silence is 128; of a cut 16-bit sample the high byte is 0.
                std::memset(data + got, takeWidth == 1 ? 0x80 : 0, rest);
                ++framesRead;
            }
            if (takeChannels == 2 && mixChannels == 1) {
                sampleconversion::downmixToMono(data, framesRead, static_cast<int32_t>(takeWidth));
            }
            if (takeWidth == 1 && outWidth == 2) {
                sampleconversion::widen8To16(data, framesRead * mixChannels);
            } else if (takeWidth == 2 && outWidth == 1) {
                sampleconversion::narrow16To8(data, framesRead * mixChannels);
            }
            loaded = true;
            loadedFirst = piece.first;
            loadedEnd = piece.first + framesRead;
            atEnd = got < bytes;
        }
        if (piece.first >= loadedEnd) {
            continue; // past the end of the file
        }
        const uint64_t mixEnd = std::min(end, loadedEnd);
        if (!fade.touches(piece.first, mixEnd - piece.first)) {
            out.mixInFrames(scratch->data() + (piece.first - loadedFirst) * mixFrameBytes,
                            static_cast<int32_t>(mixChannels), static_cast<uint32_t>(piece.at),
                            static_cast<uint32_t>(mixEnd - piece.first), gain, pan);
            continue;
        }
        // Faded frames are faded in a copy, which leaves the frames read whole for the next
        // block that needs them; the rest mixes straight from the read.
        for (uint64_t from = piece.first; from < mixEnd;) {
            const uint64_t to = fade.runEnd(from, mixEnd);
            const uint8_t* source = scratch->data() + (from - loadedFirst) * mixFrameBytes;
            if (fade.touches(from, to - from)) {
                std::memcpy(faded->data(), source, (to - from) * mixFrameBytes);
                fade.apply(faded->data(), static_cast<int32_t>(mixChannels),
                           static_cast<int32_t>(outWidth), from, to - from);
                source = faded->data();
            }
            out.mixInFrames(source, static_cast<int32_t>(mixChannels),
                            static_cast<uint32_t>(piece.at + (from - piece.first)),
                            static_cast<uint32_t>(to - from), gain, pan);
            from = to;
        }
    }
}
