/*
 * Plays a known sweep out of a scratch song while recording the input, and works out from each
 * take how late the sweep came back. A run goes from startRun to the transport's record, to
 * onPositionMoved, which queues the stop, and to onTakePlaced, which measures the take and queues
 * the next run or the final tally. Steps that start or stop the transport from its own callbacks
 * go through zero-delay timers, so they run after the callback has returned. The runs gathered in
 * outcome decide how many remain, and the done flag ends the sequence after either a failure or a
 * full tally.
 */
#include "engine/session/LatencyCalibration.h"

#include "audio/AudioBuffer.h"
#include "audio/DelayFinder.h"
#include "audio/SweepSignal.h"
#include "engine/session/SongSession.h"
#include "engine/transport/Transport.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveReader.h"
#include "model/WaveWriter.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

// Silence before the sweep, and what a run goes on recording after it: room for the longest
// round trip a sound server or a device buffers.
constexpr int64_t kLeadMs = 500;
constexpr int64_t kTailMs = 1500;
constexpr std::chrono::seconds kStallAllowance{10};

double seconds(TimeTicks t) {
    return static_cast<double>(t.count()) / TimeTicks::kTicksPerSecond;
}

} // namespace

// Reads the file in one go and counts frames from the bytes that arrived, so a short read gives
// fewer samples and a partial last frame is dropped. At 2 channels of 2 bytes, 10 bytes read make
// 2 frames.
std::vector<float> LatencyCalibration::takeSamples(const std::filesystem::path& path) {
    std::vector<float> samples;
    const std::unique_ptr<WaveReader> reader = WaveReader::open(path);
    if (!reader || reader->frames() == 0) {
        return samples;
    }
    const uint32_t channels = reader->channels();
    const uint32_t width = reader->bytesPerSample();
    const uint32_t frameBytes = channels * width;
    std::vector<uint8_t> bytes(static_cast<size_t>(reader->frames()) * frameBytes);
    const uint32_t got = reader->read(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    const uint32_t frames = got / frameBytes;
    samples.resize(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* s = bytes.data() + static_cast<size_t>(f) * frameBytes + c * width;
            // One-byte samples are unsigned with silence at 128: 0 becomes -1 and 192 becomes 0.5.
            if (width == 1) {
                sum += (static_cast<int>(s[0]) - 128) / 128.0;
            } else {
                int16_t v;
                // Copied rather than read through a cast pointer, since the byte buffer does not
                // hold int16_t objects.
                std::memcpy(&v, s, sizeof v);
                sum += v / 32768.0;
            }
        }
        // A sweep on one of two channels at 0.5, with the other silent, comes out at 0.25.
        samples[f] = static_cast<float>(sum / channels);
    }
    return samples;
}

namespace {

// Sorts its own copy, so the caller's order stays. The values must not be empty. With an even
// count the upper of the two middle values is taken: 3, 5, 8, 9 gives 8.
template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

LatencyCalibration::LatencyCalibration(Settings settings, int runs)
    : pending(std::move(settings)), runCount(std::clamp(runs, 1, kMaxRuns)),
      context(std::make_unique<QObject>()) {
    // Only the sweep is heard while measuring; a count-in stays, as recording has it.
    pending.recordingMetronome = false;
    pending.playbackMetronome = false;
}

// The order matters: the context goes first so that no queued timer can call back into a
// half-destroyed object, then the session, whose song and takes use the folder, and the folder
// last. The folder name is empty when none was made, and then nothing is removed.
LatencyCalibration::~LatencyCalibration() {
    context.reset();
    transport = nullptr;
    session.reset();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// Tying the timer to the context drops the work if the context is destroyed first, which is what
// lets the callers capture this.
void LatencyCalibration::later(std::function<void()> work, std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, context.get(), std::move(work));
}

bool LatencyCalibration::makeSong() {
    const uint32_t outputRate = pending.output->format().samplesPerSec;
    const uint32_t inputRate = pending.input->format().samplesPerSec;
    outcome.inputRate = inputRate;
    if (!pending.input->isOpen() || !pending.output->isOpen() || outputRate == 0 ||
        inputRate == 0) {
        fail("the input or the output device cannot be opened");
        return false;
    }
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "korvalt-calibration-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern names the new folder
    // afterwards.
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
        fail("no scratch folder could be made");
        return false;
    }
    folder = pattern;
    // The count-in and the latency are copied here because pending is moved into the session below
    // and must not be read after that.
    const int32_t countIn = std::clamp(pending.countInMeasures, 0, 2);
    const TimeTicks latency = pending.latency;
    SessionListener* listener = this;
    // A take placed at another rate than the output's is converted into the scratch folder,
    // never into the user's cache.
    session = std::make_unique<SongSession>(folder / "calibration.zelproj", std::move(pending),
                                            listener, ConvertedTakes(folder / "converted"));
    Song* song = &session->song();

    // Both sweeps are made with the lower of the two rates, 44100 for a 44100 input and a 48000
    // output. The reference is at the input's rate, to be compared with the take sample by sample,
    // and the played one at the output's.
    const uint32_t lower = std::min(inputRate, outputRate);
    reference = SweepSignal::make(inputRate, lower);
    const std::vector<float> played = SweepSignal::make(outputRate, lower);
    const std::filesystem::path sweepPath = song->takes().makeTakePath();
    std::unique_ptr<WaveWriter> writer =
        sweepPath.empty() ? nullptr : WaveWriter::create(sweepPath, outputRate, 1, 2);
    if (!writer) {
        fail("no scratch file could be made");
        return false;
    }
    AudioBuffer samples(static_cast<uint32_t>(played.size()), 1, static_cast<int32_t>(outputRate),
                        2);
    for (size_t i = 0; i < played.size(); ++i) {
        // Scaling by 32767 rather than 32768 keeps a full-scale 1.0 within int16_t.
        const auto v = static_cast<int16_t>(std::lround(played[i] * 32767.0f));
        std::memcpy(samples.data() + 2 * i, &v, sizeof v);
    }
    const bool written = writer->append(samples) && writer->finish();
    writer->close();
    if (!written) {
        fail("no scratch file could be made");
        return false;
    }

    // Recorded from 0: the sweep plays from kLeadMs on, and at least kLeadMs after the
    // song rendered L ahead starts.
    sweepAt = TimeTicks::fromMilliseconds(kLeadMs) + std::max(latency, TimeTicks());
    // With a latency of 200 ms the sweep sits at 700 ms; a latency of zero or less leaves it at
    // 500 ms.
    auto segment = std::make_unique<Segment>(sweepAt);
    segment->setFile(sweepPath);
    song->addTrack()->addSegment(std::move(segment));
    // The takes go onto a track of their own, one at a time.
    session->selectTrack(song->addTrack());
    // For a sweep of one second and a latency of 200 ms, this is 700 - 200 + 1000 + 1500 = 3000
    // ms.
    stopAt = sweepAt - latency + TimeTicks::fromFrames(played.size(), outputRate) +
             TimeTicks::fromMilliseconds(kTailMs);
    // Zero means no timeout was set by the caller. The count-in is added because the position does
    // not cover it: one measure of 4 beats at tempo 120 adds 4 * 60000 / 120 = 2000 ms. A tempo
    // below 1 counts as 1, which avoids dividing by zero.
    if (runTimeout.count() == 0) {
        const int64_t countInMs =
            int64_t{countIn} * song->beatsPerMeasure() * 60000 / std::max(song->tempo(), 1);
        runTimeout = std::chrono::milliseconds(stopAt.count() / 96 + countInMs) +
                     std::chrono::milliseconds(kStallAllowance);
    }
    // Set last, so a transport that is not null means the whole song was built; start also takes
    // it as the sign that it has already begun.
    transport = &session->transport();
    return true;
}

void LatencyCalibration::start(std::function<void(const Run&)> onRun,
                               std::function<void(const Result&)> onDone) {
    // A second call replaces the callbacks but starts no further runs.
    runDone = std::move(onRun);
    resultDone = std::move(onDone);
    if (done || transport) {
        return;
    }
    if (makeSong()) {
        startRun();
    }
}

void LatencyCalibration::startRun() {
    if (done) {
        return;
    }
    stopping = false;
    transport->locate(TimeTicks());
    if (!transport->record(nullptr)) {
        fail("no take file could be made");
        return;
    }
    // Timeouts are not cancelled when a run ends. One left from run 1 that fires during run 2
    // finds serial 1 against 2 and does nothing.
    const uint64_t serial = ++runSerial;
    later(
        [this, serial] {
            if (serial == runSerial && !done && transport->isRecording()) {
                fail("nothing came back from the devices");
            }
        },
        runTimeout);
}

double LatencyCalibration::progress() const {
    if (done) {
        return 1.0;
    }
    double part = 0;
    if (transport && transport->isRecording() && stopAt.count() > 0) {
        part = std::clamp(seconds(transport->position()) / seconds(stopAt), 0.0, 1.0);
    }
    // With 2 of 5 runs done and the third halfway to stopAt, this gives (2 + 0.5) / 5 = 0.5.
    return (static_cast<double>(outcome.runs.size()) + part) / runCount;
}

void LatencyCalibration::onStateChanged(TransportState) {}

void LatencyCalibration::onPositionMoved(const TimeTicks& position) {
    if (stopping || done || !transport || !transport->isRecording() || transport->isCountingIn() ||
        position < stopAt) {
        return;
    }
    // Not from inside the transport's own done event: it refills the buffer after this.
    stopping = true;
    // The stopping flag keeps later position events of the same run from queuing a second stop.
    // Recording is checked again inside, as it may have ended before the timer fires.
    later(
        [this] {
            if (transport->isRecording()) {
                transport->stop();
            }
        },
        std::chrono::milliseconds(0));
}

void LatencyCalibration::onTakeStarted(const std::filesystem::path&, const TimeTicks&) {}

void LatencyCalibration::onTakePlaced(Track* track, bool) {
    // The new take is expected as the track's last segment. Its path is copied before the undo
    // takes that segment off the track, since the file is still to be removed.
    const std::filesystem::path take = track->segments().back()->path();
    if (!done) {
        analyse(take);
    }
    // Measured: off the song again, so that the next run hears the sweep alone.
    session->song().history().undo();
    std::error_code ignored;
    std::filesystem::remove(take, ignored);
    if (done) {
        return; // a take stopped by a failure: the result has been told
    }
    if (static_cast<int>(outcome.runs.size()) < runCount) {
        // Queued because the transport is still finishing its stop here: its change to the stopped
        // state follows this call.
        later([this] { startRun(); }, std::chrono::milliseconds(0));
    } else {
        later([this] { finish(); }, std::chrono::milliseconds(0));
    }
}

// A take without the sweep is still added as a run with found false, so it counts towards runCount
// and is not repeated.
void LatencyCalibration::analyse(const std::filesystem::path& take) {
    Run run;
    run.number = static_cast<int>(outcome.runs.size()) + 1;
    const std::optional<DelayFinder::Found> found = DelayFinder::find(reference, takeSamples(take));
    if (found) {
        const RecordingAlignment& alignment = transport->lastAlignment();
        const RecordingAlignment::Run& r = alignment.run();
        // The output frame at which the sweep's first sample played, and the input frame at
        // which it came back (the take's frame 0 is the input's frame droppedFrames).
        const double played = static_cast<double>(r.countInFrames) +
                              seconds(sweepAt - r.position - r.latency) * r.outputRate;
        const double captured =
            static_cast<double>(found->delay + static_cast<int64_t>(r.droppedFrames));
        // The played frame is converted to the input's rate before subtracting. Output frame 48000
        // at 48000 Hz equals input frame 44100 at 44100 Hz, so a capture at frame 44600 is a lag
        // of 500.
        const double lag = captured - played * r.inputRate / r.outputRate;
        const double residual = lag - alignment.predictedLag();
        // From writing a frame to the output to reading it from the input: the frame counts
        // start with each stream, the output's frame is written its buffer's length before
        // it leaves.
        const double roundTrip =
            r.output && r.input
                ? lag - (r.output->firstFrameTime - r.input->firstFrameTime) * r.inputRate +
                      r.output->bufferLatency * r.inputRate
                : lag;
        run.found = true;
        // At an input rate of 48000, a lag of 1500 with the output starting 10 ms after the input
        // and 20 ms of output buffer gives 1500 - 480 + 960 = 1980. Without timing for both
        // streams the plain lag is used.
        run.roundTrip = std::llround(roundTrip);
        run.residual = static_cast<int32_t>(std::lround(residual));
    }
    outcome.runs.push_back(run);
    if (runDone) {
        runDone(run);
    }
}

void LatencyCalibration::onDiskFull() {
    fail("the disk is full");
}

void LatencyCalibration::onDeviceFailed(TransportDevice device, const std::string& message) {
    fail(std::string(device == TransportDevice::Input ? "the input" : "the output") +
         " failed: " + message);
}

// The first failure stands and later ones are ignored. Setting done before the stop is queued
// makes onTakePlaced discard the interrupted take without measuring it. The result is told at
// once, so the transport may still be running when the caller hears it.
void LatencyCalibration::fail(const std::string& reason) {
    if (done) {
        return;
    }
    outcome.outcome = Outcome::NoSignal;
    outcome.reason = reason;
    done = true;
    if (transport && transport->isPlaying()) {
        later(
            [this] {
                if (transport) {
                    transport->stop();
                }
            },
            std::chrono::milliseconds(0));
    }
    if (resultDone) {
        resultDone(outcome);
    }
}

void LatencyCalibration::finish() {
    if (done) {
        return;
    }
    std::vector<int64_t> trips;
    std::vector<int32_t> residuals;
    int missing = 0;
    for (const Run& run : outcome.runs) {
        if (!run.found) {
            ++missing;
            continue;
        }
        trips.push_back(run.roundTrip);
        residuals.push_back(run.residual);
    }
    // A single missing run makes the whole result NoSignal, and the medians and spread keep their
    // zeros.
    if (missing > 0) {
        outcome.outcome = Outcome::NoSignal;
        outcome.reason = missing == runCount ? "no signal came back"
                                             : "no signal came back in " + std::to_string(missing) +
                                                   " of " + std::to_string(runCount) + " runs";
    } else {
        // The list has at least one entry here, since runCount is at least 1 and no run is
        // missing. Residuals of 4, -10 and 25 have a median of 4 and a spread of 35, which exceeds
        // 32 and is therefore Unstable.
        const auto [low, high] = std::minmax_element(residuals.begin(), residuals.end());
        outcome.spread = *high - *low;
        outcome.roundTrip = median(trips);
        outcome.residual = median(residuals);
        if (outcome.spread > kStableSpread) {
            outcome.outcome = Outcome::Unstable;
            outcome.reason = "the runs disagree by " + std::to_string(outcome.spread) + " samples";
        } else {
            outcome.outcome = Outcome::Stable;
        }
    }
    // Set before the callback, so that isDone and progress already agree with the result it is
    // given.
    done = true;
    if (resultDone) {
        resultDone(outcome);
    }
}
