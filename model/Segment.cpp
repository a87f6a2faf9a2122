#include "model/Segment.h"

#include "audio/AudioBuffer.h"
#include "audio/SampleConversion.h"
#include "core/TimeAxis.h"
#include "model/Take.h"
#include "model/TakeFiles.h"
#include "platform/core/Canvas.h"
#include "platform/core/DialogUnits.h"

#include <algorithm>
#include <cstring>

Segment::Segment(TimeTicks position) : start(position) {}

Segment::Segment(TimeTicks position, std::shared_ptr<Take> take)
    : start(position), source(std::move(take)) {
    frames = source ? source->frames() : 0;
}

Segment::Segment(TimeTicks position, std::shared_ptr<Take> take, uint32_t offset,
                 uint32_t frameCount)
    : start(position), takeOffset(offset), frames(frameCount), source(std::move(take)) {
    fitToTake();
}

Segment::~Segment() = default;

void Segment::fitToTake() {
    if (!source || !source->hasAudio()) {
        return;
    }
    const uint32_t all = source->frames();
    takeOffset = std::min(takeOffset, all);
    frames = std::min(frames, all - takeOffset);
}

TimeTicks Segment::length() const {
    // Measured on the take's own time line, so that the parts of a split add up to the whole.
    return source
               ? source->durationOf(uint64_t{takeOffset} + frames) - source->durationOf(takeOffset)
               : TimeTicks();
}

bool Segment::playsWholeTake() const {
    const uint32_t all = source ? source->frames() : 0;
    return takeOffset == 0 && frames == all;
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
    if (frames == 0 && takeOffset == 0) {
        frames = source->frames();
    }
    fitToTake();
}

void Segment::render(AudioBuffer& out, TimeTicks position, uint8_t gain, int8_t pan) {
    renderBlocks(out, out.frames(), std::span<const TimeTicks>(&position, 1), gain, pan, scratch);
}

namespace {

// The part of the segment that one block receives: its frames [first, first + count), counted
// from its offset in the take, land at out's frames from `at` on.
struct Piece {
    uint64_t first = 0;
    uint64_t at = 0;
    uint64_t count = 0;
};

// Bytes of the scratch buffer per frame: a frame as read (at most stereo 16-bit) and as mixed
// (at most out's stereo 16-bit) both fit, whatever the take's and out's formats.
constexpr uint32_t kScratchFrameBytes = 4;

} // namespace

void Segment::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                           std::span<const TimeTicks> positions, uint8_t gain, int8_t pan,
                           std::unique_ptr<AudioBuffer>& scratch, TakeFiles* files) {
    if (!hasAudio() || positions.empty() ||
        uint64_t{blockFrames} * positions.size() > out.frames()) {
        return;
    }
    Take& take = *source;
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
    const uint64_t firstAt = take.framesAt(rate, takeOffset);
    // A whole take reads on to the end of the file, as it always has (bytes after the samples
    // play too); a part reads exactly its own frames.
    const uint64_t readEnd = playsWholeTake()
                                 ? UINT64_MAX
                                 : take.framesAt(rate, uint64_t{takeOffset} + frames) - firstAt;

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
        const int64_t lands = (s - p).toNearestFrames(rate);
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
    if (!needed || !(files != nullptr ? files->openForRead(take) : take.openForReadAt(rate))) {
        return;
    }
    // One block needs at most its own length; consecutive blocks, their length and one frame.
    // The buffer is only bytes here, kScratchFrameBytes a frame, shared by takes of every
    // format: made once, then made again only for a longer run.
    const uint64_t wanted =
        positions.size() == 1 ? blockFrames : uint64_t{blockFrames} * positions.size() + 1;
    if (!scratch || scratch->sizeInBytes() < wanted * kScratchFrameBytes) {
        // Stereo 16-bit: kScratchFrameBytes a frame.
        scratch = std::make_unique<AudioBuffer>(static_cast<uint32_t>(wanted), 2,
                                                static_cast<int32_t>(rate), 2);
    }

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
    for (size_t j = 0; j < positions.size(); ++j) {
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
                                 : files != nullptr     ? files->read(take, data, bytes, at)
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
        const uint64_t count = std::min(end, loadedEnd) - piece.first;
        out.mixInFrames(scratch->data() + (piece.first - loadedFirst) * mixFrameBytes,
                        static_cast<int32_t>(mixChannels), static_cast<uint32_t>(piece.at),
                        static_cast<uint32_t>(count), gain, pan);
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
    if (source != nullptr && !source->hasAudio()) {
        // The take's file is missing or refused: an outline with a cross, wide enough to see
        // where the take was, and no fill.
        const int64_t right = std::max(x2, x1 + unitsToPixelsX(kMissingMarkWidth));
        const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(right),
                                 bottom};
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        canvas.line(box.left, box.top, box.right, box.bottom);
        canvas.line(box.left, box.bottom, box.right, box.top);
        return;
    }
    const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(x2), bottom};
    if (source != nullptr && source->isConverting()) {
        // Silent until its copy at the output's rate is made: the outline alone, and the word
        // where it fits.
        canvas.hollowRoundRect(box, unitsToPixelsX(4), unitsToPixelsY(4));
        if (box.right - box.left >= unitsToPixelsX(kConvertingTextWidth)) {
            canvas.textCentred(box, u"converting");
        }
        return;
    }
    canvas.roundRect(box, unitsToPixelsX(4), unitsToPixelsY(4), fill);
}
