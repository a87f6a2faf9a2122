// The transport over the scripted wave driver: what the output is fed while playing, what a take
// holds after recording, stop, locate, and what a device failure, a glitch and a full disk do
// to a recording. Done events are delivered with QCoreApplication::sendPostedEvents.
#include "engine/transport/Transport.h"

#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "engine/transport/TransportListener.h"
#include "model/RecordingJournal.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/Track.h"
#include "model/WaveReader.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/engine/transport/TransportParts.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::WaveDirection;
using platform::WaveFormat;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t kFrames = Transport::kBufferFrames;
constexpr uint32_t kBytes = 2 * kFrames; // one buffer, mono 16-bit

TimeTicks buffers(uint64_t n) {
    return TimeTicks::fromFrames(n * kFrames, 44100);
}

std::vector<uint8_t> bytesOf(const AudioBuffer& b) {
    return std::vector<uint8_t>(b.data(), b.data() + b.sizeInBytes());
}

// A block of captured bytes that differs from every other block.
std::vector<uint8_t> block(int i, size_t size = kBytes) {
    std::vector<uint8_t> b(size);
    for (size_t j = 0; j < b.size(); ++j) {
        b[j] = static_cast<uint8_t>(i * 31 + j * 7 + 1);
    }
    return b;
}

// What the transport told, in order: "state recording", "position 8192f" (in frames at
// 44100 Hz where that is exact, else in ticks), "take started zel0001.wav at 0",
// "take finished ...", "disk full", "input failed: gone". Like the song window, it puts each
// finished take onto `target` and tells the transport so.
class Listener : public TransportListener {
public:
    void onStateChanged(TransportState state) override {
        const char* names[] = {"stopped", "playing", "recording"};
        log.push_back(std::string("state ") + names[static_cast<int>(state)]);
    }
    void onPositionMoved(const TimeTicks& position) override {
        positions.push_back(position);
        log.push_back("position");
        if (stopOnMove && transport->isPlaying()) {
            transport->stop();
        }
    }
    void onTakeStarted(const std::filesystem::path& take, const TimeTicks& position) override {
        log.push_back("take started " + take.filename().string() + " at " +
                      std::to_string(position.count()));
    }
    void onTakeFinished(const std::filesystem::path& take, const TimeTicks& position,
                        uint32_t firstFrame) override {
        log.push_back("take finished " + take.filename().string() + " at " +
                      std::to_string(position.count()) +
                      (firstFrame > 0 ? " from frame " + std::to_string(firstFrame) : ""));
        skipped = firstFrame;
        if (target != nullptr) {
            auto segment = std::make_unique<Segment>(position);
            segment->setFile(take);
            target->addSegment(std::move(segment));
            transport->takePlaced(target);
        }
    }
    void onDiskFull() override { log.push_back("disk full"); }
    void onDeviceFailed(TransportDevice device, const std::string& message) override {
        log.push_back(std::string(device == TransportDevice::Input ? "input" : "output") +
                      " failed: " + message);
    }

    // The log without the position lines.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            if (line != "position") {
                out.push_back(line);
            }
        }
        return out;
    }

    Transport* transport = nullptr;
    Track* target = nullptr;
    uint32_t skipped = 0;    // the last take's first frame
    bool stopOnMove = false; // stops the transport when the position moves
    std::vector<std::string> log;
    std::vector<TimeTicks> positions;
};

class TransportTest : public testing::Test {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
        driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
        song = std::make_unique<Song>(dir / "demo.zelproj");
    }
    void TearDown() override {
        transport.reset();
        qtevents::deliverPosted();
        EXPECT_EQ(driver.preparedHeaders(), 0);
    }

    void make(int64_t latencyMs = 0, bool playbackClick = false, bool recordingClick = false,
              int32_t countIn = 0, int32_t clickVolume = 100,
              WaveFormat inputFormat = WaveFormat::pcm(1, 44100, 16)) {
        Settings s;
        s.countInMeasures = countIn;
        s.clickVolume = clickVolume;
        s.input = std::make_unique<InputDevice>(driver, 0, inputFormat);
        s.output = std::make_unique<OutputDevice>(driver, 0, WaveFormat::pcm(1, 44100, 16));
        s.latency = TimeTicks::fromMilliseconds(latencyMs);
        s.playbackMetronome = playbackClick;
        s.recordingMetronome = recordingClick;
        s.latencyResidual = residual;
        // The new transport opens its devices before the old one goes, with its own parts.
        auto nextParts = std::make_unique<TransportParts>(*song);
        transport = std::make_unique<Transport>(*song, nextParts->journal, nextParts->converter,
                                                nextParts->peaks, std::move(s), &listener);
        parts = std::move(nextParts);
        listener.transport = transport.get();
    }

    // The newest transport's streams: it opens the input first, then the output.
    platform::ScriptedWaveStream& input() { return *driver.stream(driver.openCount() - 2); }
    platform::ScriptedWaveStream& output() { return *driver.stream(driver.openCount() - 1); }
    void completeOutput() {
        ASSERT_TRUE(output().complete());
        qtevents::deliverPosted();
    }
    // The take file of the newest recording, as its journal names it.
    std::filesystem::path newestTake() const {
        return song->audioFolder() / RecordingJournal(song->path()).read().back().takeName;
    }
    void completeInput(const std::vector<uint8_t>& captured) {
        ASSERT_TRUE(input().complete(captured));
        qtevents::deliverPosted();
    }

    // A ramp take on a new track: sample i is i % 30000, so a position off by one sample shows.
    void addRampTrack(TimeTicks at, uint32_t frames) {
        std::vector<int16_t> samples(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            samples[i] = static_cast<int16_t>(i % 30000);
        }
        const auto file = song->audioFolder() / "ramp.wav";
        ASSERT_TRUE(takefile::write16(file, 44100, samples));
        auto segment = std::make_unique<Segment>(at);
        segment->setFile(file);
        song->addTrack()->addSegment(std::move(segment));
    }

    // What an output buffer should hold for the song position, with the click if given.
    std::vector<uint8_t> mixAt(TimeTicks songPosition, Metronome* click = nullptr) {
        AudioBuffer b(kFrames, 1, 44100, 2);
        if (click != nullptr) {
            click->render(b);
        } else {
            b.silence();
        }
        SongRenderer(*song).render(b, songPosition);
        return bytesOf(b);
    }

    // The take's samples, after its 44-byte header.
    std::string takeAudio(const std::filesystem::path& take) {
        const std::string file = takefile::readAll(take);
        return file.size() >= 44 ? file.substr(44) : std::string();
    }

    static std::string text(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }

    platform::ScriptedWaveDriver driver;
    TempDir dir;
    std::unique_ptr<Song> song;
    Listener listener;
    std::unique_ptr<TransportParts> parts;
    std::unique_ptr<Transport> transport;
    int32_t residual = 0; // the next make's calibrated residual
};

TEST_F(TransportTest, PlayFeedsTheMixFromThePositionPlusTheLatencyAndTheClickFromThePosition) {
    addRampTrack(TimeTicks(0), 5 * 44100);
    make(100, /*playbackClick=*/true);
    const TimeTicks p = TimeTicks::fromMilliseconds(2000);
    const TimeTicks l = TimeTicks::fromMilliseconds(100);
    transport->locate(p);
    transport->play();
    EXPECT_EQ(transport->state(), TransportState::Playing);
    EXPECT_THAT(listener.events(), ElementsAre("state playing"));

    Metronome click;
    click.clear();
    click.startAt(p, 120, 4, 4);
    const auto first = mixAt(p + l, &click);
    const auto second = mixAt(p + l + buffers(1), &click);
    EXPECT_EQ(bytesOf(*transport->outputBuffer(0)), first);
    EXPECT_EQ(bytesOf(*transport->outputBuffer(1)), second);
    EXPECT_EQ(output().heldCount(), 2u);

    // Each returned buffer moves the position on by exactly its frames and is refilled with
    // the song after the other one.
    for (uint64_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        completeOutput();
        EXPECT_EQ(transport->position(), p + buffers(n));
        EXPECT_EQ(listener.positions.back(), p + buffers(n));
        EXPECT_EQ(bytesOf(*transport->outputBuffer(static_cast<int>((n - 1) % 2))),
                  mixAt(p + l + buffers(n + 1), &click));
    }
    EXPECT_FALSE(transport->settings().input->isRunning()) << "playing records nothing";
}

TEST_F(TransportTest, StopEndsPlayingAndReturnsToWherePlayingStarted) {
    make();
    const TimeTicks start = TimeTicks::fromMilliseconds(500);
    transport->locate(start);
    transport->play();
    completeOutput();
    transport->locate(TimeTicks::fromMilliseconds(9000)); // a tap while playing
    completeOutput();
    listener.log.clear();
    transport->stop();
    EXPECT_EQ(transport->state(), TransportState::Stopped);
    EXPECT_EQ(transport->position(), start);
    EXPECT_EQ(transport->runStart(), start);
    EXPECT_FALSE(transport->settings().output->isRunning());
    EXPECT_THAT(listener.log, ElementsAre("position", "state stopped"));
    EXPECT_EQ(listener.positions.back(), start);

    listener.log.clear();
    transport->stop();
    EXPECT_THAT(listener.log, IsEmpty()) << "stopped already: nothing to tell";
    qtevents::deliverPosted();
    EXPECT_EQ(transport->position(), start) << "buffers returned by the stop move nothing";

    // Played again from there, and stopped: back there again.
    transport->play();
    completeOutput();
    transport->stop();
    EXPECT_EQ(transport->position(), start);
}

TEST_F(TransportTest, ALocateWhilePlayingCountsOnFromThereWithTheNextBuffer) {
    addRampTrack(TimeTicks(0), 30 * 44100);
    make(50);
    const TimeTicks l = TimeTicks::fromMilliseconds(50);
    transport->play();
    completeOutput();
    ASSERT_EQ(transport->position(), buffers(1));

    const TimeTicks q = TimeTicks::fromMilliseconds(10000);
    transport->locate(q);
    EXPECT_EQ(transport->position(), q);
    EXPECT_EQ(listener.positions.back(), q);
    // The buffer in flight still holds the song from before; the next one returned moves the
    // position from q, and the one refilled then follows the one still in flight.
    completeOutput();
    EXPECT_EQ(transport->position(), q + buffers(1));
    EXPECT_EQ(bytesOf(*transport->outputBuffer(1)), mixAt(q + l + buffers(2)));
    completeOutput();
    EXPECT_EQ(transport->position(), q + buffers(2));
    EXPECT_EQ(bytesOf(*transport->outputBuffer(0)), mixAt(q + l + buffers(3)));
}

TEST_F(TransportTest, ALocateWhileStoppedIsWherePlayingStarts) {
    make();
    const TimeTicks q = TimeTicks::fromMilliseconds(1500);
    transport->locate(q);
    EXPECT_EQ(transport->state(), TransportState::Stopped);
    EXPECT_THAT(listener.positions, ElementsAre(q));
    transport->play();
    completeOutput();
    EXPECT_EQ(transport->position(), q + buffers(1));
}

TEST_F(TransportTest, ARecordingHoldsExactlyTheCapturedBytesJournaledBeforeTheFirstBuffer) {
    Track* first = song->addTrack();
    Track* second = song->addTrack();
    make();
    const TimeTicks p = TimeTicks::fromMilliseconds(4000);
    transport->locate(p);
    ASSERT_TRUE(transport->record(first));
    EXPECT_EQ(transport->state(), TransportState::Recording);
    EXPECT_TRUE(transport->settings().input->isRunning());
    EXPECT_TRUE(transport->settings().output->isRunning());

    // On disk before any buffer, for the track it was started on.
    const RecordingJournal journal(song->path());
    ASSERT_EQ(journal.read().size(), 1u);
    const RecordingJournal::Entry started = journal.read()[0];
    EXPECT_EQ(started.trackIndex, 0);
    EXPECT_EQ(started.position, p);
    const std::filesystem::path take = song->audioFolder() / started.takeName;
    EXPECT_THAT(listener.events(),
                ElementsAre("take started " + started.takeName + " at " + std::to_string(p.count()),
                            "state recording"));

    std::string captured;
    for (int i = 0; i < 3; ++i) {
        completeInput(block(i));
        completeOutput();
        captured += text(block(i));
    }
    EXPECT_EQ(transport->position(), p + buffers(3));

    listener.target = second; // the track selected when the recording stops
    listener.log.clear();
    transport->stop();
    EXPECT_THAT(listener.events(), ElementsAre("take finished " + started.takeName + " at " +
                                                   std::to_string(p.count()),
                                               "state stopped"));
    EXPECT_EQ(transport->position(), p) << "back where the recording started";
    EXPECT_FALSE(transport->settings().input->isRunning());
    EXPECT_EQ(takeAudio(take), captured);
    ASSERT_EQ(second->segments().size(), 1u);
    EXPECT_EQ(second->segments()[0]->position(), p);
    EXPECT_EQ(second->segments()[0]->length(), buffers(3));
    // Until a save, the journal names the track the take went onto.
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read()[0].trackIndex, 1);

    transport->songSaved();
    EXPECT_TRUE(journal.read().empty());
}

// A stereo input records a stereo take: the same 44-byte header with two channels, and the
// captured frames as they came.
TEST_F(TransportTest, AStereoInputRecordsAStereoTakeInTheInputsFormat) {
    const struct {
        WaveFormat format;
    } cases[] = {{WaveFormat::pcm(2, 44100, 16)},
                 {WaveFormat::pcm(2, 48000, 16)},
                 {WaveFormat::pcm(2, 22050, 8)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.samplesPerSec);
        Track* track = song->addTrack();
        make(0, false, false, 0, 100, c.format);
        ASSERT_TRUE(transport->record(track));
        const std::filesystem::path take = newestTake();
        std::string captured;
        const size_t bytes = size_t{kFrames} * c.format.blockAlign;
        for (int i = 0; i < 2; ++i) {
            completeInput(block(i, bytes));
            completeOutput();
            captured += text(block(i, bytes));
        }
        transport->stop();
        const std::string file = takefile::readAll(take);
        ASSERT_EQ(file.size(), 44 + captured.size());
        auto le16 = [&](size_t at) { return uint8_t(file[at]) | uint8_t(file[at + 1]) << 8; };
        auto le32 = [&](size_t at) { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; };
        EXPECT_EQ(file.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(4), 36 + captured.size());
        EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le16(20), 1) << "PCM";
        EXPECT_EQ(le16(22), 2) << "channels";
        EXPECT_EQ(le32(24), c.format.samplesPerSec);
        EXPECT_EQ(le32(28), c.format.avgBytesPerSec);
        EXPECT_EQ(le16(32), c.format.blockAlign);
        EXPECT_EQ(le16(34), c.format.bitsPerSample);
        EXPECT_EQ(file.substr(36, 4), "data");
        EXPECT_EQ(le32(40), captured.size());
        EXPECT_EQ(file.substr(44), captured);
        transport->songSaved();
    }
}

// Stop ends the input with a buffer half filled, and maybe one filled whose done event has not
// arrived yet: the take keeps both, in order, in whole frames. Nothing recorded is lost.
TEST_F(TransportTest, StopKeepsWhatTheInputCapturedIntoItsLastBuffers) {
    struct Case {
        const char* what;
        bool filledNotDelivered;
        size_t partBytes;
    };
    const Case cases[] = {
        {"nothing in the last buffer", false, 0},
        {"part of the last buffer", false, 1000},
        {"part of a frame more", false, 1001},
        {"a filled buffer not yet handed back, then part of the next", true, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        Track* track = song->addTrack();
        listener.target = track;
        ASSERT_TRUE(transport->record(track));
        const std::filesystem::path take = newestTake();
        std::string expected;
        for (int i = 0; i < 2; ++i) {
            completeInput(block(i));
            expected += text(block(i));
        }
        if (c.filledNotDelivered) {
            ASSERT_TRUE(input().complete(block(2))); // its done event is still on its way
            expected += text(block(2));
        }
        const std::vector<uint8_t> part = block(3, c.partBytes);
        ASSERT_TRUE(input().capturePart(part));
        expected += text(part).substr(0, c.partBytes / 2 * 2);
        transport->stop();
        qtevents::deliverPosted();
        EXPECT_EQ(takeAudio(take), expected);
        ASSERT_EQ(track->segments().size(), 1u);
        EXPECT_EQ(track->segments()[0]->frameCount(), expected.size() / 2);
        transport.reset();
        qtevents::deliverPosted();
    }
}

TEST_F(TransportTest, RecordingWithTheRecordingClickAndPlayingWithThePlaybackOne) {
    make(0, /*playbackClick=*/false, /*recordingClick=*/true);
    Metronome click;
    click.clear();
    click.startAt(TimeTicks(0), 120, 4, 4);
    ASSERT_TRUE(transport->record(song->addTrack()));
    EXPECT_EQ(bytesOf(*transport->outputBuffer(0)), mixAt(TimeTicks(0), &click));
    transport->stop();
    transport->play();
    EXPECT_EQ(bytesOf(*transport->outputBuffer(0)), mixAt(TimeTicks(0)));
}

// What the output plays, block after block: the two primed at the start, then each refilled
// one as the output returns the other.
class OutputStream {
public:
    explicit OutputStream(const Transport& t) : transport(t) {
        append(*transport.outputBuffer(0));
        append(*transport.outputBuffer(1));
    }
    // After the output returned block n - 2: block n is in the buffer it came back in.
    void refilled() { append(*transport.outputBuffer(static_cast<int>(blocks % 2))); }
    const std::vector<uint8_t>& bytes() const { return stream; }

private:
    void append(const AudioBuffer& b) {
        stream.insert(stream.end(), b.data(), b.data() + b.sizeInBytes());
        ++blocks;
    }
    const Transport& transport;
    std::vector<uint8_t> stream;
    uint64_t blocks = 0;
};

// A click stream of `frames` frames from a metronome started at the position.
std::vector<uint8_t> clickStream(TimeTicks at, uint64_t frames, int32_t volume = 100) {
    Metronome m;
    m.clear();
    m.volume = volume;
    m.startAt(at, 120, 4, 4);
    std::vector<uint8_t> out;
    AudioBuffer b(kFrames, 1, 44100, 2);
    while (out.size() < 2 * frames) {
        m.render(b);
        out.insert(out.end(), b.data(), b.data() + b.sizeInBytes());
    }
    out.resize(2 * frames);
    return out;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, uint64_t fromFrame, uint64_t frames) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(2 * fromFrame),
                                bytes.begin() +
                                    static_cast<std::ptrdiff_t>(2 * (fromFrame + frames)));
}

// One measure at 120 beats per minute in 4/4: four beats of 22050 frames. The output plays
// the click alone, the song silent, and the input's frames are dropped; the song, the take
// and the moving position start at the record position when the count-in ends. The take lines
// up with the song heard: with streams that tell no timing, at the position plus the latency.
TEST_F(TransportTest, ACountInClicksAloneAndTheTakeStartsAtTheRecordPosition) {
    constexpr uint64_t kCountIn = 4 * 22050;
    addRampTrack(TimeTicks(0), 20 * 44100);
    Track* track = song->addTrack();
    listener.target = track;
    make(50, /*playbackClick=*/false, /*recordingClick=*/false, /*countIn=*/1);
    const TimeTicks p = TimeTicks::fromMilliseconds(3000);
    const TimeTicks l = TimeTicks::fromMilliseconds(50);
    transport->locate(p);
    ASSERT_TRUE(transport->record(track));
    EXPECT_TRUE(transport->isCountingIn());
    OutputStream played(*transport);
    const std::filesystem::path take =
        song->audioFolder() / RecordingJournal(song->path()).read().at(0).takeName;

    std::string kept;
    const int blocks = 14;
    for (int i = 0; i < blocks; ++i) {
        SCOPED_TRACE(i);
        const uint64_t capturedBefore = uint64_t{static_cast<uint32_t>(i)} * kFrames;
        completeInput(block(i));
        if (capturedBefore + kFrames <= kCountIn) {
            EXPECT_EQ(takefile::readAll(take).size(), 44u) << "nothing written in the count-in";
        } else {
            const uint64_t from = capturedBefore < kCountIn ? kCountIn - capturedBefore : 0;
            kept += text(block(i)).substr(2 * from);
        }
        completeOutput();
        played.refilled();
        const uint64_t returned = (uint64_t{static_cast<uint32_t>(i)} + 1) * kFrames;
        EXPECT_EQ(transport->position(),
                  returned < kCountIn ? p : p + TimeTicks::fromFrames(returned - kCountIn, 44100));
        EXPECT_EQ(listener.positions.back(), transport->position());
    }
    EXPECT_FALSE(transport->isCountingIn());

    // The count-in: the click from a metronome started at the position, nothing else.
    const std::vector<uint8_t>& out = played.bytes();
    EXPECT_EQ(slice(out, 0, kCountIn), clickStream(p, kCountIn));
    // Then the song from the position (plus the latency), with no click: it is off.
    AudioBuffer song1(kFrames, 1, 44100, 2);
    song1.silence();
    SongRenderer(*song).render(song1, p + l);
    EXPECT_EQ(slice(out, kCountIn, kFrames), bytesOf(song1));

    transport->stop();
    EXPECT_EQ(transport->position(), p);
    EXPECT_EQ(takeAudio(take), kept);
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(track->segments()[0]->position(), p + l);
    EXPECT_EQ(track->segments()[0]->length(),
              TimeTicks::fromFrames(blocks * kFrames - kCountIn, 44100));
}

// With the recording click on, the click after the count-in goes on as from the position; two
// measures count in twice as long. A count-in is clicked also with both switches off, and at
// the click volume.
TEST_F(TransportTest, TheClickAfterACountInIsTheClickFromTheRecordPosition) {
    struct Case {
        int32_t measures;
        bool recordingClick;
        int32_t volume;
    };
    const Case cases[] = {{1, true, 100}, {2, true, 100}, {2, false, 40}, {1, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.measures << " measures, click "
                                        << (c.recordingClick ? "on" : "off") << ", " << c.volume);
        const uint64_t countIn = uint64_t{static_cast<uint32_t>(c.measures)} * 4 * 22050;
        make(0, false, c.recordingClick, c.measures, c.volume);
        const TimeTicks p = TimeTicks::fromMilliseconds(1250); // between beats
        transport->locate(p);
        ASSERT_TRUE(transport->record(song->addTrack()));
        OutputStream played(*transport);
        const int blocks = static_cast<int>(countIn / kFrames) + 4;
        for (int i = 0; i < blocks; ++i) {
            completeOutput();
            played.refilled();
        }
        const uint64_t after = uint64_t{static_cast<uint32_t>(blocks)} * kFrames - countIn;
        const std::vector<uint8_t> clicks = clickStream(p, countIn + after, c.volume);
        EXPECT_EQ(slice(played.bytes(), 0, countIn), slice(clicks, 0, countIn));
        const std::vector<uint8_t> expectedAfter =
            c.recordingClick ? clickStream(p, after, c.volume) : std::vector<uint8_t>(2 * after, 0);
        EXPECT_EQ(slice(played.bytes(), countIn, after), expectedAfter);
        transport->stop();
        transport.reset();
        qtevents::deliverPosted();
    }
}

TEST_F(TransportTest, StoppedInTheCountInNothingIsKeptAndThePositionStays) {
    Track* track = song->addTrack();
    listener.target = track;
    make(0, false, false, /*countIn=*/2);
    const TimeTicks p = TimeTicks::fromMilliseconds(6000);
    transport->locate(p);
    ASSERT_TRUE(transport->record(track));
    const std::string takeName = RecordingJournal(song->path()).read().at(0).takeName;
    completeInput(block(1));
    completeOutput();
    transport->locate(TimeTicks::fromMilliseconds(100)); // a tap in the count-in
    EXPECT_EQ(transport->position(), p);
    EXPECT_EQ(listener.positions.back(), p);
    listener.log.clear();
    transport->stop();
    EXPECT_THAT(listener.events(), ElementsAre("state stopped")) << "no take to place";
    EXPECT_EQ(transport->position(), p);
    EXPECT_TRUE(track->segments().empty());
    EXPECT_FALSE(std::filesystem::exists(song->audioFolder() / takeName));
    EXPECT_FALSE(std::filesystem::exists(RecordingJournal::pathFor(song->path())));
}

TEST_F(TransportTest, NoRecordingStartsWithoutATakeFile) {
    make();
    std::filesystem::remove_all(song->audioFolder());
    takefile::writeAll(dir / "demo.Audio", "x"); // a file where the folder belongs
    EXPECT_FALSE(transport->record(song->addTrack()));
    EXPECT_EQ(transport->state(), TransportState::Stopped);
    EXPECT_FALSE(transport->settings().input->isRunning());
    EXPECT_FALSE(transport->settings().output->isRunning());
    EXPECT_THAT(listener.log, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(RecordingJournal::pathFor(song->path())));
}

// The input fails while recording, with part of a buffer captured: the take keeps every
// buffer before it and that part (whole frames), and nothing of what the two buffers held
// from before.
TEST_F(TransportTest, AnInputFailureMidRecordKeepsTheFramesAndAppendsNothingStale) {
    struct Case {
        size_t capturedBeforeFailure; // bytes
        size_t kept;
    };
    const Case cases[] = {{0, 0}, {1000, 1000}, {1001, 1000}, {kBytes - 2, kBytes - 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capturedBeforeFailure);
        make();
        Track* track = song->addTrack();
        listener.target = track;
        ASSERT_TRUE(transport->record(track));
        const std::filesystem::path take = newestTake();
        completeInput(block(1));
        completeInput(block(2)); // both buffers are back in the driver, holding these
        listener.log.clear();
        const std::vector<uint8_t> partial = block(3, c.capturedBeforeFailure);
        input().fail("Unanticipated host error", partial);
        qtevents::deliverPosted();

        EXPECT_EQ(transport->state(), TransportState::Stopped);
        EXPECT_FALSE(transport->settings().input->isRunning());
        EXPECT_FALSE(transport->settings().output->isRunning());
        const std::vector<std::string> events = listener.events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].rfind("take finished", 0), 0u) << events[0];
        EXPECT_EQ(events[1], "state stopped");
        EXPECT_EQ(events[2], "input failed: Unanticipated host error");
        EXPECT_EQ(takeAudio(take),
                  text(block(1)) + text(block(2)) + text(partial).substr(0, c.kept));
        ASSERT_EQ(track->segments().size(), 1u);
        EXPECT_EQ(track->segments()[0]->length(),
                  TimeTicks::fromFrames(2 * kFrames + c.kept / 2, 44100));
        transport.reset();
        qtevents::deliverPosted();
    }
}

TEST_F(TransportTest, AnOutputFailureStopsPlayingOrRecordingAndKeepsTheTake) {
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "playing");
        make();
        Track* track = song->addTrack();
        listener.target = track;
        if (recording) {
            ASSERT_TRUE(transport->record(track));
            completeInput(block(1));
        } else {
            transport->play();
        }
        completeOutput();
        listener.log.clear();
        output().fail("Device unavailable");
        qtevents::deliverPosted();
        EXPECT_EQ(transport->state(), TransportState::Stopped);
        EXPECT_EQ(transport->position().count(), 0);
        EXPECT_FALSE(transport->settings().input->isRunning());
        EXPECT_EQ(listener.events().back(), "output failed: Device unavailable");
        if (recording) {
            ASSERT_EQ(track->segments().size(), 1u);
            EXPECT_EQ(takeAudio(track->segments()[0]->path()), text(block(1)));
        } else {
            EXPECT_TRUE(track->segments().empty());
        }
        // The devices are tried again on the next start.
        transport->play();
        completeOutput();
        EXPECT_EQ(transport->state(), TransportState::Playing);
        transport.reset();
        qtevents::deliverPosted();
    }
}

TEST_F(TransportTest, OverflowsAndUnderflowsAreCountedAndRecordingGoesOn) {
    make();
    Track* track = song->addTrack();
    listener.target = track;
    ASSERT_TRUE(transport->record(track));
    input().glitch();
    output().glitch();
    output().glitch();
    completeInput(block(1));
    completeOutput();
    completeInput(block(2));
    EXPECT_EQ(transport->state(), TransportState::Recording);
    EXPECT_EQ(transport->settings().input->glitchCount(), 1u);
    EXPECT_EQ(transport->settings().output->glitchCount(), 2u);
    transport->stop();
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(takeAudio(track->segments()[0]->path()), text(block(1)) + text(block(2)));
}

TEST_F(TransportTest, AFullDiskStopsTheRecordingFirstAndThenSaysSo) {
    make();
    Track* track = song->addTrack();
    listener.target = track;
    ASSERT_TRUE(transport->record(track));
    listener.log.clear();
    {
        FileSizeLimit limit(44 + kBytes + 1000); // one buffer and 500 frames fit
        completeInput(block(1));
        EXPECT_EQ(transport->state(), TransportState::Recording);
        completeInput(block(2));
    }
    const std::vector<std::string> events = listener.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("take finished", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "state stopped");
    EXPECT_EQ(events[2], "disk full");
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(track->segments()[0]->length(), TimeTicks::fromFrames(kFrames + 500, 44100));
}

TEST_F(TransportTest, DestroyedWhileRecordingTheTakeStaysACompleteJournaledFile) {
    make();
    ASSERT_TRUE(transport->record(song->addTrack()));
    completeInput(block(1));
    const RecordingJournal journal(song->path());
    const std::filesystem::path take = song->audioFolder() / journal.read().at(0).takeName;
    listener.log.clear();
    transport.reset();
    EXPECT_THAT(listener.log, IsEmpty()) << "a transport going away tells no one";
    EXPECT_EQ(driver.stream(0), nullptr);
    EXPECT_EQ(driver.stream(1), nullptr);
    auto reader = WaveReader::open(take);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->frames(), kFrames);
    EXPECT_EQ(journal.read().size(), 1u) << "left for the next opening to recover";
    EXPECT_EQ(song->tracks()[0]->segments().size(), 0u);
}

// Captured bytes of one mono 16-bit buffer, every sample `value`.
std::vector<uint8_t> level(int16_t value) {
    std::vector<uint8_t> b(kBytes);
    for (size_t i = 0; i < b.size(); i += 2) {
        b[i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
        b[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
    return b;
}

TEST_F(TransportTest, TheInputsLevelIsMeasuredFromWhatItCapturesWhileRecording) {
    make();
    ASSERT_TRUE(transport->record(song->addTrack()));
    EXPECT_EQ(transport->inputLevel().reading().channels, 0) << "nothing captured yet";
    completeInput(level(-20000));
    EXPECT_EQ(transport->inputLevel().reading().level[0], 20000);
    EXPECT_FALSE(transport->inputLevel().clipped());
    completeInput(level(300));
    EXPECT_EQ(transport->inputLevel().reading().level[0], 300);
    EXPECT_EQ(transport->inputLevel().reading().held[0], 20000);
    completeInput(level(32767));
    EXPECT_TRUE(transport->inputLevel().clipped());
    EXPECT_EQ(transport->outputLevel().reading().channels, 0) << "no output buffer came back";

    transport->stop();
    qtevents::deliverPosted(); // the buffers the stop took back
    ASSERT_TRUE(transport->record(song->addTrack()));
    EXPECT_EQ(transport->inputLevel().reading().channels, 0) << "a new run starts empty";
    EXPECT_TRUE(transport->inputLevel().clipped()) << "the clip mark stays until cleared";
    transport->inputLevel().clearClip();
    completeInput(level(100));
    EXPECT_FALSE(transport->inputLevel().clipped());
}

TEST_F(TransportTest, TheOutputsLevelIsMeasuredFromEachBufferItPlayed) {
    addRampTrack(TimeTicks(0), 5 * 44100); // sample i is i % 30000
    make();
    transport->play();
    EXPECT_EQ(transport->outputLevel().reading().channels, 0);
    completeOutput(); // frames 0..8191
    EXPECT_EQ(transport->outputLevel().reading().level[0], 8191);
    completeOutput(); // frames 8192..16383
    EXPECT_EQ(transport->outputLevel().reading().level[0], 16383);
    EXPECT_FALSE(transport->outputLevel().clipped());
    EXPECT_EQ(transport->inputLevel().reading().channels, 0) << "playing captures nothing";
}

// Measuring opens, starts and stops nothing: a recording's streams run as they always have.
TEST_F(TransportTest, TheMetersAskNothingMoreOfTheDevices) {
    make();
    driver.clearCalls();
    ASSERT_TRUE(transport->record(song->addTrack()));
    completeInput(level(32767));
    completeOutput();
    transport->stop();
    qtevents::deliverPosted();
    EXPECT_THAT(driver.calls(),
                ElementsAre("in0 prepare", "in0 prepare", "in0 add", "in0 add", "in0 start",
                            "out0 prepare", "out0 prepare", "out0 write", "out0 write",
                            "in0 unprepare", "in0 prepare", "in0 add", "out0 unprepare",
                            "out0 prepare", "out0 write", "in0 reset", "out0 reset",
                            "in0 unprepare", "in0 unprepare", "out0 unprepare", "out0 unprepare"));
}

} // namespace

TEST_F(TransportTest, TheHeardPositionFollowsWhatTheOutputHasPlayed) {
    make();
    transport->play();
    EXPECT_EQ(transport->heardPosition().count(), 0);
    output().setPlayedFrames(4410);
    EXPECT_EQ(transport->heardPosition(), TimeTicks::fromMilliseconds(100))
        << "between buffers, while the position still stands at 0";
    EXPECT_EQ(transport->position().count(), 0);
    output().setPlayedFrames(3 * kFrames);
    EXPECT_EQ(transport->heardPosition(), buffers(1)) << "never past the buffer playing";
    output().setPlayedFrames(0);
    completeOutput();
    EXPECT_EQ(transport->heardPosition(), buffers(1)) << "the completed buffer was heard";

    // A locate: the located place at once, and on from there as the output plays on, as the
    // position counts on from there with the next buffer returned.
    const TimeTicks q = TimeTicks::fromMilliseconds(10000);
    transport->locate(q);
    EXPECT_EQ(transport->heardPosition(), q);
    output().setPlayedFrames(kFrames + 4410);
    EXPECT_EQ(transport->heardPosition(), q + TimeTicks::fromMilliseconds(100));
    completeOutput();
    EXPECT_EQ(transport->heardPosition(), transport->position());

    transport->stop();
    EXPECT_EQ(transport->heardPosition().count(), 0) << "stopped: the position";
}

// Where a take goes, from the streams' timing: the output's frame 0 heard at its first frame
// time plus its latency, the input's frame 0 captured at its first frame time minus its
// latency. Here the output's is heard at 10.050 s and the input's captured at 10.010 s (by
// default), so the input lags 40 ms: what was played at the position shows 40 ms into the
// take, and the take starts 40 ms before the position (plus the latency, which the song was
// rendered ahead by). Expected positions worked out by hand, in ticks (96 a millisecond).
TEST_F(TransportTest, ATakeLinesUpWithTheSongHeardWhileItWasCaptured) {
    struct Case {
        const char* what;
        int64_t positionMs;
        int64_t latencyMs;
        int32_t countIn;
        uint32_t inputRate;
        int32_t residual;
        bool timed; // both streams tell their timing
        double inputFirst;
        int64_t expectedTicks;
        uint32_t expectedFirstFrame;
    };
    const Case cases[] = {
        {"40 ms round trip", 1000, 0, 0, 44100, 0, true, 10.03, 92160, 0},
        {"latency 50 ms", 1000, 50, 0, 44100, 0, true, 10.03, 96960, 0},
        {"latency -20 ms", 1000, -20, 0, 44100, 0, true, 10.03, 90240, 0},
        // 1759 frames instead of 1764: 96000 × (1 - 1759 / 44100) = 92171.2.
        {"residual -5 frames", 1000, 0, 0, 44100, -5, true, 10.03, 92171, 0},
        {"residual +441 frames", 1000, 0, 0, 44100, 441, true, 10.03, 91200, 0},
        {"input at 22050 Hz", 1000, 0, 0, 22050, 0, true, 10.03, 92160, 0},
        {"a count-in", 1000, 0, 1, 44100, 0, true, 10.03, 92160, 0},
        {"a count-in, input at 22050 Hz", 1000, 50, 1, 22050, 0, true, 10.03, 96960, 0},
        {"input 10 ms ahead of the output", 1000, 0, 0, 44100, 0, true, 10.08, 96000 + 960, 0},
        {"no lag", 1000, 0, 0, 44100, 0, true, 10.07, 96000, 0},
        {"no timing: at P + L", 1000, 50, 0, 44100, 0, false, 0, 96000 + 4800, 0},
        {"no timing, residual", 1000, 0, 0, 44100, 441, false, 0, 96000 - 960, 0},
        // Before 0: from 0 on, without the 1764 frames captured before the song was heard.
        {"recorded from 0", 0, 0, 0, 44100, 0, true, 10.03, 0, 1764},
        {"recorded from 0, 22050 Hz", 0, 0, 0, 22050, 0, true, 10.03, 0, 882},
        {"recorded from 0, latency 10 ms", 0, 10, 0, 44100, 0, true, 10.03, 0, 1323},
        {"recorded from 30 ms", 30, 0, 0, 44100, 0, true, 10.03, 0, 441},
        {"recorded from 0, count-in", 0, 0, 2, 44100, 0, true, 10.03, 0, 1764},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track* track = song->addTrack();
        listener.target = track;
        residual = c.residual;
        make(c.latencyMs, false, false, c.countIn, 100, WaveFormat::pcm(1, c.inputRate, 16));
        transport->locate(TimeTicks::fromMilliseconds(c.positionMs));
        ASSERT_TRUE(transport->record(track));
        if (c.timed) {
            output().setTiming({/*start*/ 9.99, /*first frame*/ 10.0, /*latency*/ 0.05, 0});
            input().setTiming({9.98, c.inputFirst, /*latency*/ 0.02, 0});
        }
        // Past any count-in (two measures at most: 176400 frames at 44100 Hz).
        for (int i = 0; i < 24; ++i) {
            completeInput(block(i));
            completeOutput();
        }
        transport->stop();
        ASSERT_EQ(track->segments().size(), 1u);
        EXPECT_EQ(track->segments()[0]->position().count(), c.expectedTicks);
        EXPECT_EQ(listener.skipped, c.expectedFirstFrame);
        EXPECT_EQ(transport->lastAlignment().placement().position.count(), c.expectedTicks);
        EXPECT_EQ(RecordingJournal(song->path()).read().back().position.count(), c.expectedTicks)
            << "journaled where it went";
        transport.reset();
        qtevents::deliverPosted();
    }
}

// A listener that stops the transport when the position moves (at the end of a song, say):
// the buffer that came back is not refilled into the stopped output, so the next play starts
// with its own two buffers alone.
TEST_F(TransportTest, AStopFromThePositionReportLeavesNothingQueued) {
    make();
    transport->play();
    listener.stopOnMove = true;
    completeOutput();
    listener.stopOnMove = false;
    EXPECT_FALSE(transport->isPlaying());
    EXPECT_EQ(transport->settings().output->pendingCount(), 0u);
    qtevents::deliverPosted(); // the buffer the stop took back from the driver
    transport->play();
    ASSERT_EQ(output().heldCount(), 2u);
    EXPECT_EQ(output().heldHeader(0)->data, transport->outputBuffer(0)->data());
    EXPECT_EQ(output().heldHeader(1)->data, transport->outputBuffer(1)->data());
}
