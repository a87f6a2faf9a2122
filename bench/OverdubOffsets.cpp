// Records overdubs over a click track through the stored devices, connected output to input,
// and prints where each take's clicks land against the track's: as the take is placed now
// (aligned by the streams' timing and the stored residual) and as it was placed before the
// alignment (at the position where recording began). Not a benchmark of speed: a measurement
// over a real sound server, for bench/measure-overdubs.sh.
//
//     korvalt_bench_overdub_offsets [TAKES]
//     korvalt_bench_overdub_offsets --setup RATE LATENCY_MS COUNT_IN
// The second form stores settings for the PortAudio device "pulse" in and out, mono at RATE.
#include "audio/AudioBuffer.h"
#include "audio/DelayFinder.h"
#include "audio/SweepSignal.h"
#include "device/DeviceChoice.h"
#include "device/DeviceFormatList.h"
#include "device/Settings.h"
#include "device/StoredSettings.h"
#include "engine/convert/TakeConverter.h"
#include "engine/peaks/TakePeaks.h"
#include "engine/session/LatencyCalibration.h"
#include "engine/transport/Transport.h"
#include "engine/transport/TransportListener.h"
#include "model/RecordingJournal.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveWriter.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The last click leaves a second of track after it, so its sweep and any lag are still recorded
// before the take is stopped at kTrackSeconds.
constexpr double kClicks[] = {1.0, 2.0, 3.0}; // seconds into the click track
constexpr double kTrackSeconds = 4.0;
// Half a second ahead of the first click, which is more than kSearch, so the search before that
// click normally begins inside the take.
constexpr double kRecordFrom = 0.5;
// Clicks are a second apart, so the starts searched for the one at 2 s, from 1.7 to 2.3 s, stay
// clear of its neighbours.
constexpr double kSearch = 0.3; // seconds either side of where the aligned take has a click

// Runs the takes one after another on the event loop: recordOne starts a take, onPositionMoved
// stops it at the end of the track, and onTakeFinished measures it, deletes it and queues the next
// or ends the program. Calls back into the transport go through zero timers, so they run after its
// callback has returned.
class Overdubs : public TransportListener {
public:
    // Both rates are read in the initialiser list because the body moves the settings into the
    // transport. The reference is sampled at the input's rate but takes the lower of the two rates
    // as its second argument, as the sweep in main does, so the one searched for matches the one
    // played.
    Overdubs(Song& s, Settings settings, int takes)
        : song(s), journal(s.path()), wanted(takes),
          inputRate(settings.input->format().samplesPerSec),
          outputRate(settings.output->format().samplesPerSec) {
        reference = SweepSignal::make(inputRate, std::min(inputRate, outputRate));
        TransportListener* self = this;
        transport =
            std::make_unique<Transport>(song, journal, converter, peaks, std::move(settings), self);
    }

    // Queued, because QCoreApplication::exit does nothing before exec is running, and recordOne
    // may call it.
    void start() {
        QTimer::singleShot(0, [this] { recordOne(); });
    }
    // Largest mean offset of a take, early or late, in input samples. Takes in which no click was
    // found leave it unchanged.
    double worstAfter = 0;

private:
    void recordOne() {
        stopping = false;
        // The previous take left the position near the end of the track, so each one goes back to
        // 500 ms first.
        transport->locate(TimeTicks::fromMilliseconds(static_cast<int64_t>(kRecordFrom * 1000)));
        if (!transport->record(nullptr)) {
            std::fprintf(stderr, "no take file\n");
            QCoreApplication::exit(1);
        }
    }
    void onStateChanged(TransportState) override {}
    void onPositionMoved(const TimeTicks& position) override {
        // Further positions can arrive before the queued stop runs; the flag keeps them from
        // queuing a second one.
        if (!stopping && transport->isRecording() && !transport->isCountingIn() &&
            position >= TimeTicks::fromMilliseconds(static_cast<int64_t>(kTrackSeconds * 1000))) {
            stopping = true;
            QTimer::singleShot(0, [this] { transport->stop(); });
        }
    }
    void onTakeStarted(const std::filesystem::path&, const TimeTicks&) override {}
    void onTakeFinished(const std::filesystem::path& take, const TimeTicks& position,
                        uint32_t firstFrame) override {
        // Read into memory whole, so the file can be removed below.
        const std::vector<float> samples = LatencyCalibration::takeSamples(take);
        // Where the take's frame 0 sits in the song, in seconds: aligned, and as before.
        const double aligned = static_cast<double>(position.count()) / TimeTicks::kTicksPerSecond -
                               static_cast<double>(firstFrame) / inputRate;
        const double before = kRecordFrom;
        std::string line = "take " + std::to_string(++done) + ":";
        double sumBefore = 0;
        double sumAfter = 0;
        int found = 0;
        for (double click : kClicks) {
            // Frame of the take where the click should be. With position 0.5 s and firstFrame 4410
            // at 44100 Hz, aligned is 0.4 s, and the click at 1 s is expected at frame 26460.
            const double expected = (click - aligned) * inputRate;
            const auto from = static_cast<int64_t>(std::max(0.0, expected - kSearch * inputRate));
            // The end has room for a whole sweep that starts at the latest position searched:
            // 26460 + 13230 frames plus the sweep's length, cut at the end of the take.
            const auto to = std::min<int64_t>(static_cast<int64_t>(samples.size()),
                                              static_cast<int64_t>(expected + kSearch * inputRate) +
                                                  static_cast<int64_t>(reference.size()));
            // Signed on purpose: a take that ended before the window gives a negative length, and
            // it must be skipped before the casts to size_t below.
            if (to - from < static_cast<int64_t>(reference.size())) {
                continue;
            }
            const auto hit = DelayFinder::find(
                reference, std::span<const float>(samples).subspan(static_cast<size_t>(from),
                                                                   static_cast<size_t>(to - from)));
            if (!hit) {
                continue;
            }
            // The delay counts from the start of the window, so from turns it into a frame of the
            // take.
            const double frame = static_cast<double>(from + hit->delay);
            // Positive means late. A hit at frame 26505 in the example gives 45 samples here, and
            // 4455 below, where frame 0 is taken to sit at 0.5 s.
            sumAfter += (aligned + frame / inputRate - click) * inputRate;
            sumBefore += (before + frame / inputRate - click) * inputRate;
            ++found;
        }
        if (found == 0) {
            line += " no click found";
        } else {
            const double after = sumAfter / found;
            char text[128];
            std::snprintf(text, sizeof text, " before %+.0f samples, after %+.0f samples",
                          sumBefore / found, after);
            line += text;
            worstAfter = std::max(worstAfter, std::fabs(after));
        }
        const RecordingAlignment::Run& run = transport->lastAlignment().run();
        // Printed for the first take only, and only if both streams gave their timing. done
        // already counts this take, as it was incremented while building the line.
        if (done == 1 && run.input && run.output) {
            std::printf("latency: input %.1f ms, output %.1f ms past its buffer of %.1f ms; "
                        "predicted lag %.0f samples\n",
                        1000 * run.input->latency, 1000 * run.output->latency,
                        1000 * run.output->bufferLatency,
                        transport->lastAlignment().predictedLag());
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove(take, ignored);
        if (done < wanted) {
            QTimer::singleShot(0, [this] { recordOne(); });
        } else {
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
    }
    void onDiskFull() override { QCoreApplication::exit(1); }
    void onDeviceFailed(TransportDevice, const std::string& message) override {
        std::fprintf(stderr, "device failed: %s\n", message.c_str());
        QCoreApplication::exit(1);
    }

    Song& song;
    // What the transport works with: the song's journal, the peaks, and a converter whose
    // failures go unheard.
    RecordingJournal journal;
    TakePeaks peaks;
    TakeConverter converter{[](const std::string&) {}};
    int wanted;
    int done = 0;
    uint32_t inputRate;
    uint32_t outputRate;
    bool stopping = false;
    std::vector<float> reference;
    // Declared last so that it is destroyed first, while the journal, peaks and converter it works
    // with still exist.
    std::unique_ptr<Transport> transport;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--setup") {
        StoredSettings values;
        values.present = true;
        const auto rate = static_cast<uint32_t>(std::atoi(argv[2]));
        values.input = {u"pulse", platform::WaveFormat::pcm(1, rate, 16)};
        values.output = {u"pulse", platform::WaveFormat::pcm(1, rate, 16)};
        values.latencyMs = std::atoi(argv[3]);
        values.countInMeasures = std::atoi(argv[4]);
        return saveStoredSettings(values).failed() ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which becomes one take.
    const int takes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    StoredSettings stored;
    loadStoredSettings(stored);
    const DeviceFormatList formats;
    const DeviceChoice choice = chooseDevices(formats, stored);
    Settings settings = makeSettings(formats, choice.inputIndex, choice.outputIndex,
                                     stored.latencyMs, false, false);
    settings.countInMeasures = std::clamp(stored.countInMeasures, 0, 2);
    // Taken now, since settings is moved into Overdubs further down.
    const uint32_t outputRate = settings.output->format().samplesPerSec;
    const uint32_t inputRate = settings.input->format().samplesPerSec;
    std::printf("input %u Hz, output %u Hz, latency %d ms, count-in %d, residual %d\n", inputRate,
                outputRate, stored.latencyMs, settings.countInMeasures, settings.latencyResidual);

    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvalt-overdubs-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern itself, so folder is made from it
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    int result = 0;
    {
        // The block ends the song and the transport before the folder is removed. The song comes
        // first, as Overdubs keeps a reference to it.
        Song song(folder / "overdubs.zelproj");
        // The click track: a sweep at each click, at the output's rate.
        const std::vector<float> sweep =
            SweepSignal::make(outputRate, std::min(inputRate, outputRate));
        const auto frames = static_cast<uint32_t>(kTrackSeconds * outputRate);
        AudioBuffer track(frames, 1, static_cast<int32_t>(outputRate), 2);
        track.silence();
        for (double click : kClicks) {
            // At 48000 Hz the click at 2 s starts at sample 96000, which is byte 192000 of the
            // 16-bit mono buffer.
            const auto at = static_cast<size_t>(click * outputRate);
            for (size_t i = 0; i < sweep.size(); ++i) {
                const auto v = static_cast<int16_t>(std::lround(sweep[i] * 32767.0f));
                std::memcpy(track.data() + 2 * (at + i), &v, 2);
            }
        }
        const std::filesystem::path path = song.takes().makeTakePath();
        auto writer = WaveWriter::create(path, outputRate, 1, 2);
        writer->append(track);
        writer->finish();
        writer->close();
        // Placed at the song's start, so seconds into the click track are also seconds in the
        // song.
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(path);
        song.addTrack()->addSegment(std::move(segment));

        Overdubs overdubs(song, std::move(settings), takes);
        overdubs.start();
        // Returns the code given to exit: 0 after the last take, 1 when recording could not start,
        // the disk filled or a device failed.
        result = app.exec();
        std::printf("worst after: %.0f samples\n", overdubs.worstAfter);
    }
    std::filesystem::remove_all(folder);
    return result;
}
