// Takes at another rate than the output's, through the conversion worker: silent and marked
// converting until the copy is back on the UI thread, heard after; a full disk told once; and a
// transport on a stereo output at 48000 Hz that plays a 22050 Hz take through its copy, with
// the click on both channels.
#include "engine/convert/TakeConverter.h"

#include "audio/AudioBuffer.h"
#include "engine/peaks/TakePeaks.h"
#include "engine/transport/Transport.h"
#include "engine/transport/TransportListener.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/Take.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<int16_t> tone(uint32_t frames, uint32_t rate) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    }
    return s;
}

// The loudest sample of a 16-bit buffer, every channel.
int peak(const AudioBuffer& b) {
    int most = 0;
    for (uint32_t i = 0; i < b.sizeInBytes() / 2; ++i) {
        const auto v = static_cast<int16_t>(b.data()[2 * i] | (b.data()[2 * i + 1] << 8));
        most = std::max(most, std::abs(static_cast<int>(v)));
    }
    return most;
}

class TakeConverterTest : public ::testing::Test {
protected:
    void SetUp() override { qtevents::ensureApp(); }

    Take& addTake(uint32_t rate, uint32_t frames) {
        const fs::path path = song.takes().makeTakePath();
        EXPECT_TRUE(takefile::write16(path, rate, tone(frames, rate)));
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(path);
        Segment* added = song.addTrack()->addSegment(std::move(segment));
        return *added->take();
    }

    int peakAt(uint32_t rate) {
        AudioBuffer out(4096, 1, static_cast<int32_t>(rate), 2);
        out.silence();
        SongRenderer(song).render(out, TimeTicks());
        return peak(out);
    }

    TempDir dir;
    Song song{dir / "song.zelproj"};
    std::vector<std::string> failures;
    int changes = 0;
};

TEST_F(TakeConverterTest, ATakeIsSilentWhileConvertingAndHeardOnceItsCopyIsBack) {
    Take& slow = addTake(22050, 22050);
    Take& same = addTake(44100, 100);
    TakeConverter converter([this](const std::string& why) { failures.push_back(why); },
                            ConvertedTakes(dir / "cache"), [this] { ++changes; });
    converter.convertFor(song, 44100);
    EXPECT_TRUE(slow.isConverting());
    EXPECT_FALSE(same.isConverting()) << "a take at the output's rate needs no copy";
    EXPECT_EQ(converter.waiting(), 1u);
    song.tracks()[1]->toggleMuted();
    EXPECT_EQ(peakAt(44100), 0) << "silent until the copy is ready";
    // Asked again while it converts: nothing more is queued.
    converter.convertFor(song, 44100);
    EXPECT_EQ(converter.waiting(), 1u);

    ASSERT_TRUE(qtevents::runUntil([&] { return converter.waiting() == 0; }, 60s));
    EXPECT_FALSE(slow.isConverting());
    EXPECT_EQ(slow.conversionAt(44100), Take::Conversion::Ready);
    EXPECT_EQ(changes, 1);
    EXPECT_GT(peakAt(44100), 7000);
    EXPECT_TRUE(failures.empty());
    // At its own rate the take plays its own file still.
    EXPECT_GT(peakAt(22050), 7000);
}

TEST_F(TakeConverterTest, AFullDiskIsToldOnceAndLeavesTheTakesSilent) {
    Take& a = addTake(22050, 44100);
    Take& b = addTake(11025, 22050);
    ASSERT_TRUE(fs::create_directories(dir / "cache"));
    TakeConverter converter([this](const std::string& why) { failures.push_back(why); },
                            ConvertedTakes(dir / "cache"));
    {
        const FileSizeLimit nearlyFull(10000);
        converter.convertFor(song, 44100);
        ASSERT_TRUE(qtevents::runUntil([&] { return converter.waiting() == 0; }, 60s));
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("File too large"), std::string::npos) << failures[0];
    EXPECT_EQ(a.conversionAt(44100), Take::Conversion::Failed);
    EXPECT_EQ(b.conversionAt(44100), Take::Conversion::Failed);
    EXPECT_EQ(peakAt(44100), 0);
    // Not asked again at that rate; at another rate it is.
    converter.convertFor(song, 44100);
    EXPECT_EQ(converter.waiting(), 0u);
    converter.convertFor(song, 48000);
    EXPECT_EQ(converter.waiting(), 2u);
    ASSERT_TRUE(qtevents::runUntil([&] { return converter.waiting() == 0; }, 60s));
    EXPECT_GT(peakAt(48000), 7000);
    EXPECT_EQ(failures.size(), 1u);
}

// A cache folder that cannot be used: the copies are made in memory and heard, and the
// converter says once why the cache could not hold them; no failure is told.
TEST_F(TakeConverterTest, AnUnusableCacheIsToldOnceAndTheTakesAreHeard) {
    Take& a = addTake(22050, 44100);
    Take& b = addTake(11025, 22050);
    takefile::writeAll(dir / "cache", "a file");
    std::vector<std::string> cacheNotes;
    TakeConverter converter([this](const std::string& why) { failures.push_back(why); },
                            ConvertedTakes(dir / "cache"));
    converter.setCacheListener([&](const std::string& why) { cacheNotes.push_back(why); });
    converter.convertFor(song, 44100);
    ASSERT_TRUE(qtevents::runUntil([&] { return converter.waiting() == 0; }, 60s));
    EXPECT_EQ(a.conversionAt(44100), Take::Conversion::Ready);
    EXPECT_EQ(b.conversionAt(44100), Take::Conversion::Ready);
    EXPECT_GT(peakAt(44100), 7000);
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(cacheNotes.size(), 1u);
    EXPECT_NE(cacheNotes[0].find("Not a directory"), std::string::npos) << cacheNotes[0];
    // Another rate, the same cache: not told again.
    converter.convertFor(song, 48000);
    ASSERT_TRUE(qtevents::runUntil([&] { return converter.waiting() == 0; }, 60s));
    EXPECT_GT(peakAt(48000), 7000);
    EXPECT_EQ(cacheNotes.size(), 1u);
    EXPECT_EQ(takefile::readAll(dir / "cache"), "a file");
}

TEST_F(TakeConverterTest, AConverterThatGoesLeavesNoTakeMarkedConverting) {
    Take& take = addTake(22050, 22050 * 5);
    {
        TakeConverter converter([](const std::string&) {}, ConvertedTakes(dir / "cache"));
        converter.convertFor(song, 44100);
        EXPECT_TRUE(take.isConverting());
    }
    qtevents::deliverPosted();
    EXPECT_FALSE(take.isConverting());
    EXPECT_NE(take.conversionAt(44100), Take::Conversion::Converting);
}

class Quiet : public TransportListener {
public:
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks&) override {}
    void onTakeStarted(const fs::path&, const TimeTicks&) override {}
    void onTakeFinished(const fs::path&, const TimeTicks&, uint32_t) override {}
    void onDiskFull() override {}
    void onDeviceFailed(TransportDevice, const std::string&) override {}
    void onConversionsChanged() override { ++changes; }
    int changes = 0;
};

// A stereo output at 48000 Hz: the song was silent on it before; now a 22050 Hz take on a
// track panned fully left plays on the left only, once converted, and the click sounds on both.
TEST_F(TakeConverterTest, AStereoOutputAt48000PlaysAConvertedTakeByItsPanAndClicksOnBoth) {
    addTake(22050, 22050 * 2);
    song.tracks()[0]->setPan(-128);
    platform::ScriptedWaveDriver driver;
    driver.addDevice(platform::WaveDirection::Input, {u"mic", 0xFFFFF, 1});
    driver.addDevice(platform::WaveDirection::Output, {u"speaker", 0xFFFFF, 2});
    Quiet listener;
    {
        Settings s;
        s.input = std::make_unique<InputDevice>(driver, 0, platform::WaveFormat::pcm(1, 48000, 16));
        s.output =
            std::make_unique<OutputDevice>(driver, 0, platform::WaveFormat::pcm(2, 48000, 16));
        s.playbackMetronome = true;
        RecordingJournal journal(song.path());
        TakePeaks peaks;
        TakeConverter converter([](const std::string&) {}, ConvertedTakes(),
                                [&listener] { listener.onConversionsChanged(); });
        Transport transport(song, journal, converter, peaks, std::move(s), &listener);
        ASSERT_TRUE(qtevents::runUntil([&] { return listener.changes == 1; }, 60s));
        ASSERT_EQ(transport.outputBuffer(0)->channels(), 2);
        transport.locate(TimeTicks::fromMilliseconds(250)); // between clicks at 120 bpm
        transport.play();
        const AudioBuffer& out = *transport.outputBuffer(0);
        int left = 0;
        int right = 0;
        for (uint32_t i = 0; i < out.frames(); ++i) {
            const auto l = static_cast<int16_t>(out.data()[4 * i] | (out.data()[4 * i + 1] << 8));
            const auto r =
                static_cast<int16_t>(out.data()[4 * i + 2] | (out.data()[4 * i + 3] << 8));
            left = std::max(left, std::abs(static_cast<int>(l)));
            right = std::max(right, std::abs(static_cast<int>(r)));
        }
        EXPECT_GT(left, 7000) << "the take, on the left";
        EXPECT_EQ(right, 0) << "no click in the first 250 ms of this buffer, no take on the right";
        // The click of 0.5 s lands in the second buffer, on both channels.
        const AudioBuffer& next = *transport.outputBuffer(1);
        int clickLeft = 0;
        int clickRight = 0;
        for (uint32_t i = 0; i < next.frames(); ++i) {
            clickLeft =
                std::max(clickLeft, std::abs(static_cast<int>(static_cast<int16_t>(
                                        next.data()[4 * i] | (next.data()[4 * i + 1] << 8)))));
            clickRight =
                std::max(clickRight, std::abs(static_cast<int>(static_cast<int16_t>(
                                         next.data()[4 * i + 2] | (next.data()[4 * i + 3] << 8)))));
        }
        EXPECT_GT(clickRight, 30000);
        EXPECT_GT(clickLeft, 30000);
        transport.stop();
        qtevents::deliverPosted();
    }
    qtevents::deliverPosted();
}

} // namespace
