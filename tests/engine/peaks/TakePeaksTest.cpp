// The peak worker: peaks come back on the UI thread for takes of every format, the worker
// never reaches into the song (which is edited, and goes, while it works: the sanitizer build
// runs this), a file put anew at a take's path gets new peaks, and the take being recorded
// grows its peaks with each buffer the transport writes.
#include "engine/peaks/TakePeaks.h"

#include "engine/transport/Transport.h"
#include "engine/transport/TransportListener.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/engine/transport/TransportParts.h"
#include "tests/model/TakeFile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Peak = PeakTable::Peak;

// Every frame has the same value, so the lowest and highest of any stretch are that value too, and
// a test can expect {value, value} for whichever range it asks.
std::vector<int16_t> constant(uint32_t frames, int16_t value) {
    return std::vector<int16_t>(frames, value);
}

// Tests build their TakePeaks as a local, so it is gone before the fixture's song, and the song
// before the folder holding its files.
class TakePeaksTest : public ::testing::Test {
protected:
    void SetUp() override { qtevents::ensureApp(); }

    // A new track playing the take file.
    Take& place(const fs::path& file) {
        // Each call adds a track of its own, even for a file already placed. The take belongs to
        // the song, so the reference must not be used once the song is reset or replaced.
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(file);
        return *song->addTrack()->addSegment(std::move(segment))->take();
    }
    bool allBack(const TakePeaks& peaks) {
        // Results are taken in on this thread, so the wait has to run events; merely sleeping
        // would leave the count where it is. The 20 s only bound a failing run.
        return qtevents::runUntil([&peaks] { return peaks.waiting() == 0; }, 20s);
    }

    // Declared first because the song and the cache folder are built from it, and so that it is
    // destroyed last.
    TempDir dir;
    std::unique_ptr<Song> song = std::make_unique<Song>(dir / "demo.zelproj");
    fs::path cacheFolder = dir / "cache";
};

TEST_F(TakePeaksTest, PeaksComeBackOnTheUiThreadForEveryFormat) {
    const fs::path mono = song->audioFolder() / "mono.wav";
    const fs::path stereo8 = song->audioFolder() / "stereo8.wav";
    const fs::path other = song->audioFolder() / "other-rate.wav";
    ASSERT_TRUE(takefile::write16(mono, 44100, constant(3000, 1234)));
    // Three stereo frames of one byte a sample: left 255, 255, 128 and right 0, 0, 128. 8-bit WAV
    // samples are unsigned with silence at 128, so scaled to 16 bits 255 becomes (255 - 128) × 256
    // = 32512 and 0 becomes -32768. The silent last frame puts the 0 into both channels' peaks.
    ASSERT_TRUE(takefile::writeBytes(stereo8, 44100, 2, 1, {255, 0, 255, 0, 128, 128}));
    ASSERT_TRUE(takefile::write16(other, 22050, constant(700, -20)));
    Take& a = place(mono);
    Take& b = place(stereo8);
    Take& c = place(other);

    TakePeaks peaks{PeakCache(cacheFolder)};
    int told = 0;
    peaks.setListener([&told] { ++told; });
    EXPECT_EQ(peaks.peaksFor(a), nullptr);
    EXPECT_EQ(peaks.peaksFor(b), nullptr);
    EXPECT_EQ(peaks.peaksFor(c), nullptr);
    EXPECT_EQ(peaks.peaksFor(a), nullptr) << "asked once";
    // Four asks but three takes: the second ask for the first take found it already waiting. No
    // events have run yet, so the count holds however quick the worker is.
    EXPECT_EQ(peaks.waiting(), 3u);
    ASSERT_TRUE(allBack(peaks));
    EXPECT_EQ(told, 3);

    ASSERT_NE(peaks.peaksFor(a), nullptr);
    EXPECT_EQ(peaks.peaksFor(a)->frames(), 3000u);
    // The arguments are channel, first frame and number of frames; a Peak is the lowest value,
    // then the highest.
    EXPECT_EQ(peaks.peaksFor(a)->range(0, 0, 3000), (Peak{1234, 1234}));
    ASSERT_NE(peaks.peaksFor(b), nullptr);
    EXPECT_EQ(peaks.peaksFor(b)->channels(), 2u);
    EXPECT_EQ(peaks.peaksFor(b)->block(0, 0), (Peak{0, 32512}));
    EXPECT_EQ(peaks.peaksFor(b)->block(1, 0), (Peak{-32768, 0}));
    ASSERT_NE(peaks.peaksFor(c), nullptr);
    EXPECT_EQ(peaks.peaksFor(c)->sampleRate(), 22050u);
    EXPECT_EQ(peaks.waiting(), 0u) << "nothing asked again";
    // Each kept in the cache, beside the day's stamp.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(cacheFolder)) {
        files += entry.path().extension() == ".peaks" ? 1 : 0;
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(TakePeaksTest, TheWorkerNeverReachesIntoTheSongWhichChangesAndGoesMeanwhile) {
    TakePeaks peaks{PeakCache(cacheFolder)};
    std::vector<fs::path> files;
    for (int i = 0; i < 24; ++i) {
        files.push_back(song->audioFolder() / ("take" + std::to_string(i) + ".wav"));
        // Two seconds of audio each, at levels 0, 100 and so on up to 2300, so a table handed to
        // the wrong take would show.
        ASSERT_TRUE(
            takefile::write16(files.back(), 44100, constant(88200, static_cast<int16_t>(i * 100))));
        EXPECT_EQ(peaks.peaksFor(place(files.back())), nullptr);
    }
    // While the worker reads the takes: tracks go, segments are added, and the song goes.
    while (song->tracks().size() > 4) {
        // Removing from the front leaves the tracks of takes 20 to 23; the other takes leave the
        // song with their peaks still asked for.
        song->removeTrack(song->tracks().front().get());
    }
    place(files[0]);
    // No events have run since the first ask, so the results are taken in only after the song and
    // its tracks are gone.
    song.reset();
    ASSERT_TRUE(allBack(peaks));

    // The peaks are those of the files, for the takes of a song opened again.
    song = std::make_unique<Song>(dir / "demo.zelproj");
    for (int i = 0; i < 24; ++i) {
        // These are new Take objects, yet the first ask answers without a wait: tables are found
        // by the file, not by the take that first asked.
        const PeakTable* table = peaks.peaksFor(place(files[static_cast<size_t>(i)]));
        ASSERT_NE(table, nullptr) << i;
        EXPECT_EQ(table->range(0, 0, 88200),
                  (Peak{static_cast<int16_t>(i * 100), static_cast<int16_t>(i * 100)}));
    }
}

TEST_F(TakePeaksTest, AFilePutAnewAtTheTakesPathGetsItsOwnPeaks) {
    const fs::path file = song->audioFolder() / "take.wav";
    ASSERT_TRUE(takefile::write16(file, 44100, constant(1000, 7)));
    TakePeaks peaks{PeakCache(cacheFolder)};
    EXPECT_EQ(peaks.peaksFor(place(file)), nullptr);
    ASSERT_TRUE(allBack(peaks));
    ASSERT_NE(peaks.peaksFor(*song->tracks()[0]->segments()[0]->take()), nullptr);

    // The old file moves away (so its inode stays taken) and another comes to the path.
    fs::rename(file, song->audioFolder() / "old.wav");
    // Same path, rate and length as before, so only the file's own identity and its contents
    // differ. Peaks found by path alone would still show 7.
    ASSERT_TRUE(takefile::write16(file, 44100, constant(1000, -9)));
    song = std::make_unique<Song>(dir / "demo.zelproj");
    Take& again = place(file);
    EXPECT_EQ(peaks.peaksFor(again), nullptr) << "another file: asked anew";
    ASSERT_TRUE(allBack(peaks));
    ASSERT_NE(peaks.peaksFor(again), nullptr);
    EXPECT_EQ(peaks.peaksFor(again)->range(0, 0, 1000), (Peak{-9, -9}));
}

TEST_F(TakePeaksTest, ATakeWithoutAudioHasNone) {
    TakePeaks peaks{PeakCache(cacheFolder)};
    EXPECT_EQ(peaks.peaksFor(place(song->audioFolder() / "missing.wav")), nullptr);
    // A missing file is never queued, so nothing has to be waited for.
    EXPECT_EQ(peaks.waiting(), 0u);
}

// Places a finished take on the first track, as the song window does.
class PlacingListener : public TransportListener {
public:
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks&) override {}
    void onTakeStarted(const fs::path&, const TimeTicks&) override {}
    // The segment gets its file before it joins the track, and the transport is told last, when
    // the track already holds it.
    void onTakeFinished(const fs::path& take, const TimeTicks& position, uint32_t) override {
        auto segment = std::make_unique<Segment>(position);
        segment->setFile(take);
        placed = song->tracks()[0]->addSegment(std::move(segment))->take();
        transport->takePlaced(song->tracks()[0].get());
    }
    void onDiskFull() override {}
    void onDeviceFailed(TransportDevice, const std::string&) override {}

    // Both pointers are set after construction, since the transport needs the listener first. They
    // must be set before a recording finishes.
    Song* song = nullptr;
    Transport* transport = nullptr;
    // Shared ownership keeps the take at hand for the test after the callback returns.
    std::shared_ptr<Take> placed;
};

TEST_F(TakePeaksTest, TheTakeBeingRecordedGrowsItsPeaksWithEachBuffer) {
    using platform::WaveDirection;
    using platform::WaveFormat;
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    song->addTrack();
    Settings settings;
    settings.input = std::make_unique<InputDevice>(driver, 0, WaveFormat::pcm(1, 44100, 16));
    settings.output = std::make_unique<OutputDevice>(driver, 0, WaveFormat::pcm(1, 44100, 16));
    PlacingListener listener;
    TransportParts parts(*song);
    auto transport = std::make_unique<Transport>(*song, parts.journal, parts.converter, parts.peaks,
                                                 std::move(settings), &listener);
    listener.song = song.get();
    listener.transport = transport.get();
    // The transport opens its input first and its output second, so they are the last two streams
    // opened. Look them up only once it is constructed.
    platform::ScriptedWaveStream& input = *driver.stream(driver.openCount() - 2);
    platform::ScriptedWaveStream& output = *driver.stream(driver.openCount() - 1);

    EXPECT_EQ(transport->peaks().growing(), nullptr);
    ASSERT_TRUE(transport->record(song->tracks()[0].get()));
    // The same table grows in place, so this pointer is read again after each buffer, but not
    // after stop().
    const PeakTable* growing = transport->peaks().growing();
    ASSERT_NE(growing, nullptr);
    EXPECT_EQ(growing->frames(), 0u);
    constexpr uint32_t kFrames = Transport::kBufferFrames;
    for (int i = 0; i < 3; ++i) {
        // Buffer i holds the level (i + 1) × 1000, a loud click in its middle frame.
        std::vector<uint8_t> bytes;
        for (uint32_t f = 0; f < kFrames; ++f) {
            const auto v = static_cast<uint16_t>(f == kFrames / 2 ? 30000 : (i + 1) * 1000);
            // 16-bit samples go low byte first: 1000 is 0x03E8, stored as E8 then 03.
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
        ASSERT_TRUE(input.complete(bytes));
        ASSERT_TRUE(output.complete());
        // The buffer's peaks are added when the posted events run, so the frame count is checked
        // only after this.
        qtevents::deliverPosted();
        ASSERT_EQ(growing->frames(), uint64_t{kFrames} * (i + 1)) << "after buffer " << i;
        const auto level = static_cast<int16_t>((i + 1) * 1000);
        EXPECT_EQ(growing->range(0, uint64_t{kFrames} * i, 256), (Peak{level, level}));
        // One frame is asked for, yet the lowest value is the level around the click: a range is
        // answered from whole blocks, not single frames.
        EXPECT_EQ(growing->range(0, uint64_t{kFrames} * i + kFrames / 2, 1), (Peak{level, 30000}));
    }
    transport->stop();
    EXPECT_EQ(transport->peaks().growing(), nullptr);
    ASSERT_TRUE(listener.placed);
    // The placed take shows the grown peaks at once, then those read from its file: the same.
    const PeakTable* shown = transport->peaks().peaksFor(*listener.placed);
    ASSERT_NE(shown, nullptr);
    // A copy, because the table read from the file may replace the one `shown` points to once
    // events run.
    const PeakTable grown = *shown;
    EXPECT_EQ(grown.frames(), 3u * kFrames);
    ASSERT_TRUE(allBack(transport->peaks()));
    ASSERT_NE(transport->peaks().peaksFor(*listener.placed), nullptr);
    EXPECT_EQ(*transport->peaks().peaksFor(*listener.placed), grown);
    // The transport goes while the song, listener and driver it was given still stand, then events
    // left in the queue are run.
    transport.reset();
    qtevents::deliverPosted();
}

} // namespace
