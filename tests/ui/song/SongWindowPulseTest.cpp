// The whole play-and-record cycle on real audio: a song window over PortAudio against a
// private PulseAudio server whose null sink's monitor is the input. A take of clicks plays
// while a second take records what comes back.
#include "device/DeviceFormatList.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "platform/core/DialogUnits.h"
#include "platform/host/PortAudioWaveStream.h"
#include "tests/device/PulseServer.h"
#include "tests/device/RoundTrip.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"
#include "ui/dialogs/InputLevelRow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/framework/LevelMeterView.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/Screen.h"
#include "ui/song/InfoBar.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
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
constexpr uint32_t kClickEvery = kRate / 2; // a click each half second
constexpr uint32_t kFirstClick = kRate / 4;

// Short bursts of 2 kHz, 200 samples long, on silence.
std::vector<int16_t> clicks(uint32_t frames) {
    std::vector<int16_t> samples(frames, 0);
    for (uint32_t start = kFirstClick; start + 200 < frames; start += kClickEvery) {
        for (uint32_t i = 0; i < 200; ++i) {
            samples[start + i] =
                static_cast<int16_t>(20000 * std::sin(2 * M_PI * 2000.0 * i / kRate));
        }
    }
    return samples;
}

// Where the bursts begin: the first sample above a threshold after a quiet stretch.
std::vector<int64_t> onsets(const std::vector<int16_t>& x) {
    std::vector<int64_t> found;
    int64_t last = -static_cast<int64_t>(kRate);
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(static_cast<int>(x[i])) > 4000 && static_cast<int64_t>(i) - last > kRate / 4) {
            found.push_back(static_cast<int64_t>(i));
            last = static_cast<int64_t>(i);
        }
    }
    return found;
}

using roundtrip::indexOf;

TEST(SongWindowPulse, RecordsWhatThePlayedTakeSoundsLike) {
    KORVALT_REQUIRE_TOOL("pulseaudio");
    KORVALT_REQUIRE_TOOL("pactl");
    KORVALT_REQUIRE_TOOL("parec");
    PulseServer server;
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
    ASSERT_TRUE(settings.input->isOpen());
    ASSERT_TRUE(settings.output->isOpen());

    TempDir dir;
    Screen::instance();
    setDialogBaseUnits(8, 16);
    auto window = std::make_unique<SongWindow>(dir / "demo.zelproj", std::move(settings));
    Song& song = window->song();
    Track* played = song.addTrack();
    const auto clickTake = song.audioFolder() / "clicks.wav";
    const std::vector<int16_t> playedSamples = clicks(5 * kRate);
    ASSERT_TRUE(takefile::write16(clickTake, kRate, playedSamples));
    auto segment = std::make_unique<Segment>(TimeTicks());
    segment->setFile(clickTake);
    played->addSegment(std::move(segment));
    Track* recorded = song.addTrack();
    window->trackView().onTap(50, TrackView::kHeaderHeight + window->trackView().laneHeight() + 5);
    ASSERT_EQ(window->trackView().selectedTrack(), recorded);

    window->onCommand(SongWindow::kStartRecording);
    ASSERT_TRUE(window->isRecording());
    // What is heard, from the output stream's own count, between the buffers' positions.
    std::vector<TimeTicks> heardPositions;
    bool heardAhead = false;
    // The loudest the info bar's meter (the input's, while recording) and the output's showed.
    int32_t loudestIn = 0;
    int32_t loudestOut = 0;
    ASSERT_EQ(window->infoBar().levelMeter()->meter(), &window->transport().inputLevel());
    ASSERT_TRUE(qtevents::runUntil(
        [&] {
            loudestIn =
                std::max(loudestIn, window->infoBar().levelMeter()->meter()->reading().level[0]);
            loudestOut = std::max(loudestOut, window->transport().outputLevel().reading().level[0]);
            const TimeTicks now = window->transport().heardPosition();
            heardAhead =
                heardAhead || now > window->transport().position() +
                                        TimeTicks::fromFrames(SongWindow::kBufferFrames, kRate);
            heardPositions.push_back(now);
            return window->trackView().playPosition() >= TimeTicks::fromMilliseconds(3000);
        },
        20s))
        << "the position stopped at " << window->trackView().playPosition().toMilliseconds()
        << " ms";
    EXPECT_TRUE(std::is_sorted(heardPositions.begin(), heardPositions.end()))
        << "the heard position never goes back";
    EXPECT_FALSE(heardAhead) << "never past the buffer playing";
    EXPECT_GT(heardPositions.back(), TimeTicks::fromMilliseconds(1000))
        << "the stream tells its time";
    EXPECT_GE(loudestOut, 19000) << "the output's meter saw the clicks go out";
    EXPECT_GT(loudestIn, 4000) << "the input's meter saw them come back";
    window->onCommand(kActionSoftkey);
    ASSERT_FALSE(window->isRecording());
    ASSERT_FALSE(window->isPlaying());

    ASSERT_EQ(recorded->segments().size(), 1u);
    const Segment& take = *recorded->segments()[0];
    // Recorded from 0: a little after it, or at 0 without the frames captured before anything
    // was heard.
    EXPECT_TRUE(take.position() == TimeTicks() || take.offset() == 0);
    ASSERT_TRUE(take.hasAudio());
    // What was captured until the stop; the buffers still in the driver then are dropped.
    EXPECT_GE(take.length(), TimeTicks::fromMilliseconds(3000 - 2 * 186));

    auto reader = WaveReader::open(take.path());
    ASSERT_NE(reader, nullptr);
    std::vector<int16_t> heard(reader->frames());
    reader->read(reinterpret_cast<uint8_t*>(heard.data()), static_cast<uint32_t>(heard.size() * 2),
                 0);
    const std::vector<int64_t> songClicks = onsets(playedSamples);
    // Where the take plays its clicks in the song, as it was placed.
    std::vector<int64_t> takeClicks = onsets(heard);
    for (int64_t& t : takeClicks) {
        t += take.position().toNearestFrames(kRate) - static_cast<int64_t>(take.offset());
    }
    ASSERT_GE(takeClicks.size(), 4u) << "the take holds the played clicks";
    // Each click of the take belongs to the song's click just before or after it.
    std::vector<int64_t> offsets;
    for (int64_t t : takeClicks) {
        int64_t best = 0;
        int64_t bestDistance = INT64_MAX;
        for (int64_t s : songClicks) {
            if (std::llabs(t - s) < bestDistance) {
                bestDistance = std::llabs(t - s);
                best = t - s;
            }
        }
        offsets.push_back(best);
    }
    // The clicks come back with one offset. A loaded machine (the sanitizer build) can make
    // the sound server skip at the start of the stream, which moves the first click alone.
    std::vector<int64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const int64_t first = sorted[sorted.size() / 2]; // the median
    size_t agreeing = 0;
    std::string all;
    for (int64_t o : offsets) {
        agreeing += std::llabs(o - first) <= 2 ? 1 : 0;
        all += " " + std::to_string(o);
    }
    EXPECT_GE(agreeing + 1, offsets.size()) << "offsets:" << all;
    // The take lines up with the song heard while it was recorded: by the streams' timing
    // alone, with no calibration, to a few milliseconds (a calibrated residual does the rest).
    EXPECT_LE(std::llabs(first), 3 * kRate / 1000) << "offsets:" << all;
    std::cout << "round trip: " << takeClicks.size() << " clicks; the take's against the song's "
              << first << " samples (" << 1000.0 * static_cast<double>(first) / kRate
              << " ms), placed at " << take.position().count() << " ticks from frame "
              << take.offset() << "\n";
    window.reset();
    setMessageBoxAnswerer({});
    server.stop();
}

// The settings dialog's level of a real input: the pulse input streams while the dialog shows
// it, and is closed when the dialog ends.
TEST(SongWindowPulse, TheSettingsDialogShowsTheLevelOfTheChosenInput) {
    KORVALT_REQUIRE_TOOL("pulseaudio");
    KORVALT_REQUIRE_TOOL("pactl");
    PulseServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    setMessageBoxAnswerer([](const MessageBoxRequest& r) {
        ADD_FAILURE() << "unexpected message: " << r.text.toStdString();
        return MessageBoxAnswer::Ok;
    });
    Screen::instance();
    TempDir config;
    const int streamsBefore = platform::PortAudioWaveStream::liveStreams();
    SettingsDialog dialog(DeviceFormatList(), config.path());
    const int in = dialog.inputCombo()->findText("pulse (mono, 44100Hz, 16 bits)");
    ASSERT_GE(in, 0);
    dialog.inputCombo()->setCurrentIndex(in);
    bool measured = false;
    bool listening = false;
    QTimer::singleShot(0, [&] {
        measured = qtevents::runUntil(
            [&] {
                const LevelMeterView* view = dialog.inputLevelRow()->meterView();
                return view->meter() != nullptr && view->meter()->reading().channels == 1;
            },
            10s);
        listening = dialog.inputLevelRow()->isListening();
        dialog.actionSoftkey()->click(); // "Cancel"
    });
    dialog.runModal();
    EXPECT_TRUE(listening);
    EXPECT_TRUE(measured) << "buffers of the input came in and were measured";
    EXPECT_FALSE(dialog.inputLevelRow()->isListening());
    EXPECT_TRUE(qtevents::runUntil(
        [&] { return platform::PortAudioWaveStream::liveStreams() == streamsBefore; }, 5s))
        << "the input is closed with the dialog";
    setMessageBoxAnswerer({});
    server.stop();
}

} // namespace
