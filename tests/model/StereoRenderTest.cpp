// A song into a stereo output: each track's pan places its takes, mono takes by the pan and
// stereo takes by the balance, tracks summed per channel with saturation; and a stereo take
// into a mono output, made mono first. The expected samples are worked out by hand.
#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrames = 64;

// One track's take: every frame holds the same sample (mono) or pair (stereo), around the zero
// level: for 8-bit the stored byte is the value plus 128.
struct TrackCase {
    int8_t pan;
    int32_t left;
    int32_t right; // used by stereo takes only
    uint8_t volume = 255;
    bool stereo = false;
};

// Frame 0 of the output (all frames are alike): left and right, or the one mono sample twice,
// around the zero level.
struct Heard {
    int32_t left;
    int32_t right;
};

class StereoRender : public ::testing::Test {
protected:
    Heard render(const std::vector<TrackCase>& tracks, uint32_t width, int32_t outChannels) {
        Song song(dir / ("song" + std::to_string(++songs) + ".zelproj"));
        for (const TrackCase& t : tracks) {
            const uint32_t channels = t.stereo ? 2 : 1;
            std::vector<uint8_t> bytes;
            for (uint32_t f = 0; f < kFrames; ++f) {
                for (uint32_t c = 0; c < channels; ++c) {
                    const int32_t v = c == 0 ? t.left : t.right;
                    if (width == 1) {
                        bytes.push_back(static_cast<uint8_t>(v + 128));
                    } else {
                        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
                        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
                    }
                }
            }
            const fs::path take = song.takes().makeTakePath();
            EXPECT_TRUE(takefile::writeBytes(take, 44100, channels, width, bytes));
            auto segment = std::make_unique<Segment>(TimeTicks());
            segment->setFile(take);
            EXPECT_TRUE(segment->hasAudio());
            Track* track = song.addTrack();
            track->setPan(t.pan);
            track->setVolume(t.volume);
            track->addSegment(std::move(segment));
        }
        AudioBuffer out(kFrames, outChannels, 44100, static_cast<int32_t>(width));
        out.silence();
        SongRenderer(song).render(out, TimeTicks());
        const auto at = [&](uint32_t i) {
            const uint8_t* p = out.data() + i * width;
            return width == 1 ? p[0] - 128
                              : static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        };
        const Heard first{at(0), outChannels == 2 ? at(1) : at(0)};
        // Every frame is the first one.
        for (uint32_t f = 1; f < kFrames; ++f) {
            EXPECT_EQ(at(f * outChannels), first.left) << "frame " << f;
            EXPECT_EQ(at(f * outChannels + outChannels - 1), first.right) << "frame " << f;
        }
        return first;
    }

    TempDir dir;
    int songs = 0;
};

struct Row {
    const char* what;
    uint32_t width;
    std::vector<TrackCase> tracks;
    Heard stereo; // into a stereo output
    Heard mono;   // into a mono output: pan unheard
};

TEST_F(StereoRender, ThePanRuleOnATableOfPans) {
    const Row rows[] = {
        // One mono track, 16-bit. Left keeps x unless p > 0: x × (127 − p) / 127; right keeps x
        // unless p < 0: x × (128 + p) / 128; truncating toward zero.
        {"16-bit, pan 0", 2, {{0, 1000, 0}}, {1000, 1000}, {1000, 1000}},
        {"16-bit, pan -64", 2, {{-64, 1000, 0}}, {1000, 500}, {1000, 1000}},
        {"16-bit, pan 64", 2, {{64, 1000, 0}}, {496, 1000}, {1000, 1000}},
        {"16-bit, pan -128", 2, {{-128, 1000, 0}}, {1000, 0}, {1000, 1000}},
        {"16-bit, pan 127", 2, {{127, 1000, 0}}, {0, 1000}, {1000, 1000}},
        {"16-bit, negative, pan 64", 2, {{64, -1000, 0}}, {-496, -1000}, {-1000, -1000}},
        {"16-bit, negative, pan -65", 2, {{-65, -1001, 0}}, {-1001, -492}, {-1001, -1001}},
        {"16-bit, full scale, pan 127", 2, {{127, -32768, 0}}, {0, -32768}, {-32768, -32768}},
        // Volume first (−1001 × 200 / 255 = −785), then the pan.
        {"16-bit, volume 200, pan 64", 2, {{64, -1001, 0, 200}}, {-389, -785}, {-785, -785}},
        {"16-bit, volume 200, pan -64", 2, {{-64, -1001, 0, 200}}, {-785, -392}, {-785, -785}},
        // 8-bit: the same on the samples minus 128.
        {"8-bit, pan 0", 1, {{0, 100, 0}}, {100, 100}, {100, 100}},
        {"8-bit, pan -64", 1, {{-64, -100, 0}}, {-100, -50}, {-100, -100}},
        {"8-bit, pan 64", 1, {{64, 100, 0}}, {49, 100}, {100, 100}},
        {"8-bit, pan 64, negative", 1, {{64, -100, 0}}, {-49, -100}, {-100, -100}},
        {"8-bit, pan -128", 1, {{-128, 127, 0}}, {127, 0}, {127, 127}},
        {"8-bit, pan 127", 1, {{127, -128, 0}}, {0, -128}, {-128, -128}},
        // Several tracks, summed per channel with saturation.
        {"16-bit, two tracks apart",
         2,
         {{-128, 1000, 0}, {127, -3000, 0}},
         {1000, -3000},
         {-2000, -2000}},
        {"16-bit, two loud tracks",
         2,
         {{-64, 30000, 0}, {64, 30000, 0}},
         {32767, 32767},
         {32767, 32767}},
        {"16-bit, three tracks",
         2,
         {{0, 20000, 0}, {-128, -30000, 0}, {127, -30000, 0}},
         {-10000, -10000},
         {-32768, -32768}},
        {"8-bit, two tracks", 1, {{64, 60, 0}, {-64, -100, 0}}, {-71, 10}, {-40, -40}},
        {"8-bit, two loud tracks", 1, {{0, -100, 0}, {-64, -100, 0}}, {-128, -128}, {-128, -128}},
        {"8-bit, saturating left only", 1, {{-128, 100, 0}, {-128, 100, 0}}, {127, 0}, {127, 127}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Heard stereo = render(row.tracks, row.width, 2);
        EXPECT_EQ(stereo.left, row.stereo.left);
        EXPECT_EQ(stereo.right, row.stereo.right);
        const Heard mono = render(row.tracks, row.width, 1);
        EXPECT_EQ(mono.left, row.mono.left);
    }
}

TEST_F(StereoRender, AStereoTakeOnStereoAndMonoOutputs) {
    const Row rows[] = {
        // Into stereo: left to left, right to right, pan as balance. Into mono: (l + r) / 2,
        // truncating toward zero, then the volume.
        {"16-bit, pan 0", 2, {{0, 1001, -3001, 255, true}}, {1001, -3001}, {-1000, -1000}},
        {"16-bit, toward zero", 2, {{0, 1001, -2000, 255, true}}, {1001, -2000}, {-499, -499}},
        {"16-bit, pan 64", 2, {{64, 1001, -3001, 255, true}}, {496, -3001}, {-1000, -1000}},
        {"16-bit, pan -64", 2, {{-64, 1001, -3001, 255, true}}, {1001, -1500}, {-1000, -1000}},
        {"16-bit, pan -128", 2, {{-128, 1001, -3001, 255, true}}, {1001, 0}, {-1000, -1000}},
        {"16-bit, pan 127", 2, {{127, 1001, -3001, 255, true}}, {0, -3001}, {-1000, -1000}},
        {"16-bit, volume 100", 2, {{0, 1001, -3001, 100, true}}, {392, -1176}, {-392, -392}},
        {"16-bit, the extremes", 2, {{0, 32767, 32767, 255, true}}, {32767, 32767}, {32767, 32767}},
        {"16-bit, a stereo and a mono track",
         2,
         {{0, 32767, -32768, 255, true}, {0, 1000, 0}},
         {32767, -31768},
         {1000, 1000}}, // (32767 − 32768) / 2 is 0
        {"8-bit, pan 0", 1, {{0, 1, -2, 255, true}}, {1, -2}, {0, 0}},
        {"8-bit, pan 64", 1, {{64, 127, -128, 255, true}}, {63, -128}, {0, 0}},
        {"8-bit, the low extreme", 1, {{0, -128, -128, 255, true}}, {-128, -128}, {-128, -128}},
        {"8-bit, toward zero", 1, {{-64, -3, -2, 255, true}}, {-3, -1}, {-2, -2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Heard stereo = render(row.tracks, row.width, 2);
        EXPECT_EQ(stereo.left, row.stereo.left);
        EXPECT_EQ(stereo.right, row.stereo.right);
        const Heard mono = render(row.tracks, row.width, 1);
        EXPECT_EQ(mono.left, row.mono.left);
    }
}

} // namespace
