#include "model/Segment.h"

#include "audio/AudioBuffer.h"
#include "core/TimeAxis.h"
#include "model/Take.h"
#include "platform/Canvas.h"
#include "platform/DialogUnits.h"

#include <algorithm>
#include <cstring>

namespace {

// The frame nearest to a non-negative span of song time. Song positions come from frame counts
// through TimeTicks::fromFrames, which truncates to whole ticks, so truncating again on the way
// back lands one frame early: 8192 frames at 44100 Hz are 17832 ticks, and 17832 ticks are
// 8191.6 frames. Every output buffer after the first would then repeat the last frame of the one
// before and play the take a frame late against the click. A tick is less than half a frame at
// every supported rate, so the nearest frame is the one the position was made from.
int64_t nearestFrame(TimeTicks span, uint32_t rate) {
    return (span.count() * static_cast<int64_t>(rate) + TimeTicks::kTicksPerSecond / 2) /
           TimeTicks::kTicksPerSecond;
}

} // namespace

Segment::Segment(TimeTicks position) : start(position) {}

Segment::Segment(TimeTicks position, std::shared_ptr<Take> take)
    : start(position), source(std::move(take)) {
    frames = source ? source->frames() : 0;
}

Segment::Segment(TimeTicks position, std::shared_ptr<Take> take, uint32_t offset,
                 uint32_t frameCount)
    : start(position), firstFrame(offset), frames(frameCount), source(std::move(take)) {
    fitToTake();
}

Segment::~Segment() = default;

void Segment::fitToTake() {
    if (!source || !source->hasAudio()) {
        return;
    }
    const uint32_t all = source->frames();
    firstFrame = std::min(firstFrame, all);
    frames = std::min(frames, all - firstFrame);
}

TimeTicks Segment::length() const {
    // Measured on the take's own time line, so that the parts of a split add up to the whole.
    return source
               ? source->durationOf(uint64_t{firstFrame} + frames) - source->durationOf(firstFrame)
               : TimeTicks();
}

bool Segment::playsWholeTake() const {
    const uint32_t all = source ? source->frames() : 0;
    return firstFrame == 0 && frames == all;
}

const std::filesystem::path& Segment::path() const {
    static const std::filesystem::path none;
    return source ? source->path() : none;
}

bool Segment::hasAudio() const {
    return source && source->hasAudio();
}

void Segment::setFile(const std::filesystem::path& path) {
    scratch.reset();
    source = Take::open(path);
    if (frames == 0 && firstFrame == 0) {
        frames = source->frames();
    }
    fitToTake();
}

void Segment::render(AudioBuffer& out, TimeTicks position, uint8_t gain) {
    renderBlocks(out, out.frames(), std::span<const TimeTicks>(&position, 1), gain, scratch);
}

namespace {

// The part of the segment that one block receives: its frames [first, first + count), counted
// from its offset in the take, land at out's frames from `at` on.
struct Piece {
    uint64_t first = 0;
    uint64_t at = 0;
    uint64_t count = 0;
};

} // namespace

void Segment::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                           std::span<const TimeTicks> positions, uint8_t gain,
                           std::unique_ptr<AudioBuffer>& scratch) {
    if (!hasAudio() || positions.empty() ||
        uint64_t{blockFrames} * positions.size() > out.frames()) {
        return;
    }
    Take& take = *source;
    // mixIn adds nothing from a file in another format, nor at gain 0: the file is not read.
    const auto rate = static_cast<uint32_t>(out.sampleRate());
    if (gain == 0 || !out.hasMixableFormat() || take.channels() != 1 || take.sampleRate() != rate ||
        take.bytesPerSample() != static_cast<uint32_t>(out.bytesPerSample())) {
        return;
    }
    // A whole take reads on to the end of the file, as it always has (bytes after the samples
    // play too); a part reads exactly its own frames.
    const uint64_t readEnd = playsWholeTake() ? UINT64_MAX : uint64_t{frames};

    // Each block by the rules of one render: the window [P, Q), the four ways of taking part,
    // and the frame offset rounded to the nearest frame.
    const TimeTicks window = TimeTicks::fromFrames(blockFrames, rate);
    const TimeTicks s = start;
    const TimeTicks e = start + length();
    const auto pieceOf = [&](size_t j, Piece& piece) {
        const TimeTicks p = positions[j];
        const TimeTicks q = p + window;
        const bool takesPart =
            (p <= s && s < q) || (p <= e && e < q) || (s <= p && p < e) || (s <= q && q < e);
        if (!takesPart) {
            return false;
        }
        // The block's frame that the segment's first frame lands on; negative when it lies
        // before the block.
        const int64_t lands = p < s ? nearestFrame(s - p, rate) : -nearestFrame(p - s, rate);
        if (lands >= blockFrames) {
            return false;
        }
        const uint64_t first = lands < 0 ? static_cast<uint64_t>(-lands) : 0;
        const uint64_t at = lands < 0 ? 0 : static_cast<uint64_t>(lands);
        if (first >= readEnd) {
            return false;
        }
        piece = {first, uint64_t{blockFrames} * j + at,
                 std::min(blockFrames - at, readEnd - first)};
        return true;
    };

    // Where the blocks' needs end in the file. Blocks outside the segment leave the file
    // untouched; when none takes part it is not even opened.
    Piece piece;
    bool needed = false;
    uint64_t needEnd = 0;
    for (size_t j = 0; j < positions.size(); ++j) {
        if (pieceOf(j, piece)) {
            needed = true;
            needEnd = std::max(needEnd, piece.first + piece.count);
        }
    }
    if (!needed || !take.openForRead()) {
        return;
    }
    // One block needs at most its own length; consecutive blocks, their length and one frame.
    const uint64_t wanted =
        positions.size() == 1 ? blockFrames : uint64_t{blockFrames} * positions.size() + 1;
    // Only a file in out's format gets this far, so the buffer is in out's format too.
    if (!scratch || scratch->frames() < wanted || scratch->sampleRate() != out.sampleRate() ||
        scratch->bytesPerSample() != out.bytesPerSample() || scratch->channels() != 1) {
        scratch = std::make_unique<AudioBuffer>(static_cast<uint32_t>(wanted), 1,
                                                static_cast<int32_t>(rate), out.bytesPerSample());
    }

    // Read straight into the scratch buffer, from the first needed frame on, and mix what was
    // read: nothing is silenced, since silence would add nothing. A read that stops inside a
    // sample, at a file's end, keeps the bytes it got with the rest of that sample zero. For
    // the blocks of a run, in order, one read serves them all; a block that needs frames the
    // buffer does not hold reads again.
    const auto width = static_cast<uint32_t>(out.bytesPerSample());
    const uint64_t capacity = scratch->frames();
    uint64_t loadedFirst = 0;
    uint64_t loadedEnd = 0;
    bool loaded = false;
    bool atEnd = false;
    for (size_t j = 0; j < positions.size(); ++j) {
        if (!pieceOf(j, piece)) {
            continue;
        }
        const uint64_t end = piece.first + piece.count;
        if (!loaded || piece.first < loadedFirst || (end > loadedEnd && !atEnd)) {
            const uint64_t span = std::min(needEnd - piece.first, capacity);
            const auto bytes = static_cast<uint32_t>(span * width);
            const uint64_t fileFrame = firstFrame + piece.first;
            const uint32_t got =
                fileFrame > UINT32_MAX
                    ? 0
                    : take.read(scratch->data(), bytes, static_cast<uint32_t>(fileFrame));
            uint64_t framesRead = got / width;
            if (got % width != 0) {
                std::memset(scratch->data() + got, 0, width - got % width);
                ++framesRead;
            }
            loaded = true;
            loadedFirst = piece.first;
            loadedEnd = piece.first + framesRead;
            atEnd = got < bytes;
        }
        if (piece.first >= loadedEnd) {
            continue; // past the end of the file
        }
        const uint64_t count = std::min(end, loadedEnd) - piece.first;
        out.mixInScaled(*scratch, static_cast<uint32_t>(piece.first - loadedFirst),
                        static_cast<uint32_t>(piece.at), static_cast<uint32_t>(count), gain);
    }
}

void Segment::draw(platform::Canvas& canvas, platform::Colour fill, const platform::Rect& lane,
                   TimeTicks viewStart, TimeTicks viewEnd) const {
    const TimeAxis axis(viewStart, viewEnd - viewStart, lane.right - lane.left);
    if (axis.span().count() <= 0) {
        return;
    }
    const int64_t x1 = axis.xOf(start);
    const int64_t x2 = axis.xOf(start + length());
    int32_t top = lane.top;
    int32_t bottom = lane.bottom;
    if (bottom - top >= unitsToPixelsY(6)) {
        top += unitsToPixelsY(2);
        bottom -= unitsToPixelsY(2);
    }
    const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(x2), bottom};
    canvas.roundRect(box, unitsToPixelsX(4), unitsToPixelsY(4), fill);
}
