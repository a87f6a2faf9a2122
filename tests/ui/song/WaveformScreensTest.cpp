// Pictures of the song window's waveforms for people to look at: takes of every kind (mono,
// stereo, 8-bit, another rate, a part of a take) at the zoom a song opens with and zoomed in,
// a muted track, and a recording in progress, whose waveform grows with each buffer.
#include "engine/peaks/TakePeaks.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ScreensFolder.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/DialogMessage.h"
#include "ui/song/TrackView.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

// A phrase of notes: each starts loud and dies away, with a pause between some of them.
std::vector<int16_t> phrase(uint32_t rate, double seconds, double pitch, double loudness,
                            uint32_t channel = 0) {
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> s(frames);
    const double note = 0.5 + 0.1 * channel;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double in = std::fmod(t, note);
        const int n = static_cast<int>(t / note);
        const double level = n % 4 == 3 ? 0.0 : loudness * std::exp(-in * 6.0);
        s[i] = static_cast<int16_t>(32767.0 * level *
                                    std::sin(2 * M_PI * pitch * (1 + 0.25 * (n % 3)) * t));
    }
    return s;
}

class WaveformScreensTest : public SongWindowFixture {
protected:
    QImage render() {
        window->trackView().invalidate();
        QImage image(window->window()->size(), QImage::Format_RGB32);
        window->window()->render(&image);
        return image;
    }
    void shoot(const char* name) {
        EXPECT_TRUE(render().save(QString::fromStdString((screensFolder() / name).string())));
    }
    bool converting() const {
        for (const auto& track : window->song().tracks()) {
            for (const auto& segment : track->segments()) {
                if (segment->take() && segment->take()->isConverting()) {
                    return true;
                }
            }
        }
        return false;
    }
    // Draws, so that the view asks for the peaks of every take it shows, and waits for them,
    // until a drawing asks for none (a take converted meanwhile asks when it is drawn next).
    // The first drawing is the song as it opens: boxes, the waveforms still to come.
    void waitForPeaks(const char* opening = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (opening != nullptr) {
            shoot(opening);
        }
        for (;;) {
            render();
            if (window->transport().peaks().waiting() == 0 && !converting()) {
                break;
            }
            while ((window->transport().peaks().waiting() > 0 || converting()) &&
                   std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        }
    }
    Track* trackWith(const fs::path& file, TimeTicks at) {
        Track* track = window->song().addTrack();
        auto segment = std::make_unique<Segment>(at);
        segment->setFile(file);
        track->addSegment(std::move(segment));
        return track;
    }
};

TEST_F(WaveformScreensTest, TakesOfEveryKindAtTwoZoomsAndAMutedTrack) {
    open(scriptedSettings());
    const fs::path audio = window->song().audioFolder();
    ASSERT_TRUE(takefile::write16(audio / "vocal.wav", 44100, phrase(44100, 6, 220, 0.8)));
    std::vector<int16_t> stereo;
    const std::vector<int16_t> left = phrase(44100, 5, 330, 0.9, 0);
    const std::vector<int16_t> right = phrase(44100, 5, 165, 0.4, 1);
    for (size_t i = 0; i < left.size(); ++i) {
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    ASSERT_TRUE(takefile::writeStereo16(audio / "stereo.wav", 44100, stereo));
    std::vector<uint8_t> eight;
    for (const int16_t v : phrase(11025, 4, 110, 1.0)) {
        eight.push_back(static_cast<uint8_t>(128 + v / 256));
    }
    ASSERT_TRUE(takefile::write8(audio / "eight-bit.wav", 11025, eight));
    ASSERT_TRUE(takefile::write16(audio / "quiet.wav", 44100, phrase(44100, 4, 440, 0.1)));

    trackWith(audio / "vocal.wav", TimeTicks(kSecond))->setName(u"Vocal");
    trackWith(audio / "stereo.wav", TimeTicks(2 * kSecond))->setName(u"Stereo keys");
    Track* eightBit = trackWith(audio / "eight-bit.wav", TimeTicks(0));
    eightBit->setName(u"8-bit drums");
    // The second half of the vocal again, later on the 8-bit track.
    auto part = std::make_unique<Segment>(TimeTicks(9 * kSecond),
                                          window->song().tracks()[0]->segments()[0]->take(),
                                          3 * 44100, 3 * 44100);
    eightBit->addSegment(std::move(part));
    Track* quiet = trackWith(audio / "quiet.wav", TimeTicks(6 * kSecond));
    quiet->setName(u"Quiet, muted");
    quiet->toggleMuted();
    window->trackView().onTap(50, 12 + window->trackView().laneHeight() + 5); // the second

    waitForPeaks("waveforms-opening.png");
    shoot("waveforms-whole.png");
    window->trackView().zoomBy(4, 0);
    window->trackView().scrollTo(TimeTicks(2 * kSecond));
    shoot("waveforms-zoomed-in.png");
    // Close enough that the samples themselves are drawn.
    window->trackView().zoomBy(4, 0);
    window->trackView().scrollTo(TimeTicks(2 * kSecond));
    shoot("waveforms-samples.png");
}

TEST_F(WaveformScreensTest, ARecordingInProgress) {
    open(scriptedSettings());
    const fs::path audio = window->song().audioFolder();
    ASSERT_TRUE(takefile::write16(audio / "backing.wav", 44100, phrase(44100, 8, 110, 0.6)));
    trackWith(audio / "backing.wav", TimeTicks(0))->setName(u"Backing");
    window->song().addTrack()->setName(u"Recording");
    window->trackView().onTap(50, 12 + window->trackView().laneHeight() + 5);
    waitForPeaks();
    ASSERT_TRUE(window->toggleRecording());
    // Three seconds of a phrase come in, sixteen buffers.
    const std::vector<int16_t> sung = phrase(44100, 4.0, 262, 0.9);
    const uint32_t frames = Transport::kBufferFrames;
    for (uint32_t b = 0; b < 16; ++b) {
        std::vector<uint8_t> bytes(2 * frames);
        for (uint32_t i = 0; i < frames; ++i) {
            const auto v = static_cast<uint16_t>(sung[(b * frames + i) % sung.size()]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        ASSERT_TRUE(inputStream()->complete(bytes));
        ASSERT_TRUE(outputStream()->complete());
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_NE(window->transport().peaks().growing(), nullptr);
    EXPECT_EQ(window->transport().peaks().growing()->frames(), 16u * frames);
    window->trackView().showPlayPosition(window->transport().position());
    shoot("waveforms-recording.png");
    window->toggleRecording();
}

} // namespace
