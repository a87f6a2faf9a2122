// korvalt-latency: measures the round trip from the stored output device to the stored input
// device (connected to each other) as the settings dialog's "Calibrate..." does, through the
// transport's own recording, and with --store keeps the residual for the pair. Needs no
// display; the devices' done events come through a Qt Core event loop.
#include "KorvaltVersion.h"
#include "device/DeviceChoice.h"
#include "device/DeviceFormatList.h"
#include "device/Settings.h"
#include "device/StoredSettings.h"
#include "engine/session/LatencyCalibration.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Also the exit code when --store finds no stored settings or the residual cannot be saved.
constexpr int kUnstable = 1;
constexpr int kBadArguments = 2;

constexpr char kUsage[] =
    "usage: korvalt-latency [--store] [--runs N]\n"
    "       korvalt-latency --help | --version\n"
    "\n"
    "Measures the round trip from the output device to the input device of the stored\n"
    "settings, which must be connected to each other (a cable from the output to the input, or\n"
    "the microphone held to the speaker): a sweep is played and recorded N times, as recording\n"
    "a take does, and found in each take to the sample.\n"
    "  --store  when the runs agree, keep the residual for this pair of devices and formats:\n"
    "           takes recorded with them line up with the song from then on\n"
    "  --runs   how many times to measure, 1 to 100 (default 5)\n"
    "Exit status: 0 the runs agree, 1 no signal came back or the runs disagree, 2 bad\n"
    "arguments.\n";

struct Options {
    bool store = false;
    int runs = LatencyCalibration::kDefaultRuns;
};

// Hands back the exit code, so that the parser can report a mistake and leave in one statement.
int usageError(const std::string& what) {
    std::fprintf(stderr, "korvalt-latency: %s\n%s", what.c_str(), kUsage);
    return kBadArguments;
}

// Fills the options; -1 when they are good, else the exit code.
int parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Arguments are taken in order and the first that ends the parse wins: "--store --help"
        // shows the help, while an unknown argument before --help is a usage error.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("korvalt-latency %s\n", KORVALT_VERSION);
            return 0;
        }
        if (arg == "--store") {
            options.store = true;
            continue;
        }
        if (arg != "--runs") {
            return usageError("unknown argument " + std::string(arg));
        }
        if (i + 1 >= argc) {
            return usageError("--runs needs a value");
        }
        // Steps past the value so that the loop does not take it for an argument of its own. When
        // --runs is given twice, the later number counts.
        const std::string_view value = argv[++i];
        int runs = 0;
        // Three characters are enough for the largest count. "25" builds up as 2, then 2 * 10 + 5
        // = 25; "007" is taken as 7, but "0100" is refused for its length, and "-5" for its sign.
        bool digits = !value.empty() && value.size() <= 3;
        for (char c : value) {
            digits = digits && c >= '0' && c <= '9';
            runs = runs * 10 + (c - '0');
        }
        if (!digits || runs < 1 || runs > LatencyCalibration::kMaxRuns) {
            return usageError("bad value for --runs: '" + std::string(value) + "' (1 to 100)");
        }
        options.runs = runs;
    }
    return -1;
}

// Frames as milliseconds with one decimal: 480 frames at 48000 Hz give "10.0". A rate of 0 gives
// "0.0" instead of a division by zero.
std::string milliseconds(int64_t frames, uint32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate > 0 ? 1000.0 * frames / rate : 0.0);
    return text;
}

// The one thing the signal handler touches. This type can be written from a handler without being
// torn, and volatile makes the timer in main read it afresh each time.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int exitCode = parseArguments(argc, argv, options); exitCode >= 0) {
        return exitCode;
    }
    // Made after the arguments are read, so --help, --version and usage errors end before Qt
    // starts, but before the timer and the calibration, which need its event loop.
    QCoreApplication app(argc, argv);

    StoredSettings stored;
    loadStoredSettings(stored);
    // Only --store insists on stored settings. A plain measurement goes on with whatever loading
    // left in stored.
    if (options.store && !stored.present) {
        std::fputs("korvalt-latency: no settings are stored yet: choose the devices in Korvalt's "
                   "settings first\n",
                   stderr);
        return kUnstable;
    }
    // Must stay unchanged to the end: the indexes in choice refer to these lists, and the names
    // and formats saved with the residual are read from them.
    const DeviceFormatList formats;
    const DeviceChoice choice = chooseDevices(formats, stored);
    Settings settings =
        makeSettings(formats, choice.inputIndex, choice.outputIndex, stored.latencyMs,
                     stored.playbackMetronome != 0, stored.recordingMetronome != 0);
    // Stored numbers outside the range are pulled to its nearest end: a click volume of 250
    // becomes 100, a count-in of -1 becomes 0.
    settings.clickVolume = std::clamp(stored.clickVolume, 0, 100);
    settings.countInMeasures = std::clamp(stored.countInMeasures, 0, 2);

    LatencyCalibration calibration(std::move(settings), options.runs);
    // Ctrl-C ends the measurement between events, so that its scratch folder goes.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    QTimer watch;
    // A signal handler may not call into Qt, so the loop looks at the flag every 100 ms and leaves
    // from here. The code 130 tells an interruption from the 0 of a finished measurement; SIGTERM
    // ends with it too.
    QObject::connect(&watch, &QTimer::timeout, [&app] {
        if (interrupted != 0) {
            app.exit(130);
        }
    });
    watch.start(100);
    calibration.start(
        [](const LatencyCalibration::Run& run) {
            if (run.found) {
                std::printf("run %d: round trip %lld samples, residual %d\n", run.number,
                            static_cast<long long>(run.roundTrip), run.residual);
            } else {
                std::printf("run %d: no signal came back\n", run.number);
            }
            // Standard output is buffered in blocks when it goes to a pipe or a file; flushing
            // lets each run's line appear as soon as it is measured.
            std::fflush(stdout);
        },
        [&app](const LatencyCalibration::Result&) { app.exit(0); });
    // The order of the two tests matters. A calibration that finished within start() has already
    // called exit(), which has no effect before exec(), so entering the loop then would wait for
    // an end that had already come.
    if (!calibration.isDone() && app.exec() == 130) {
        std::fputs("korvalt-latency: interrupted\n", stderr);
        return 130;
    }

    const LatencyCalibration::Result& result = calibration.result();
    // Printed for runs that disagree as well, so that the spread can be seen before the error
    // below.
    if (!result.runs.empty() && result.outcome != LatencyCalibration::Outcome::NoSignal) {
        std::printf("round trip %lld samples (%s ms), residual %d samples, spread %d samples\n",
                    static_cast<long long>(result.roundTrip),
                    milliseconds(result.roundTrip, result.inputRate).c_str(), result.residual,
                    result.spread);
    }
    // Past this point the outcome is Stable, so a residual from runs that disagree is never
    // stored.
    if (result.outcome != LatencyCalibration::Outcome::Stable) {
        std::fprintf(stderr, "korvalt-latency: no stable signal came back: %s\n",
                     result.reason.c_str());
        return kUnstable;
    }
    if (options.store) {
        const DeviceFormat& in = formats.inputs()[static_cast<size_t>(choice.inputIndex)];
        const DeviceFormat& out = formats.outputs()[static_cast<size_t>(choice.outputIndex)];
        // Each device is given by its name and format together, the same entries that were
        // measured, so the residual is kept for this pair in these formats.
        const fileio::Error error =
            saveLatencyResidual({in.name, in.format}, {out.name, out.format}, result.residual);
        if (error.failed()) {
            std::fprintf(stderr, "korvalt-latency: the residual could not be stored: %s\n",
                         error.message().c_str());
            return kUnstable;
        }
        std::printf("stored residual %d samples for %s and %s\n", result.residual,
                    QString::fromStdU16String(in.text).toStdString().c_str(),
                    QString::fromStdU16String(out.text).toStdString().c_str());
    }
    return 0;
}
