// Measures the round trip from the output to the input, for a pair of devices connected to each
// other (a cable from the output to the input, or the microphone held to the speaker), through
// the transport's own recording, so that what it finds is what recording needs. Each run
// records a take over a scratch song that holds a sine sweep (SweepSignal), finds the sweep in
// the take to the sample (DelayFinder), and sets where it was found against where the
// transport's alignment placed it: the difference is the residual that the streams' timing
// does not predict (Settings::latencyResidual). The runs are stable when their residuals
// agree within kStableSpread frames.
//
// UI thread only, driven by the devices' done events: the caller runs a Qt event loop until
// the result has been told. The scratch song lives in a folder of its own under the system's
// temporary folder, removed with the calibration; a SongSession runs it, each take placed on
// a track of its own and taken off again (an undo) once measured.
#pragma once

#include "device/Settings.h"
#include "engine/session/SessionListener.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class SongSession;
class Transport;

class LatencyCalibration : private SessionListener {
public:
    static constexpr int kDefaultRuns = 5;
    static constexpr int kMaxRuns = 100;
    // Input frames by which the runs' residuals may differ and still be one.
    // Two blocking streams, each timed by its transfers, leave about ±15 frames from run to
    // run on a busy machine.
    static constexpr int32_t kStableSpread = 32;

    struct Run {
        int number = 0;     // from 1
        bool found = false; // the sweep came back
        // Input frames from writing a frame to the output to reading it back from the input,
        // as measured.
        int64_t roundTrip = 0;
        int32_t residual = 0; // input frames: measured less predicted
    };

    enum class Outcome { Stable, NoSignal, Unstable };

    struct Result {
        Outcome outcome = Outcome::NoSignal;
        std::vector<Run> runs;
        // Of the runs, when stable: the median round trip and residual, and how far the
        // residuals spread (largest less smallest).
        int64_t roundTrip = 0;
        int32_t residual = 0;
        int32_t spread = 0;
        uint32_t inputRate = 0;
        // Why it is not stable, in words (no capital, no full stop).
        std::string reason;
    };

    // The devices of `settings` become the calibration's; `runs` is cut to 1..kMaxRuns. The
    // settings' own residual plays no part: the one measured replaces it.
    LatencyCalibration(Settings settings, int runs);
    ~LatencyCalibration() override;
    LatencyCalibration(const LatencyCalibration&) = delete;
    LatencyCalibration& operator=(const LatencyCalibration&) = delete;

    // Starts the first run; `onRun` hears of each run when it is done, `onDone` of the result
    // (once; from inside start already when nothing can be measured). Both may be empty.
    void start(std::function<void(const Run&)> onRun, std::function<void(const Result&)> onDone);
    // How far it has got, 0 to 1: the runs done and the part of the one running.
    double progress() const;
    bool isDone() const { return done; }
    const Result& result() const { return outcome; }
    // A run that has not ended this long after it started has failed: nothing came back from
    // the devices. Ten seconds beyond the run's own length unless set.
    void setRunTimeout(std::chrono::milliseconds timeout) { runTimeout = timeout; }

    // A take's samples, its channels averaged, as -1 to 1; none when it cannot be read.
    static std::vector<float> takeSamples(const std::filesystem::path& take);

private:
    void onStateChanged(TransportState state) override;
    void onPositionMoved(const TimeTicks& position) override;
    void onTakeStarted(const std::filesystem::path& take, const TimeTicks& position) override;
    void onTakePlaced(Track* track, bool newTrack) override;
    void onDiskFull() override;
    void onDeviceFailed(TransportDevice device, const std::string& message) override;

    bool makeSong();
    void startRun();
    void later(std::function<void()> work, std::chrono::milliseconds delay);
    void analyse(const std::filesystem::path& take);
    void fail(const std::string& reason);
    void finish();

    Settings pending; // until the transport takes them
    int runCount;
    std::chrono::milliseconds runTimeout{0};
    std::filesystem::path folder;
    std::unique_ptr<SongSession> session;
    Transport* transport = nullptr;   // the session's
    std::unique_ptr<QObject> context; // its timers go with it
    std::vector<float> reference;     // the sweep at the input's rate
    TimeTicks sweepAt;                // where the sweep sits in the song
    TimeTicks stopAt;                 // a run stops when the position gets here
    bool stopping = false;
    bool done = false;
    uint64_t runSerial = 0; // tells a run's timeout from a later run's
    std::function<void(const Run&)> runDone;
    std::function<void(const Result&)> resultDone;
    Result outcome;
};
