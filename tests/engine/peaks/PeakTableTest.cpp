// The peaks of known takes, read from their files: silence, full-scale squares in 16 and 8
// bits, stereo, a take shorter than a block and one of odd length; peaks grown a buffer at a
// time equal those of the whole take; ranges of frames read the right blocks.
#include "engine/peaks/PeakTable.h"
#include "engine/peaks/PeakCache.h"

#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Peak = PeakTable::Peak;

struct Expected {
    uint32_t channel;
    size_t block;
    Peak peak;
};

struct KnownTake {
    std::string name;
    uint32_t channels;
    uint32_t width;
    std::vector<uint8_t> bytes; // the samples as the file holds them
    uint64_t frames;
    size_t blocks;
    std::vector<Expected> blockPeaks;
    Peak bigBlock0; // of channel 0
};

void PrintTo(const KnownTake& take, std::ostream* out) {
    *out << take.name;
}

std::vector<uint8_t> le16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (const int16_t s : samples) {
        const auto u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<int16_t> square16(uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = (i / 256) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    }
    return s;
}

std::vector<uint8_t> square8(uint32_t frames) {
    std::vector<uint8_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = (i / 256) % 2 == 0 ? 255 : 0;
    }
    return s;
}

// Left: a ramp 0, 1, 2, …; right: −7 throughout.
std::vector<int16_t> rampAndConstant(uint32_t frames) {
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(i));
        s.push_back(-7);
    }
    return s;
}

// A saw from −1000 up to 999, every 2000 frames.
std::vector<int16_t> saw(uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(static_cast<int>(i % 2000) - 1000);
    }
    return s;
}

std::vector<KnownTake> knownTakes() {
    return {
        {"silence",
         1,
         2,
         le16(std::vector<int16_t>(1000, 0)),
         1000,
         4,
         {{0, 0, {0, 0}}, {0, 3, {0, 0}}},
         {0, 0}},
        {"full-scale square, 16-bit",
         1,
         2,
         le16(square16(1024)),
         1024,
         4,
         {{0, 0, {32767, 32767}}, {0, 1, {-32768, -32768}}, {0, 2, {32767, 32767}}},
         {-32768, 32767}},
        {"full-scale square, 8-bit",
         1,
         1,
         square8(512),
         512,
         2,
         {{0, 0, {32512, 32512}}, {0, 1, {-32768, -32768}}},
         {-32768, 32512}},
        {"silence, 8-bit", 1, 1, std::vector<uint8_t>(300, 128), 300, 2, {{0, 1, {0, 0}}}, {0, 0}},
        {"stereo",
         2,
         2,
         le16(rampAndConstant(600)),
         600,
         3,
         {{0, 0, {0, 255}},
          {0, 1, {256, 511}},
          {0, 2, {512, 599}},
          {1, 0, {-7, -7}},
          {1, 2, {-7, -7}}},
         {0, 599}},
        {"shorter than a block",
         1,
         2,
         le16(std::vector<int16_t>(100, 1000)),
         100,
         1,
         {{0, 0, {1000, 1000}}},
         {1000, 1000}},
        // 273 whole blocks and one of 113 frames (69,888 to 70,000), which wraps the saw.
        {"odd length",
         1,
         2,
         le16(saw(70001)),
         70001,
         274,
         {{0, 0, {-1000, -745}}, {0, 273, {-1000, 999}}, {0, 272, {632, 887}}},
         {-1000, 999}},
    };
}

class PeakTableTest : public ::testing::TestWithParam<KnownTake> {
protected:
    TempDir dir;
};

TEST_P(PeakTableTest, PeaksOfTheTakeFile) {
    const KnownTake& known = GetParam();
    const fs::path take = dir / "take.wav";
    ASSERT_TRUE(takefile::writeBytes(take, 22050, known.channels, known.width, known.bytes));
    const PeakCache::Result result = PeakCache::build(take);
    ASSERT_TRUE(result.ok()) << result.error.message();
    const PeakTable& peaks = result.peaks;
    EXPECT_EQ(peaks.frames(), known.frames);
    EXPECT_EQ(peaks.channels(), known.channels);
    EXPECT_EQ(peaks.sampleRate(), 22050u);
    ASSERT_EQ(peaks.blocks(), known.blocks);
    for (const Expected& e : known.blockPeaks) {
        EXPECT_EQ(peaks.block(e.channel, e.block), e.peak)
            << "channel " << e.channel << " block " << e.block;
    }
    ASSERT_EQ(peaks.bigBlocks(), (known.frames + 65535) / 65536);
    EXPECT_EQ(peaks.bigBlock(0, 0), known.bigBlock0);
    EXPECT_EQ(peaks.range(0, 0, known.frames), known.bigBlock0) << "every block of channel 0";

    // Grown in buffers of every odd size, as a take being recorded grows: the same peaks.
    PeakTable grown(22050, known.channels, known.width);
    const size_t frameBytes = size_t{known.channels} * known.width;
    const size_t sizes[] = {1, 255, 2, 8192, 37, 256, 100000};
    size_t at = 0;
    for (size_t i = 0; at < known.frames; ++i) {
        const size_t n = std::min<size_t>(sizes[i % std::size(sizes)], known.frames - at);
        grown.append(known.bytes.data() + at * frameBytes, n);
        at += n;
    }
    EXPECT_EQ(grown, peaks);
}

INSTANTIATE_TEST_SUITE_P(KnownTakes, PeakTableTest, ::testing::ValuesIn(knownTakes()),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(PeakRange, EveryBlockThatTheFramesTouchCountsWhole) {
    // Blocks of 256 frames whose peaks are the block's number: block k holds k only.
    std::vector<int16_t> samples(256 * 600);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i / 256);
    }
    const std::vector<uint8_t> bytes = le16(samples);
    PeakTable peaks(44100, 1, 2);
    peaks.append(bytes.data(), samples.size());
    struct Case {
        uint64_t first, count;
        Peak expected;
    };
    const Case cases[] = {
        {0, 1, {0, 0}},
        {255, 2, {0, 1}}, // the last frame of block 0 and the first of block 1
        {256 * 10 + 5, 256, {10, 11}},
        {0, 256 * 256, {0, 255}},           // exactly the first big block
        {256 * 200, 256 * 300, {200, 499}}, // across a big block's edge
        {256 * 599, 10000, {599, 599}},     // past the end: what there is
        {256 * 600, 10, {0, 0}},            // wholly past the end
        {17, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peaks.range(0, c.first, c.count), c.expected)
            << "frames " << c.first << " + " << c.count;
    }
}

} // namespace
