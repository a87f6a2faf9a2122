// Eight hours of playing and recording, simulated with the scripted driver as fast as it runs.
// The output plays 44100 Hz 16-bit buffers with the click over a song whose takes come and go;
// the input records 11025 Hz 8-bit for the whole run (8192 frames of input last four output
// buffers), a take of about 317 MB that goes with the test's folder. After every output buffer
// the play position is exactly the frames played so far in ticks, and the resident memory at
// the end is that after the warm-up.
//
// KORVALT_LONG_RUN_HOURS sets another length. The test carries the CTest label "long", so
// `ctest -LE long` leaves it out. Under AddressSanitizer it runs as well (about 3 minutes) and
// checks the sanitizer's live heap bytes instead of the resident memory.
#include "audio/AudioBuffer.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "engine/peaks/PeakTable.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "platform/core/DialogUnits.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::WaveDirection;
using platform::WaveFormat;

constexpr uint32_t kFrames = SongWindow::kBufferFrames;

#if defined(__SANITIZE_ADDRESS__)
#define KORVALT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVALT_ASAN 1
#endif
#endif

#ifdef KORVALT_ASAN
// AddressSanitizer keeps freed memory in quarantine, so resident memory grows with every
// temporary; what its allocator holds for live allocations is what must stay flat there.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
constexpr bool kSanitized = true;
uint64_t liveHeapBytes() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
constexpr bool kSanitized = false;
uint64_t liveHeapBytes() {
    return 0;
}
#endif

double hours() {
    const char* text = std::getenv("KORVALT_LONG_RUN_HOURS");
    return text != nullptr ? std::atof(text) : 8.0;
}

// Resident memory in bytes, from /proc/self/statm.
uint64_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(LongRunTest, EightHoursOfPlayAndRecordKeepThePositionExactAndTheMemoryFlat) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    setMessageBoxAnswerer([](const MessageBoxRequest& r) {
        ADD_FAILURE() << "unexpected message: " << r.text.toStdString();
        return MessageBoxAnswer::Ok;
    });
    Screen::instance();
    setDialogBaseUnits(8, 16);
    TempDir dir;
    const fs::path project = dir / "long.zelproj";
    {
        // Ten-second takes every half hour on three tracks, one of them muted.
        Song song(project);
        std::vector<int16_t> ramp(10 * 44100);
        for (size_t i = 0; i < ramp.size(); ++i) {
            ramp[i] = static_cast<int16_t>((i * 13) % 20000);
        }
        ASSERT_TRUE(takefile::write16(song.audioFolder() / "zel0001.wav", 44100, ramp));
        for (int t = 0; t < 3; ++t) {
            Track* track = song.addTrack();
            if (t == 2) {
                track->toggleMuted();
            }
            for (int half = 0; half < 17; ++half) {
                auto segment = std::make_unique<Segment>(
                    TimeTicks((half * 1800LL + t * 7) * TimeTicks::kTicksPerSecond));
                segment->setFile(song.audioFolder() / "zel0001.wav");
                track->addSegment(std::move(segment));
            }
        }
        song.addTrack(); // the track recorded onto
        ASSERT_TRUE(song.save());
    }

    Settings settings;
    settings.input = std::make_unique<InputDevice>(driver, 0, WaveFormat::pcm(1, 11025, 8));
    settings.output = std::make_unique<OutputDevice>(driver, 0, WaveFormat::pcm(1, 44100, 16));
    settings.latency = TimeTicks::fromMilliseconds(50);
    settings.playbackMetronome = true;
    settings.recordingMetronome = true;
    auto window = std::make_unique<SongWindow>(project, std::move(settings));
    TrackView& view = window->trackView();
    const uint64_t totalFrames = static_cast<uint64_t>(hours() * 3600.0 * 44100.0);
    const uint64_t outputBuffers = (totalFrames + kFrames - 1) / kFrames;
    const uint64_t warmUp = std::min<uint64_t>(2000, outputBuffers / 2);
    std::vector<uint8_t> captured(kFrames);
    uint64_t inputBuffers = 0;
    uint64_t rssAfterWarmUp = 0;
    uint64_t heapAfterWarmUp = 0;

    // Plays (and records) for the whole length, checking the position after every buffer.
    auto run = [&](bool recording) {
        platform::ScriptedWaveStream* input = nullptr;
        platform::ScriptedWaveStream* output = nullptr;
        for (size_t i = 0; i < driver.openCount(); ++i) {
            if (auto* s = driver.stream(i); s != nullptr) {
                (s->direction() == WaveDirection::Input ? input : output) = s;
            }
        }
        ASSERT_TRUE(input != nullptr && output != nullptr);
        for (uint64_t n = 1; n <= outputBuffers; ++n) {
            ASSERT_TRUE(output->complete());
            if (recording && n % 4 == 0) {
                for (size_t i = 0; i < captured.size(); ++i) {
                    captured[i] = static_cast<uint8_t>(n + i);
                }
                ASSERT_TRUE(input->complete(captured));
                ++inputBuffers;
            }
            QCoreApplication::sendPostedEvents();
            if (n % 1024 == 0) {
                driver.clearCalls(); // the scripted driver's own log of calls would grow
            }
            const TimeTicks expected = TimeTicks::fromFrames(n * kFrames, 44100);
            if (view.playPosition() != expected) {
                FAIL() << "after " << n << " buffers the position is "
                       << view.playPosition().count() << " ticks, not " << expected.count();
            }
            if (recording && n == warmUp) {
                rssAfterWarmUp = residentBytes();
                heapAfterWarmUp = liveHeapBytes();
            }
        }
    };

    // Playing the whole song first lets every segment make its scratch buffer, which it keeps
    // for its lifetime: memory that grows with the segments heard, not with the time played.
    window->onCommand(kActionSoftkey);
    ASSERT_TRUE(window->isPlaying());
    run(false);
    window->onCommand(kActionSoftkey);
    ASSERT_FALSE(window->isPlaying());
    QCoreApplication::sendPostedEvents(); // the buffers the stop handed back

    view.onTap(50, 12 + 3 * view.laneHeight() + 5); // the fourth track
    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    const auto began = std::chrono::steady_clock::now();
    run(true);
    if (HasFatalFailure()) {
        return;
    }
    const uint64_t rssAtEnd = residentBytes();
    const uint64_t heapAtEnd = liveHeapBytes();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(window->isRecording()) << "the recording ran to the end";

    std::cout << "simulated " << hours() << " h: " << outputBuffers << " output and "
              << inputBuffers << " input buffers in " << seconds << " s; resident memory "
              << rssAfterWarmUp / 1024 << " KiB after " << warmUp << " buffers, " << rssAtEnd / 1024
              << " KiB at the end\n";
    RecordProperty("rss_after_warm_up_kib", std::to_string(rssAfterWarmUp / 1024));
    RecordProperty("rss_at_end_kib", std::to_string(rssAtEnd / 1024));
    // Allocator noise is a few pages; a leak of one allocation per buffer would be megabytes.
    // The one thing that must grow is the recording's peaks, kept to draw its waveform: a
    // lowest and highest 16-bit sample per 256 input frames, in a vector that may have doubled.
    const uint64_t peakBlocks = inputBuffers * uint64_t{kFrames} / PeakTable::kBlockFrames + 1;
    const uint64_t peakBytes = 2 * peakBlocks * sizeof(PeakTable::Peak);
    const uint64_t allowed = 1024 * 1024 + peakBytes;
    if (kSanitized) {
        std::cout << "live heap " << heapAfterWarmUp / 1024 << " KiB after the warm-up, "
                  << heapAtEnd / 1024 << " KiB at the end\n";
        EXPECT_LE(heapAtEnd, heapAfterWarmUp + allowed);
    } else {
        EXPECT_LE(rssAtEnd, rssAfterWarmUp + allowed);
    }

    window->onCommand(kActionSoftkey);
    EXPECT_FALSE(window->isRecording());
    EXPECT_EQ(view.playPosition().count(), 0);
    const Track& track = *window->song().tracks()[3];
    ASSERT_EQ(track.segments().size(), 1u);
    const fs::path take = track.segments()[0]->path();
    auto reader = WaveReader::open(take);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->frames(), inputBuffers * kFrames);
    EXPECT_EQ(fs::file_size(take), 44 + inputBuffers * kFrames);
    EXPECT_EQ(track.segments()[0]->length(), TimeTicks::fromFrames(inputBuffers * kFrames, 11025));
    uint8_t last[4] = {};
    reader->read(last, 4, static_cast<uint32_t>(inputBuffers * kFrames - 4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(last[i], static_cast<uint8_t>(outputBuffers / 4 * 4 + kFrames - 4 + i));
    }
    reader.reset();
    window.reset();
    setMessageBoxAnswerer({});
}

} // namespace
