// Looping and punching in on real audio: a song window over PortAudio against a private
// PulseAudio server whose null sink's monitor is the input. A loop recording takes in what the
// looped song sounds like, so its one take repeats with the range's length, sample for sample
// across every wrap; its passes become segments, an earlier one is chosen; a punch-in records
// while the song plays on.
#include "device/DeviceFormatList.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "platform/core/DialogUnits.h"
#include "tests/device/PulseServer.h"
#include "tests/device/RoundTrip.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 44100;

using roundtrip::indexOf;

// A signal in which no stretch repeats: a frame lost or doubled at a wrap shows.
std::vector<int16_t> noise(uint32_t frames) {
    std::vector<int16_t> samples(frames);
    uint32_t state = 12345;
    for (uint32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        samples[i] = static_cast<int16_t>(static_cast<int32_t>(state >> 17) % 16000 - 8000);
    }
    return samples;
}

std::vector<int16_t> samplesOf(const Segment& segment) {
    auto reader = WaveReader::open(segment.path());
    if (!reader) {
        return {};
    }
    std::vector<int16_t> out(reader->frames());
    reader->read(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(out.size() * 2), 0);
    return out;
}

class LoopPulse : public ::testing::Test {
protected:
    void SetUp() override {
        KORVALT_REQUIRE_TOOL("pulseaudio");
        KORVALT_REQUIRE_TOOL("pactl");
        KORVALT_REQUIRE_TOOL("parec");
        std::string error;
        ASSERT_TRUE(server.startLoopback(error)) << error;
        setMessageBoxAnswerer([](const MessageBoxRequest& r) {
            ADD_FAILURE() << "unexpected message: " << r.text.toStdString();
            return MessageBoxAnswer::Ok;
        });
        const DeviceFormatList formats;
        const int in = indexOf(formats.inputs(), u"pulse (mono, 44100Hz, 16 bits)");
        const int out = indexOf(formats.outputs(), u"pulse (mono, 44100Hz, 16 bits)");
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        Settings settings = makeSettings(formats, in, out, 0, false, false);
        Screen::instance();
        setDialogBaseUnits(8, 16);
        window = std::make_unique<SongWindow>(dir / "demo.zelproj", std::move(settings));
        Song& song = window->song();
        played = song.addTrack();
        const auto file = song.audioFolder() / "noise.wav";
        ASSERT_TRUE(takefile::write16(file, kRate, noise(6 * kRate)));
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(file);
        played->addSegment(std::move(segment));
        recorded = song.addTrack();
        window->trackView().selectTrack(recorded);
    }
    void TearDown() override {
        window.reset();
        setMessageBoxAnswerer({});
        server.stop();
    }
    // Runs until the heard position has moved on by `heard` in all (a loop wraps it back).
    bool runUntilPosition(TimeTicks heard, std::chrono::seconds limit) {
        TimeTicks last = window->transport().heardPosition();
        TimeTicks total;
        return qtevents::runUntil(
            [&] {
                const TimeTicks now = window->transport().heardPosition();
                total = total + TimeTicks(now >= last ? (now - last).count() : 0);
                last = now;
                return total >= heard;
            },
            limit);
    }

    PulseServer server;
    TempDir dir;
    std::unique_ptr<SongWindow> window;
    Track* played = nullptr;
    Track* recorded = nullptr;
};

TEST_F(LoopPulse, ALoopRecordingTakesInTheWrapSampleForSampleAndAnEarlierPassCanBeChosen) {
    Song& song = window->song();
    // Half a second, off the beat.
    const uint32_t length = kRate / 2 + 123;
    const TimeTicks a = TimeTicks::fromFrames(10007, kRate);
    song.setLoopRange(a, TimeTicks::fromFrames(10007 + length, kRate));
    window->onCommand(SongCommands::kLoop);
    ASSERT_TRUE(window->transport().isLooping());
    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    ASSERT_TRUE(runUntilPosition(TimeTicks::fromFrames(4 * length + length / 2, kRate), 30s));
    window->onCommand(kActionSoftkey);
    ASSERT_FALSE(window->isPlaying());

    const auto& segments = recorded->segments();
    ASSERT_GE(segments.size(), 4u);
    size_t playing = 0;
    for (const auto& s : segments) {
        playing += s->isAlternative() ? 0 : 1;
        EXPECT_EQ(s->take(), segments[0]->take()) << "one take";
    }
    EXPECT_EQ(playing, 1u);
    // What the monitor gave back repeats with the range's length wherever the song was heard.
    const std::vector<int16_t> heard = samplesOf(*segments[0]);
    ASSERT_GT(heard.size(), 3 * length);
    size_t same = 0;
    size_t compared = 0;
    for (size_t n = length; n + length < heard.size(); ++n) {
        if (heard[n] == 0 && heard[n + length] == 0) {
            continue; // before the stream's first heard frame
        }
        ++compared;
        same += std::abs(heard[n] - heard[n + length]) <= 1 ? 1 : 0;
    }
    std::cout << "loop on the loopback: " << segments.size() << " passes; " << same << " of "
              << compared << " frames equal the frame one range later\n";
    ASSERT_GT(compared, 2u * length);
    EXPECT_GE(same * 1000, compared * 995) << same << " of " << compared;

    // An earlier pass is chosen: it plays, the one that played is kept.
    Segment* second = segments[1].get();
    ASSERT_TRUE(second->isAlternative());
    ASSERT_TRUE(song.history().apply(SegmentEdits::useTake(song, *second, nullptr)));
    EXPECT_FALSE(second->isAlternative());
}

TEST_F(LoopPulse, APunchInRecordsWhileTheSongPlaysOn) {
    window->onCommand(kActionSoftkey);
    ASSERT_TRUE(window->isPlaying());
    ASSERT_TRUE(runUntilPosition(TimeTicks::fromMilliseconds(800), 20s));
    const TimeTicks punch = window->transport().position();
    window->onCommand(SongWindow::kStartRecording); // R: at once, no count-in
    ASSERT_TRUE(window->isRecording());
    ASSERT_TRUE(runUntilPosition(TimeTicks::fromMilliseconds(1000), 20s));
    window->onCommand(SongWindow::kStartRecording); // R again: playing goes on
    ASSERT_FALSE(window->isRecording());
    ASSERT_TRUE(window->isPlaying());
    ASSERT_EQ(recorded->segments().size(), 1u);
    const TimeTicks before = window->transport().position();
    ASSERT_TRUE(runUntilPosition(TimeTicks::fromMilliseconds(400), 20s));
    EXPECT_GT(window->transport().position(), before) << "the song plays on";
    window->onCommand(kActionSoftkey);
    EXPECT_FALSE(window->isPlaying());
    EXPECT_EQ(window->transport().position(), TimeTicks()) << "back where playing started";

    // The take lines up with the song heard while it was recorded: by the streams' timing
    // alone, with no calibration, to a few milliseconds, as every take.
    const Segment& take = *recorded->segments()[0];
    std::cout << "punch-in on the loopback: at " << punch.toMilliseconds() << " ms, placed at "
              << take.position().toMilliseconds() << " ms, " << take.frameCount() << " frames\n";
    EXPECT_LE(std::llabs((take.position() - punch).toMilliseconds()), 400);
    const std::vector<int16_t> heard = samplesOf(take);
    const std::vector<int16_t> song = noise(6 * kRate);
    const int64_t at = take.position().toNearestFrames(kRate) - take.offset();
    size_t same = 0;
    size_t compared = 0;
    for (size_t n = take.offset(); n < heard.size(); ++n) {
        const int64_t f = at + static_cast<int64_t>(n);
        if (f < 0 || f >= static_cast<int64_t>(song.size()) || heard[n] == 0) {
            continue;
        }
        ++compared;
        same += std::abs(heard[n] - song[static_cast<size_t>(f)]) <= 1 ? 1 : 0;
    }
    // Where the take's frames really belong, for the report: the shift that matches most.
    int64_t bestShift = 0;
    size_t bestSame = 0;
    const size_t probe = take.offset() + kRate / 4;
    for (int64_t d = -static_cast<int64_t>(kRate); d <= static_cast<int64_t>(kRate); ++d) {
        size_t hits = 0;
        for (size_t n = probe; n < probe + 200 && n < heard.size(); ++n) {
            const int64_t f = at + static_cast<int64_t>(n) + d;
            hits += f >= 0 && f < static_cast<int64_t>(song.size()) &&
                            std::abs(heard[n] - song[static_cast<size_t>(f)]) <= 1
                        ? 1
                        : 0;
        }
        if (hits > bestSame) {
            bestSame = hits;
            bestShift = d;
        }
    }
    std::cout << "  " << same << " of " << compared
              << " frames equal the song's at their place; the best shift is " << bestShift
              << " frames (" << bestSame << " of 200)\n";
    EXPECT_GT(compared, kRate / 2);
    EXPECT_EQ(bestSame, 200u) << "the take holds the song it was played";
    EXPECT_LE(std::llabs(bestShift), 3 * kRate / 1000);
}

} // namespace
