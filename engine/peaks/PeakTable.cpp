/*
 * Reduces interleaved samples to the lowest and highest value per block and channel, on two
 * levels, and answers range queries from them. Appended frames first widen a partial last block,
 * then open new ones, and after that the big blocks they touched are folded again from the small
 * ones. Queries use big blocks where whole ones fit and small blocks at the edges. The frame count
 * and both levels must agree in size, whether the table is grown or filled with ready levels.
 */
#include "engine/peaks/PeakTable.h"

#include "audio/SampleBytes.h"

#include <algorithm>
#include <limits>

namespace {

using Peak = PeakTable::Peak;

// A fold starts with its lowest at kHighest and its highest at kLowest, so the first sample
// replaces both, and a fold over nothing changes nothing when merged.
constexpr int16_t kLowest = std::numeric_limits<int16_t>::min();
constexpr int16_t kHighest = std::numeric_limits<int16_t>::max();

// The peaks of interleaved samples, one per channel into out[0..channels). Plain reductions,
// one lowest and highest per channel, which the vectorizer turns into vector minimums and
// maximums (for stereo too, as a pair of interleaved reductions).
void peaks16Mono(const uint8_t* bytes, size_t frames, Peak* out) {
    int16_t lo = kHighest;
    int16_t hi = kLowest;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t v = loadSample16(bytes + 2 * i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    out[0] = {lo, hi};
}

void peaks16Stereo(const uint8_t* bytes, size_t frames, Peak* out) {
    int16_t lo0 = kHighest;
    int16_t hi0 = kLowest;
    int16_t lo1 = kHighest;
    int16_t hi1 = kLowest;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t l = loadSample16(bytes + 4 * i);
        const int16_t r = loadSample16(bytes + 4 * i + 2);
        lo0 = std::min(lo0, l);
        hi0 = std::max(hi0, l);
        lo1 = std::min(lo1, r);
        hi1 = std::max(hi1, r);
    }
    out[0] = {lo0, hi0};
    out[1] = {lo1, hi1};
}

// Puts 8-bit samples on the 16-bit scale: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512,
// so the casts lose nothing.
Peak peak8(uint8_t lo, uint8_t hi) {
    return {static_cast<int16_t>((lo - 128) * 256), static_cast<int16_t>((hi - 128) * 256)};
}

// Compares the raw bytes and converts just the two results; the conversion keeps the order, so the
// outcome is the same.
void peaks8Mono(const uint8_t* bytes, size_t frames, Peak* out) {
    uint8_t lo = 255;
    uint8_t hi = 0;
    for (size_t i = 0; i < frames; ++i) {
        lo = std::min(lo, bytes[i]);
        hi = std::max(hi, bytes[i]);
    }
    out[0] = peak8(lo, hi);
}

void peaks8Stereo(const uint8_t* bytes, size_t frames, Peak* out) {
    uint8_t lo0 = 255;
    uint8_t hi0 = 0;
    uint8_t lo1 = 255;
    uint8_t hi1 = 0;
    for (size_t i = 0; i < frames; ++i) {
        lo0 = std::min(lo0, bytes[2 * i]);
        hi0 = std::max(hi0, bytes[2 * i]);
        lo1 = std::min(lo1, bytes[2 * i + 1]);
        hi1 = std::max(hi1, bytes[2 * i + 1]);
    }
    out[0] = peak8(lo0, hi0);
    out[1] = peak8(lo1, hi1);
}

// Any width but 2 is read as 8-bit, and any channel count but 2 as mono; the constructor lets no
// other formats through.
void peaksOf(const uint8_t* bytes, size_t frames, uint32_t channels, uint32_t width, Peak* out) {
    if (width == 2) {
        channels == 2 ? peaks16Stereo(bytes, frames, out) : peaks16Mono(bytes, frames, out);
    } else {
        channels == 2 ? peaks8Stereo(bytes, frames, out) : peaks8Mono(bytes, frames, out);
    }
}

Peak merged(Peak a, Peak b) {
    return {std::min(a.min, b.min), std::max(a.max, b.max)};
}

// The lowest and highest of `count` peaks `Stride` apart: a plain reduction, for the vectorizer.
template <size_t Stride> Peak foldBlocks(const Peak* at, size_t count) {
    int16_t lo = kHighest;
    int16_t hi = kLowest;
    for (size_t i = 0; i < count; ++i) {
        lo = std::min(lo, at[i * Stride].min);
        hi = std::max(hi, at[i * Stride].max);
    }
    return {lo, hi};
}

size_t blocksFor(uint64_t frames, uint32_t blockFrames) {
    return static_cast<size_t>((frames + blockFrames - 1) / blockFrames);
}

} // namespace

// Forces the format into what the loops handle: any channel count but 2 becomes 1, any width but 1
// becomes 2. A default-made table keeps 0 channels, which append, range and assign test for.
PeakTable::PeakTable(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample)
    : rate(sampleRate), channelCount(channels == 2 ? 2 : 1),
      sampleBytes(bytesPerSample == 1 ? 1 : 2) {}

void PeakTable::append(const uint8_t* samples, size_t frames) {
    if (frames == 0 || channelCount == 0) {
        return;
    }
    // Taken before appendBlocks moves frameCount: this is the first block that can change. With
    // 300 frames held it is block 1, still partial.
    const size_t fromBlock = static_cast<size_t>(frameCount / kBlockFrames);
    appendBlocks(samples, frames);
    updateBigBlocks(fromBlock);
}

void PeakTable::appendBlocks(const uint8_t* samples, size_t frames) {
    const size_t frameBytes = size_t{channelCount} * sampleBytes;
    Peak p[2];
    // With 300 frames held, `into` is 44 and up to 212 new frames go into the last block. A
    // remainder also means that `small` ends with that block's peaks, so `last` points at real
    // entries.
    if (const auto into = static_cast<uint32_t>(frameCount % kBlockFrames); into != 0) {
        // The partial last block first, up to its end.
        const size_t n = std::min<size_t>(frames, kBlockFrames - into);
        peaksOf(samples, n, channelCount, sampleBytes, p);
        Peak* last = small.data() + small.size() - channelCount;
        for (uint32_t c = 0; c < channelCount; ++c) {
            last[c] = merged(last[c], p[c]);
        }
        samples += n * frameBytes;
        frames -= n;
        frameCount += n;
    }
    while (frames > 0) {
        const size_t n = std::min<size_t>(frames, kBlockFrames);
        peaksOf(samples, n, channelCount, sampleBytes, p);
        // Only the final block pushed can be shorter than kBlockFrames, and the next append fills
        // it up first. The insert may reallocate, so pointers into `small` do not survive it.
        small.insert(small.end(), p, p + channelCount);
        samples += n * frameBytes;
        frames -= n;
        frameCount += n;
    }
}

// Starts at the big block holding `fromBlock`, as the blocks before it did not change: block 300
// lies in big block 300 / 256 = 1. The last big block may cover fewer than 256 blocks.
void PeakTable::updateBigBlocks(size_t fromBlock) {
    const size_t blockCount = blocks();
    const size_t bigCount = blocksFor(blockCount, kBlocksPerBigBlock);
    big.resize(bigCount * channelCount);
    // Each big block touched is folded again from its blocks.
    for (size_t b = fromBlock / kBlocksPerBigBlock; b < bigCount; ++b) {
        const size_t first = b * kBlocksPerBigBlock;
        const size_t end = std::min(blockCount, first + kBlocksPerBigBlock);
        for (uint32_t c = 0; c < channelCount; ++c) {
            Peak p{kHighest, kLowest};
            for (size_t i = first; i < end; ++i) {
                p = merged(p, small[i * channelCount + c]);
            }
            big[b * channelCount + c] = p;
        }
    }
}

PeakTable::Peak PeakTable::range(uint32_t channel, uint64_t first, uint64_t count) const {
    const size_t blockCount = blocks();
    if (count == 0 || channel >= channelCount || first >= frameCount || blockCount == 0) {
        return {};
    }
    size_t b = static_cast<size_t>(first / kBlockFrames);
    // One past the last block touched, cut to the blocks there are. Frames 300 to 799 touch blocks
    // 1 to 3, so `b` is 1 and `end` is 4.
    const size_t end =
        std::min<size_t>(static_cast<size_t>((first + count - 1) / kBlockFrames) + 1, blockCount);
    Peak p{kHighest, kLowest};
    const auto blocksFrom = [&](size_t from, size_t to) {
        // The stride is a compile-time constant in each branch; in stereo the channel number picks
        // the starting peak of the interleaved pairs.
        const Peak f = channelCount == 2
                           ? foldBlocks<2>(small.data() + 2 * from + channel, to - from)
                           : foldBlocks<1>(small.data() + from, to - from);
        p = merged(p, f);
    };
    // The blocks up to a big block's start, the whole big blocks, and the blocks after them.
    const size_t aligned = (b + kBlocksPerBigBlock - 1) / kBlocksPerBigBlock * kBlocksPerBigBlock;
    // No whole big block fits: for blocks 10 to 299, `aligned` is 256 and 256 + 256 passes 300.
    // `aligned` may even lie beyond `end`, so folding up to it would take in blocks outside the
    // range.
    if (aligned + kBlocksPerBigBlock > end) {
        blocksFrom(b, end);
        return p;
    }
    blocksFrom(b, aligned);
    for (b = aligned; b + kBlocksPerBigBlock <= end; b += kBlocksPerBigBlock) {
        p = merged(p, big[(b / kBlocksPerBigBlock) * channelCount + channel]);
    }
    // Takes the rest, including a partial last big block; when nothing is left the fold is
    // neutral.
    blocksFrom(b, end);
    return p;
}

bool PeakTable::assign(uint64_t frames, std::vector<Peak> blockPeaks,
                       std::vector<Peak> bigBlockPeaks) {
    // Only the counts are checked, against the channels set by the constructor, and a refusal
    // leaves the table as it was. Rounding frames straight to big blocks agrees with
    // updateBigBlocks, which rounds blocks: 65537 frames are 257 blocks and 2 big blocks either
    // way.
    if (channelCount == 0 || blockPeaks.size() != blocksFor(frames, kBlockFrames) * channelCount ||
        bigBlockPeaks.size() != blocksFor(frames, kBigBlockFrames) * channelCount) {
        return false;
    }
    frameCount = frames;
    small = std::move(blockPeaks);
    big = std::move(bigBlockPeaks);
    return true;
}
