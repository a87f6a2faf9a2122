// The peaks of a take: for each channel the lowest and highest sample of every block of
// kBlockFrames frames, and the same over every kBigBlockFrames frames for zoomed-out views.
// Samples count as 16-bit: an 8-bit sample s is (s − 128) × 256. The last block of each level
// may be partial; appending more frames widens it. A plain value: made on a worker from the take
// file, or grown buffer by buffer while the take is recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PeakTable {
public:
    static constexpr uint32_t kBlockFrames = 256;
    static constexpr uint32_t kBigBlockFrames = 65536;
    static constexpr uint32_t kBlocksPerBigBlock = kBigBlockFrames / kBlockFrames;

    struct Peak {
        int16_t min = 0;
        int16_t max = 0;
        bool operator==(const Peak&) const = default;
    };

    PeakTable() = default;
    // No frames yet, for samples of the format: 1 or 2 channels, 1 or 2 bytes per sample.
    PeakTable(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);

    // Adds `frames` whole frames of interleaved little-endian samples (unsigned for 8-bit).
    void append(const uint8_t* samples, size_t frames);

    uint32_t sampleRate() const { return rate; }
    uint32_t channels() const { return channelCount; }
    uint32_t bytesPerSample() const { return sampleBytes; }
    uint64_t frames() const { return frameCount; }

    // Block i of the channel: frames [i × 256, (i + 1) × 256).
    Peak block(uint32_t channel, size_t i) const { return small[i * channelCount + channel]; }
    Peak bigBlock(uint32_t channel, size_t i) const { return big[i * channelCount + channel]; }
    size_t blocks() const { return small.size() / (channelCount == 0 ? 1 : channelCount); }
    size_t bigBlocks() const { return big.size() / (channelCount == 0 ? 1 : channelCount); }

    // The lowest and highest peak of the blocks that frames [first, first + count) of the
    // channel touch: every block that overlaps counts whole. Zero for no frames.
    Peak range(uint32_t channel, uint64_t first, uint64_t count) const;

    // Both levels, block by block with the channels interleaved: what a peak file holds.
    const std::vector<Peak>& blockPeaks() const { return small; }
    const std::vector<Peak>& bigBlockPeaks() const { return big; }
    // A table of the given levels; false when they do not fit the frames and channels.
    bool assign(uint64_t frames, std::vector<Peak> blockPeaks, std::vector<Peak> bigBlockPeaks);

    bool operator==(const PeakTable&) const = default;

private:
    // Adds the frames to the partial last block or new blocks from block `first` on.
    void appendBlocks(const uint8_t* samples, size_t frames);
    void updateBigBlocks(size_t fromBlock);

    uint32_t rate = 0;
    uint32_t channelCount = 0;
    uint32_t sampleBytes = 0;
    uint64_t frameCount = 0;
    std::vector<Peak> small;
    std::vector<Peak> big;
};
