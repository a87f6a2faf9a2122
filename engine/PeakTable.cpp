/*
 * Keeps the lowest and highest sample of each channel for blocks of kBlockFrames frames, so that
 * the extremes of a long stretch of audio can be found without its samples. A second level does
 * the same for groups of kBlocksPerBigBlock blocks. append grows the first level and then folds
 * the touched part of the second again; range reads from both, and assign installs tables made
 * beforehand. Peaks are interleaved by channel and on a 16-bit scale, also for 8-bit samples.
 */
#include "engine/PeakTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

using Peak = PeakTable::Peak;

// A fold starts with the lowest at kHighest and the highest at kLowest, so that no sample can lose
// against a start value.
constexpr int16_t kLowest = std::numeric_limits<int16_t>::min();
constexpr int16_t kHighest = std::numeric_limits<int16_t>::max();

// The peaks of interleaved samples, one per channel into out[0..C). The loops keep one lowest
// and highest per lane of a vector register's width, for the vectorizer, and fold the lanes
// of each channel at the end; the lanes are a whole number of frames, so lane j holds channel
// j mod C.
template <uint32_t C> void peaks16(const uint8_t* bytes, size_t frames, Peak* out) {
    constexpr size_t kLanes = 16;
    int16_t lo[kLanes];
    int16_t hi[kLanes];
    for (size_t j = 0; j < kLanes; ++j) {
        lo[j] = kHighest;
        hi[j] = kLowest;
    }
    const size_t n = frames * C;
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        int16_t v[kLanes];
        std::memcpy(v, bytes + 2 * i, sizeof v);
        // The samples are little-endian; a big-endian machine has to swap each pair of bytes.
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t j = 0; j < kLanes; ++j) {
                const auto u = static_cast<uint16_t>(v[j]);
                v[j] = static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
            }
        }
        for (size_t j = 0; j < kLanes; ++j) {
            lo[j] = std::min(lo[j], v[j]);
            hi[j] = std::max(hi[j], v[j]);
        }
    }
    // The rest goes on in the same lanes, because i is a multiple of 16 here. With 9 stereo
    // frames, samples 16 and 17 land in lanes 0 and 1, which hold left and right.
    for (; i < n; ++i) {
        const auto v = static_cast<int16_t>(
            static_cast<uint16_t>(bytes[2 * i] | (static_cast<uint16_t>(bytes[2 * i + 1]) << 8)));
        lo[i % kLanes] = std::min(lo[i % kLanes], v);
        hi[i % kLanes] = std::max(hi[i % kLanes], v);
    }
    for (uint32_t c = 0; c < C; ++c) {
        Peak p{kHighest, kLowest};
        // Lanes no sample reached still hold their start values and change nothing.
        for (size_t j = c; j < kLanes; j += C) {
            p.min = std::min(p.min, lo[j]);
            p.max = std::max(p.max, hi[j]);
        }
        out[c] = p;
    }
}

template <uint32_t C> void peaks8(const uint8_t* bytes, size_t frames, Peak* out) {
    constexpr size_t kLanes = 16;
    uint8_t lo[kLanes];
    uint8_t hi[kLanes];
    for (size_t j = 0; j < kLanes; ++j) {
        lo[j] = 255;
        hi[j] = 0;
    }
    const size_t n = frames * C;
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        uint8_t v[kLanes];
        std::memcpy(v, bytes + i, sizeof v);
        for (size_t j = 0; j < kLanes; ++j) {
            lo[j] = std::min(lo[j], v[j]);
            hi[j] = std::max(hi[j], v[j]);
        }
    }
    for (; i < n; ++i) {
        lo[i % kLanes] = std::min(lo[i % kLanes], bytes[i]);
        hi[i % kLanes] = std::max(hi[i % kLanes], bytes[i]);
    }
    for (uint32_t c = 0; c < C; ++c) {
        uint8_t min = 255;
        uint8_t max = 0;
        for (size_t j = c; j < kLanes; j += C) {
            min = std::min(min, lo[j]);
            max = std::max(max, hi[j]);
        }
        // 8-bit samples are unsigned with silence at 128. Moved to the 16-bit scale, 0 becomes
        // -32768, 128 becomes 0 and 255 becomes 32512.
        out[c] = {static_cast<int16_t>((min - 128) * 256), static_cast<int16_t>((max - 128) * 256)};
    }
}

void peaksOf(const uint8_t* bytes, size_t frames, uint32_t channels, uint32_t width, Peak* out) {
    if (width == 2) {
        channels == 2 ? peaks16<2>(bytes, frames, out) : peaks16<1>(bytes, frames, out);
    } else {
        channels == 2 ? peaks8<2>(bytes, frames, out) : peaks8<1>(bytes, frames, out);
    }
}

Peak merged(Peak a, Peak b) {
    return {std::min(a.min, b.min), std::max(a.max, b.max)};
}

// Rounds up, so a partly filled block counts: 5 frames in blocks of 4 need (5 + 3) / 4 = 2.
size_t blocksFor(uint64_t frames, uint32_t blockFrames) {
    return static_cast<size_t>((frames + blockFrames - 1) / blockFrames);
}

} // namespace

PeakTable::PeakTable(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample)
    : rate(sampleRate), channelCount(channels == 2 ? 2 : 1),
      sampleBytes(bytesPerSample == 1 ? 1 : 2) {}

void PeakTable::append(const uint8_t* samples, size_t frames) {
    if (frames == 0 || channelCount == 0) {
        return;
    }
    // Taken before frameCount moves on: the block the next frame falls into, which is the partial
    // last block if there is one.
    const size_t fromBlock = static_cast<size_t>(frameCount / kBlockFrames);
    appendBlocks(samples, frames);
    updateBigBlocks(fromBlock);
}

void PeakTable::appendBlocks(const uint8_t* samples, size_t frames) {
    const size_t frameBytes = size_t{channelCount} * sampleBytes;
    Peak p[2];
    if (const auto into = static_cast<uint32_t>(frameCount % kBlockFrames); into != 0) {
        // The partial last block first, up to its end.
        const size_t n = std::min<size_t>(frames, kBlockFrames - into);
        peaksOf(samples, n, channelCount, sampleBytes, p);
        // The last block's earlier samples are gone, so the new peaks are merged into its stored
        // ones. If it lacks 4 frames and 10 arrive, 4 go here and 6 start new blocks.
        Peak* last = small.data() + small.size() - channelCount;
        for (uint32_t c = 0; c < channelCount; ++c) {
            last[c] = merged(last[c], p[c]);
        }
        samples += n * frameBytes;
        frames -= n;
        frameCount += n;
    }
    small.reserve(small.size() + blocksFor(frames, kBlockFrames) * channelCount);
    while (frames > 0) {
        const size_t n = std::min<size_t>(frames, kBlockFrames);
        peaksOf(samples, n, channelCount, sampleBytes, p);
        small.insert(small.end(), p, p + channelCount);
        samples += n * frameBytes;
        frames -= n;
        frameCount += n;
    }
}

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

// Answers in whole blocks: the result also covers frames of the first and last block that lie
// outside the asked range. An empty range, an unknown channel or a start past the end gives a
// default Peak.
PeakTable::Peak PeakTable::range(uint32_t channel, uint64_t first, uint64_t count) const {
    const size_t blockCount = blocks();
    if (count == 0 || channel >= channelCount || first >= frameCount || blockCount == 0) {
        return {};
    }
    size_t b = static_cast<size_t>(first / kBlockFrames);
    // One past the block of the last frame asked for; a range running beyond the table stops at
    // its last block.
    const size_t end =
        std::min<size_t>(static_cast<size_t>((first + count - 1) / kBlockFrames) + 1, blockCount);
    Peak p{kHighest, kLowest};
    const auto blocksFrom = [&](size_t from, size_t to) {
        const Peak* at = small.data() + from * channelCount + channel;
        for (size_t i = from; i < to; ++i, at += channelCount) {
            p.min = std::min(p.min, at->min);
            p.max = std::max(p.max, at->max);
        }
    };
    // The blocks up to a big block's start, the whole big blocks, and the blocks after them.
    const size_t aligned = (b + kBlocksPerBigBlock - 1) / kBlocksPerBigBlock * kBlocksPerBigBlock;
    // No whole big block fits. `aligned` may even lie beyond `end` here, so reading up to it would
    // leave the range.
    if (aligned + kBlocksPerBigBlock > end) {
        blocksFrom(b, end);
        return p;
    }
    // If a big block had 16 blocks, blocks 5 to 39 would be read as 5 to 15 singly, 16 to 31 as
    // one big block and 32 to 39 singly.
    blocksFrom(b, aligned);
    for (b = aligned; b + kBlocksPerBigBlock <= end; b += kBlocksPerBigBlock) {
        p = merged(p, big[(b / kBlocksPerBigBlock) * channelCount + channel]);
    }
    blocksFrom(b, end);
    return p;
}

bool PeakTable::assign(uint64_t frames, std::vector<Peak> blockPeaks,
                       std::vector<Peak> bigBlockPeaks) {
    // Checked before anything is changed, so a refused assign leaves the table as it was.
    if (channelCount == 0 || blockPeaks.size() != blocksFor(frames, kBlockFrames) * channelCount ||
        bigBlockPeaks.size() != blocksFor(frames, kBigBlockFrames) * channelCount) {
        return false;
    }
    frameCount = frames;
    small = std::move(blockPeaks);
    big = std::move(bigBlockPeaks);
    return true;
}
