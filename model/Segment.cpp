#include "model/Segment.h"

#include "audio/AudioBuffer.h"
#include "core/TimeAxis.h"
#include "platform/DialogUnits.h"
#include "model/OpenTakes.h"
#include "model/WaveReader.h"
#include "platform/Canvas.h"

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

Segment::~Segment() {
    releaseFile();
}

void Segment::leaveOpenTakes() {
    if (reader && openTakes != nullptr) {
        openTakes->remove(*reader, openSlot);
    }
    openSlot = UINT32_MAX;
}

void Segment::releaseFile() {
    leaveOpenTakes();
    reader.reset();
}

void Segment::joinOpenTakes(OpenTakes* takes) {
    leaveOpenTakes();
    openTakes = takes;
    if (reader) {
        reader->park();
    }
}

void Segment::setFile(const std::filesystem::path& path) {
    scratch.reset();
    releaseFile();
    filePath = path;
    reader = WaveReader::open(path);
    if (reader) {
        // Checked; opened again when it is read. A song loads with every take closed.
        reader->park();
        if (duration.count() == 0) {
            duration = reader->length();
        }
    }
}

void Segment::discardFile() {
    if (reader) {
        leaveOpenTakes();
        reader->discard();
        reader.reset();
    }
}

bool Segment::openForRead() {
    return openTakes != nullptr ? openTakes->use(*reader, openSlot) : reader->reopen();
}

void Segment::render(AudioBuffer& out, TimeTicks position, uint8_t gain) {
    renderBlocks(out, out.frames(), std::span<const TimeTicks>(&position, 1), gain, scratch);
}

namespace {

// The part of the take that one block receives: frames [first, first + count) of the file
// land at out's frames from `at` on.
struct Piece {
    uint64_t first = 0;
    uint64_t at = 0;
    uint64_t count = 0;
};

} // namespace

void Segment::renderBlocks(AudioBuffer& out, uint32_t blockFrames,
                           std::span<const TimeTicks> positions, uint8_t gain,
                           std::unique_ptr<AudioBuffer>& scratch) {
    if (!reader || positions.empty() || uint64_t{blockFrames} * positions.size() > out.frames()) {
        return;
    }
    // mixIn adds nothing from a file in another format, nor at gain 0: the file is not read.
    const auto rate = static_cast<uint32_t>(out.sampleRate());
    if (gain == 0 || !out.hasMixableFormat() || reader->channels() != 1 ||
        reader->sampleRate() != rate ||
        reader->bytesPerSample() != static_cast<uint32_t>(out.bytesPerSample())) {
        return;
    }

    // Each block by the rules of one render: the window [P, Q), the four ways of taking part,
    // and the frame offset rounded to the nearest frame.
    const TimeTicks window = TimeTicks::fromFrames(blockFrames, rate);
    const TimeTicks s = start;
    const TimeTicks e = start + duration;
    const auto pieceOf = [&](size_t j, Piece& piece) {
        const TimeTicks p = positions[j];
        const TimeTicks q = p + window;
        const bool takesPart =
            (p <= s && s < q) || (p <= e && e < q) || (s <= p && p < e) || (s <= q && q < e);
        if (!takesPart) {
            return false;
        }
        const uint64_t blockStart = uint64_t{blockFrames} * j;
        if (p < s) {
            // The segment begins inside the window: its first frame lands at the offset of s.
            const int64_t k = nearestFrame(s - p, rate);
            if (k >= blockFrames) {
                return false;
            }
            piece = {0, blockStart + static_cast<uint64_t>(k),
                     blockFrames - static_cast<uint64_t>(k)};
        } else {
            const auto k = static_cast<uint32_t>(nearestFrame(p - s, rate));
            piece = {k, blockStart, blockFrames};
        }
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
    if (!needed || !openForRead()) {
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
            const uint64_t frames = std::min(needEnd - piece.first, capacity);
            const auto bytes = static_cast<uint32_t>(frames * width);
            const uint32_t got =
                reader->read(scratch->data(), bytes, static_cast<uint32_t>(piece.first));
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
    const int64_t x2 = axis.xOf(start + duration);
    int32_t top = lane.top;
    int32_t bottom = lane.bottom;
    if (bottom - top >= unitsToPixelsY(6)) {
        top += unitsToPixelsY(2);
        bottom -= unitsToPixelsY(2);
    }
    const platform::Rect box{static_cast<int32_t>(x1), top, static_cast<int32_t>(x2), bottom};
    canvas.roundRect(box, unitsToPixelsX(4), unitsToPixelsY(4), fill);
}
