// Loop playback over the scripted wave driver: the song frame after the range's last frame is
// the range's first, inside one buffer and sample for sample, for ranges longer and shorter
// than a buffer, off the beat, at 22050 and 44100 Hz into a stereo output; the click across the
// wrap; the position following the loop; stop going back to where playing started.
#include "engine/transport/Transport.h"

#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "engine/transport/TransportListener.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/Track.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/engine/transport/TransportParts.h"
#include "tests/model/TakeFile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::WaveDirection;
using platform::WaveFormat;

constexpr uint32_t kFrames = Transport::kBufferFrames;
constexpr uint32_t kFrameBytes = 4; // stereo 16-bit

class Heard : public TransportListener {
public:
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks& position) override { positions.push_back(position); }
    void onTakeStarted(const std::filesystem::path&, const TimeTicks&) override {}
    void onTakeFinished(const std::filesystem::path&, const TimeTicks&, uint32_t) override {}
    void onDiskFull() override {}
    void onDeviceFailed(TransportDevice, const std::string&) override {}
    void onLoopingChanged(bool on) override { loopingTold.push_back(on); }

    std::vector<TimeTicks> positions;
    std::vector<bool> loopingTold;
};

class LoopPlayback : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 2});
        driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
        song = std::make_unique<Song>(dir / "demo.zelproj");
    }
    void TearDown() override {
        transport.reset();
        qtevents::deliverPosted();
        EXPECT_EQ(driver.preparedHeaders(), 0);
    }

    uint32_t rate() const { return GetParam(); }

    void make(int64_t latencyMs = 0, bool click = false) {
        Settings s;
        s.input = std::make_unique<InputDevice>(driver, 0, WaveFormat::pcm(2, rate(), 16));
        s.output = std::make_unique<OutputDevice>(driver, 0, WaveFormat::pcm(2, rate(), 16));
        s.latency = TimeTicks::fromMilliseconds(latencyMs);
        s.playbackMetronome = click;
        parts = std::make_unique<TransportParts>(*song);
        transport = std::make_unique<Transport>(*song, parts->journal, parts->converter,
                                                parts->peaks, std::move(s), &heard);
    }

    // A stereo take from song frame 0 whose every frame differs from the frames near it, left
    // and right apart, so that a frame lost or doubled at a wrap shows.
    void addTake(uint32_t frames) {
        std::vector<int16_t> samples(2 * frames);
        for (uint32_t i = 0; i < frames; ++i) {
            samples[2 * i] = static_cast<int16_t>(i % 30011);
            samples[2 * i + 1] = static_cast<int16_t>(-static_cast<int32_t>(i % 29989) - 1);
        }
        const auto file = song->audioFolder() / "take.wav";
        ASSERT_TRUE(takefile::writeStereo16(file, rate(), samples));
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(file);
        song->addTrack()->addSegment(std::move(segment));
    }

    // The song as a plain run from 0 renders it: frame f of the result is song frame f.
    std::vector<uint8_t> plainSong(uint32_t frames) {
        AudioBuffer b(frames, 2, static_cast<int32_t>(rate()), 2);
        b.silence();
        SongRenderer(*song).render(b, TimeTicks());
        return std::vector<uint8_t>(b.data(), b.data() + b.sizeInBytes());
    }

    // What the output was fed, buffer after buffer, for `count` buffers.
    std::vector<uint8_t> played(int count) {
        std::vector<uint8_t> out;
        const auto append = [&](int i) {
            const AudioBuffer& b = *transport->outputBuffer(i);
            out.insert(out.end(), b.data(), b.data() + b.sizeInBytes());
        };
        append(0);
        append(1);
        for (int k = 1; k + 2 <= count; ++k) {
            EXPECT_TRUE(output().complete());
            qtevents::deliverPosted();
            append((k - 1) % 2);
        }
        return out;
    }

    platform::ScriptedWaveStream& output() { return *driver.stream(driver.openCount() - 1); }

    platform::ScriptedWaveDriver driver;
    TempDir dir;
    std::unique_ptr<Song> song;
    Heard heard;
    std::unique_ptr<TransportParts> parts;
    std::unique_ptr<Transport> transport;
};

// Song frames a run from `from` plays within [a, b): each frame's successor, b wrapping to a.
std::vector<int64_t> loopFrames(int64_t from, int64_t a, int64_t b, size_t count) {
    std::vector<int64_t> frames;
    int64_t f = from;
    for (size_t i = 0; i < count; ++i) {
        frames.push_back(f);
        f = f + 1 >= b ? a : f + 1;
    }
    return frames;
}

TEST_P(LoopPlayback, TheFrameAfterTheRangesLastIsItsFirstSampleForSample) {
    struct Case {
        const char* what;
        int64_t startTicks; // of the range, off the beat
        int64_t lengthFrames;
        int64_t playFromTicks;
        int64_t latencyMs;
    };
    const Case cases[] = {
        {"longer than a buffer, from its start", 123457, 20011, 123457, 0},
        {"shorter than a buffer", 50003, 3001, 60000, 0},
        {"shorter, from before its start", 50003, 3001, 20000, 0},
        {"a few frames", 77777, 7, 77777, 0},
        {"longer, with the song rendered ahead", 123457, 20011, 150000, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        song = std::make_unique<Song>(dir / "demo.zelproj");
        addTake(200000);
        const int64_t a = TimeTicks(c.startTicks).toNearestFrames(rate());
        const TimeTicks end =
            TimeTicks::fromFrames(static_cast<uint64_t>(a + c.lengthFrames), rate());
        song->setLoopRange(TimeTicks(c.startTicks), end);
        const int64_t b = song->loopEnd().toNearestFrames(rate());
        make(c.latencyMs);
        transport->setLooping(true);
        transport->locate(TimeTicks(c.playFromTicks));
        transport->play();
        const int count = 6;
        const std::vector<uint8_t> out = played(count);
        const std::vector<uint8_t> plain = plainSong(static_cast<uint32_t>(b + 16));
        // Playing starts at the position inside the range, else at the range's start.
        const TimeTicks p = TimeTicks(c.playFromTicks);
        const TimeTicks start =
            p >= song->loopStart() && p < song->loopEnd() ? p : song->loopStart();
        EXPECT_EQ(transport->runStart(), start);
        const int64_t from =
            (start + TimeTicks::fromMilliseconds(c.latencyMs)).toNearestFrames(rate());
        const std::vector<int64_t> frames =
            loopFrames(from >= b ? a + (from - a) % (b - a) : from, a, b, count * kFrames);
        size_t wrong = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (std::memcmp(out.data() + i * kFrameBytes,
                            plain.data() + static_cast<size_t>(frames[i]) * kFrameBytes,
                            kFrameBytes) != 0 &&
                ++wrong < 4) {
                ADD_FAILURE() << "output frame " << i << " is not song frame " << frames[i];
            }
        }
        EXPECT_EQ(wrong, 0u);
        transport.reset();
        qtevents::deliverPosted();
    }
}

TEST_P(LoopPlayback, ThePositionFollowsTheLoopAndStopReturnsToWherePlayingStarted) {
    addTake(100000);
    const TimeTicks a = TimeTicks(31234);
    song->setLoopRange(a, a + TimeTicks::fromFrames(kFrames + 1000, rate()));
    make();
    transport->setLooping(true);
    EXPECT_EQ(heard.loopingTold, std::vector<bool>{true});
    // Outside the range: playing starts at the range's start.
    transport->locate(TimeTicks(500000));
    transport->play();
    EXPECT_EQ(transport->position(), a);
    const int64_t first = a.toNearestFrames(rate());
    const int64_t length = song->loopEnd().toNearestFrames(rate()) - first;
    for (uint64_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(output().complete());
        qtevents::deliverPosted();
        const int64_t frame = first + static_cast<int64_t>(n * kFrames) % length;
        EXPECT_EQ(transport->position(),
                  TimeTicks::fromFrames(static_cast<uint64_t>(frame), rate()));
        EXPECT_GE(transport->position(), song->loopStart());
        EXPECT_LT(transport->position(), song->loopEnd());
    }
    transport->stop();
    EXPECT_EQ(transport->position(), a);

    // Turned off while playing: the song goes on from where it is, not from the first pass.
    transport->play();
    ASSERT_TRUE(output().complete());
    qtevents::deliverPosted();
    const TimeTicks at = transport->position();
    transport->setLooping(false);
    ASSERT_TRUE(output().complete());
    qtevents::deliverPosted();
    EXPECT_EQ(transport->position(), at + TimeTicks::fromFrames(kFrames, rate()));
    transport->stop();
}

TEST_P(LoopPlayback, WithoutALoopRangeItPlaysOnAsBefore) {
    addTake(100000);
    make();
    transport->setLooping(true); // no range: nothing loops
    transport->play();
    const std::vector<uint8_t> out = played(4);
    const std::vector<uint8_t> plain = plainSong(4 * kFrames);
    EXPECT_EQ(out, plain);
}

// The click of one beat grid: a click starts at `start` frames into the output; the reference
// is one whole click rendered alone.
std::vector<uint8_t> wholeClick(uint32_t rate, bool accented) {
    Metronome m;
    m.clear();
    // At beat 0 of a measure for an accent, at beat 1 otherwise (120 per minute: 0.5 s).
    m.startAt(accented ? TimeTicks() : TimeTicks(48000), 120, 4, 4);
    AudioBuffer b(2000, 2, static_cast<int32_t>(rate), 2);
    m.render(b);
    return std::vector<uint8_t>(b.data(), b.data() + b.sizeInBytes());
}

TEST_P(LoopPlayback, TheClickGoesOnWholeAcrossTheWrapOnTheSongsBeatGrid) {
    // 120 per minute: a beat each 0.5 s. The range ends 10 ms after the click at 1.5 s, which
    // goes on after the wrap, and starts off the beat at 0.3 s; its next click is at 0.5 s.
    const TimeTicks a = TimeTicks::fromMilliseconds(300);
    const TimeTicks b = TimeTicks::fromMilliseconds(1510);
    song->setLoopRange(a, b);
    make(0, /*click=*/true);
    transport->setLooping(true);
    transport->locate(a);
    transport->play();
    const int64_t first = a.toNearestFrames(rate());
    const int64_t length = b.toNearestFrames(rate()) - first;
    const int passes = 3;
    const int count = static_cast<int>((passes * length) / kFrames + 2);
    const std::vector<uint8_t> out = played(count);

    // Each pass is what a metronome started at the range's start gives, but for the rest of
    // the click carried over the wrap.
    Metronome reference;
    reference.clear();
    reference.startAt(a, 120, 4, 4);
    AudioBuffer pass(static_cast<uint32_t>(length), 2, static_cast<int32_t>(rate()), 2);
    reference.render(pass);
    const auto beat = static_cast<int64_t>(rate()) / 2;
    const int64_t firstClick = TimeTicks::fromMilliseconds(500).toNearestFrames(rate()) - first;
    const int64_t lastClick = TimeTicks::fromMilliseconds(1500).toNearestFrames(rate()) - first;
    ASSERT_EQ(firstClick + 2 * beat, lastClick);
    const std::vector<uint8_t> click = wholeClick(rate(), false); // 1.5 s is beat 3 of 4
    const size_t clickBytes = click.size() / 2000 * 1200;         // past every click's end
    for (int p = 0; p < passes; ++p) {
        SCOPED_TRACE(p);
        const size_t at = static_cast<size_t>(p * length) * kFrameBytes;
        // From the pass's first click to its last, as the reference pass.
        EXPECT_EQ(0, std::memcmp(out.data() + at + static_cast<size_t>(firstClick) * kFrameBytes,
                                 pass.data() + static_cast<size_t>(firstClick) * kFrameBytes,
                                 static_cast<size_t>(lastClick - firstClick) * kFrameBytes));
        // The click at 1.5 s, whole across the wrap into the next pass.
        const size_t clickAt = at + static_cast<size_t>(lastClick) * kFrameBytes;
        EXPECT_EQ(0, std::memcmp(out.data() + clickAt, click.data(), clickBytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LoopPlayback, testing::Values(22050u, 44100u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param) + "Hz";
                         });

} // namespace
