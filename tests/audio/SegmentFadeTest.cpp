// The fade rule on runs of samples, against values worked out by hand: s × i / N into a
// fade-in, s × j / M out of a fade-out, truncating toward zero, the fade-in first.
#include "audio/SegmentFade.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Low byte first. The unsigned cast keeps the bit pattern, so −2 is 0xFFFE and gives the bytes FE,
// FF.
std::vector<uint8_t> bytes16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (const int16_t s : samples) {
        const auto u = static_cast<uint16_t>(s);
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// The reverse of bytes16. Testing i + 1 handles an empty vector and ignores an odd byte at the
// end.
std::vector<int16_t> samples16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    }
    return out;
}

TEST(SegmentFadeTest, SixteenBitFramesFollowTheTable) {
    const struct {
        const char* what;
        // Segment length, fade-in length and fade-out length, all in frames. The fade-out counts
        // down to 0 at the last frame: with {6, 0, 4}, frame 2 gets 3/4 and frame 5 gets 0/4.
        SegmentFade fade;
        uint64_t first;           // the segment frame the run starts at
        std::vector<int16_t> in;  // mono samples of the run
        std::vector<int16_t> out; // as faded
    } cases[] = {
        {"a short fade-in",
         {10, 4, 0},
         0,
         {1000, 1000, 1000, 1000, 1000, 1000},
         {0, 250, 500, 750, 1000, 1000}},
        {"negative samples truncate toward zero",
         {10, 3, 0},
         0,
         {-1000, -1000, -1000, -1000},
         {0, -333, -666, -1000}},
        {"a fade-out ends on zero at the last frame",
         {6, 0, 4},
         0,
         {1000, 1000, 1000, 1000, 1000, 1000},
         {1000, 1000, 750, 500, 250, 0}},
        {"a run inside the fade-out",
         {100, 0, 8},
         95,
         {-32768, 32767, 800, 800, 800},
         {-16384, 12287, 200, 100, 0}},
        {"both fades on every frame, fade-in first", {3, 3, 3}, 0, {900, 900, 900}, {0, 100, 0}},
        {"overlapping fades on part of the frames",
         {5, 4, 2},
         0,
         {-999, -999, -999, -999, -999},
         {0, -249, -499, -374, 0}},
        {"a long fade on full scale",
         {100000, 65536, 0},
         32768,
         {32767, -32768, 16384},
         {16383, -16384, 8192}},
        {"past the last frame a fade-out is silence", {4, 0, 2}, 3, {500, 500, 500}, {0, 0, 0}},
        {"past the last frame without a fade-out plays on", {4, 2, 0}, 3, {500, 500}, {500, 500}},
        {"no fades change nothing", {10, 0, 0}, 0, {-5, 7, 32767}, {-5, 7, 32767}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> run = bytes16(c.in);
        // The fade works in place, and the last argument counts frames, which equals samples here
        // because the run is mono. Where fades overlap each step truncates: −999 × 3/4 is −749,
        // then × 1/2 is −374.
        c.fade.apply(run.data(), 1, 2, c.first, c.in.size());
        EXPECT_EQ(samples16(run), c.out);
    }
}

TEST(SegmentFadeTest, EightBitFadesTheDistanceFromTheZeroLevel) {
    // The fades meet without overlapping: frames 0 to 2 fade in and frames 3 to 5 fade out.
    const SegmentFade fade{6, 3, 3};
    std::vector<uint8_t> run = {228, 228, 28, 28, 255, 0};
    fade.apply(run.data(), 1, 1, 0, run.size());
    // v = s − 128: 100 × 0/3, 100 × 1/3, −100 × 2/3, then out of the fade-out −100 × 2/3,
    // 127 × 1/3, −128 × 0/3
    EXPECT_EQ(run, (std::vector<uint8_t>{128, 161, 62, 62, 170, 128}));
}

TEST(SegmentFadeTest, StereoFramesFadeBothChannelsAlike) {
    const SegmentFade fade{8, 4, 0};
    std::vector<uint8_t> run = bytes16({400, -400, 400, -400, 400, -400});
    // The run starts at segment frame 1, so its three frames get 1/4, 2/4 and 3/4: 400 becomes
    // 100, 200 and 300. The count is 3 frames, although the run holds six samples.
    fade.apply(run.data(), 2, 2, 1, 3);
    EXPECT_EQ(samples16(run), (std::vector<int16_t>{100, -100, 200, -200, 300, -300}));
    std::vector<uint8_t> eight = {228, 28, 228, 28};
    // Frames 2 and 3 get 2/4 and 3/4 of the distance from 128: 228 is +100, giving 50 and 75,
    // stored as 178 and 203.
    fade.apply(eight.data(), 2, 1, 2, 2);
    EXPECT_EQ(eight, (std::vector<uint8_t>{178, 78, 203, 53}));
}

TEST(SegmentFadeTest, RunsSplitWhereTheFadesBeginAndEnd) {
    const struct {
        SegmentFade fade;
        // The range is half-open: end is the first frame after it.
        uint64_t first, end;
        bool touches;
        uint64_t runEnd;
    } cases[] = {
        {{100, 10, 10}, 0, 100, true, 10},   // the fade-in, then the plain middle
        {{100, 10, 10}, 10, 100, true, 90},  // the middle up to the fade-out
        {{100, 10, 10}, 20, 50, false, 50},  // all plain
        {{100, 10, 10}, 90, 120, true, 120}, // the fade-out and past the end
        {{100, 60, 60}, 0, 100, true, 100},  // overlapping fades: all faded
        {{100, 0, 0}, 0, 200, false, 200},   // none
        {{100, 5, 0}, 3, 200, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.end);
        // touches takes a start and a count, but runEnd takes a start and an end. The first
        // answers for the whole range: 10..100 is true because of the fade-out, though its first
        // stretch up to 90 is plain.
        EXPECT_EQ(c.fade.touches(c.first, c.end - c.first), c.touches);
        // The stretch ends where the kind of fading changes, but never beyond end. With fades of
        // 60 in 100 frames the fade-out begins at 40, before the fade-in is over, so no plain part
        // splits the range.
        EXPECT_EQ(c.fade.runEnd(c.first, c.end), c.runEnd);
    }
}

} // namespace
