// korvalt-render: mixes a song down into one WAV, FLAC or Ogg Vorbis file, block by block, exactly
// as playback fills its output buffers (exportMixdown does the work, converting takes at other
// rates first). This front end reads the arguments, shows the progress and turns the result into a
// message and an exit code. Links only the plain layers: no GUI, no audio device.
#include "KorvaltVersion.h"
#include "engine/export/ExportMixdown.h"
#include "engine/export/ExportProgress.h"
#include "engine/export/ExportStems.h"
#include "model/Song.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;
constexpr unsigned kMostThreads = 1024;

constexpr char kUsage[] =
    "usage: korvalt-render PROJECT.zelproj OUT.wav|OUT.flac|OUT.ogg\n"
    "                      [--rate 11025|22050|44100|48000] [--bits 8|16|24] [--channels 1|2]\n"
    "                      [--click] [--start SECONDS] [--length SECONDS] [--threads N]\n"
    "                      [--stems DIR]\n"
    "       korvalt-render --help | --version\n"
    "\n"
    "Mixes the song of a project file down into a PCM WAV, FLAC or Ogg Vorbis file, as the\n"
    "output's extension says (.wav, .flac or .ogg).\n"
    "  --rate      sample rate in Hz (default 44100)\n"
    "  --bits      bits per sample (default 16): 8, 16 or 24 for WAV, 16 or 24 for FLAC;\n"
    "              24 bits hold the 16-bit mix shifted left by 8. Ogg Vorbis: quality 6\n"
    "  --channels  1: mono (the default), pan not heard; 2: stereo, each track by its pan\n"
    "  --click     add the metronome click, on the song's tempo and signature\n"
    "  --start     song position to start at, in seconds (default 0)\n"
    "  --length    length in seconds (default: to the end of the last take, in whole blocks\n"
    "              of 8192 frames; with --click and no takes, 4 measures)\n"
    "  --threads   threads that render the mixdown (default: one per core, at most 4, fewer\n"
    "              for a song with little to mix); the output is the same for any number\n"
    "  --stems     also one file per track in DIR (made when missing), named after the\n"
    "              track, each the song with only that track heard, without the click\n"
    "Takes in another format are converted as playback does: another width exactly, another\n"
    "rate through a converted copy in the user's cache folder.\n";

struct Options {
    fs::path project;
    fs::path output;
    Mixdown::Settings settings;
    std::optional<uint32_t> bits;  // as given with --bits
    unsigned threads = 0;          // 0: one per core
    std::optional<fs::path> stems; // the folder of --stems
};

// Plain decimal seconds, "12", "0.5", ".25", to ticks, truncated. No sign, exponent or
// other characters; at most 9 digits before the point, so every later sum stays in range.
std::optional<TimeTicks> parseSeconds(std::string_view text) {
    int64_t whole = 0;
    int64_t fractionTicks = 0;
    size_t i = 0;
    size_t wholeDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++wholeDigits) {
        if (wholeDigits == 9) {
            return std::nullopt;
        }
        whole = whole * 10 + (text[i] - '0');
    }
    size_t fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        int64_t scale = 1;
        int64_t numerator = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fractionDigits) {
            // Digits past the tenth change less than a tick.
            if (fractionDigits < 10) {
                numerator = numerator * 10 + (text[i] - '0');
                scale *= 10;
            }
        }
        fractionTicks = numerator * TimeTicks::kTicksPerSecond / scale;
    }
    if (i != text.size() || wholeDigits + fractionDigits == 0) {
        return std::nullopt;
    }
    return TimeTicks(whole * TimeTicks::kTicksPerSecond + fractionTicks);
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "korvalt-render: %s\n%s", what.c_str(), kUsage);
    return kBadArguments;
}

// Fills the options; returns -1 when they are good, else the exit code.
int parseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string_view> files;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("korvalt-render %s\n", KORVALT_VERSION);
            return 0;
        }
        if (arg == "--click") {
            options.settings.click = true;
            continue;
        }
        const bool takesValue = arg == "--rate" || arg == "--bits" || arg == "--channels" ||
                                arg == "--start" || arg == "--length" || arg == "--threads" ||
                                arg == "--stems";
        if (!takesValue) {
            return usageError("unknown option " + std::string(arg));
        }
        if (i + 1 >= argc) {
            return usageError(std::string(arg) + " needs a value");
        }
        const std::string_view value = argv[++i];
        const std::string bad =
            "bad value for " + std::string(arg) + ": '" + std::string(value) + "'";
        if (arg == "--stems") {
            if (value.empty()) {
                return usageError(bad + " (a folder)");
            }
            options.stems = fs::path(value);
        } else if (arg == "--rate") {
            if (value == "11025" || value == "22050" || value == "44100" || value == "48000") {
                options.settings.sampleRate = static_cast<uint32_t>(std::stoul(std::string(value)));
            } else {
                return usageError(bad + " (11025, 22050, 44100 or 48000)");
            }
        } else if (arg == "--channels") {
            if (value == "1" || value == "2") {
                options.settings.channels = value == "1" ? 1 : 2;
            } else {
                return usageError(bad + " (1 or 2)");
            }
        } else if (arg == "--bits") {
            if (value == "8" || value == "16" || value == "24") {
                options.bits = static_cast<uint32_t>(std::stoul(std::string(value)));
            } else {
                return usageError(bad + " (8, 16 or 24)");
            }
        } else if (arg == "--threads") {
            // 1 to 1024: more threads than that would only wait for one another.
            unsigned threads = 0;
            bool digits = !value.empty() && value.size() <= 4;
            for (size_t k = 0; digits && k < value.size(); ++k) {
                digits = value[k] >= '0' && value[k] <= '9';
                threads = threads * 10 + static_cast<unsigned>(value[k] - '0');
            }
            if (!digits || threads < 1 || threads > kMostThreads) {
                return usageError(bad + " (a whole number from 1 to 1024)");
            }
            options.threads = threads;
        } else {
            const std::optional<TimeTicks> seconds = parseSeconds(value);
            if (!seconds) {
                return usageError(bad + " (seconds: 0 or more, such as 12 or 1.5)");
            }
            if (arg == "--start") {
                options.settings.start = *seconds;
            } else {
                options.settings.length = *seconds;
            }
        }
    }
    if (files.size() != 2) {
        return usageError(files.size() < 2 ? "a project file and an output file are needed"
                                           : "too many file names");
    }
    options.project = files[0];
    options.output = files[1];
    return -1;
}

// The signal that asked the tool to stop, 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

void noteStopSignal(int signal) {
    stopSignal = signal;
}

// An interrupted mixdown stops at its next blocks and leaves no partial file behind; the tool
// then ends by the same signal. So for every signal whose default is to end the process but
// SIGKILL: those of a fault (SIGSEGV, ...) are noted once, so that a real fault, which comes
// back at once, still ends the process then. A file size limit fails the write (EFBIG) like a
// full disk instead of killing the process.
void handleSignals() {
    struct sigaction note {};
    note.sa_handler = noteStopSignal;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGXCPU, SIGPIPE, SIGPOLL, SIGPWR, SIGSTKFLT, SIGABRT}) {
        ::sigaction(signal, &note, nullptr);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        ::sigaction(signal, &note, nullptr);
    }
    struct sigaction once = note;
    once.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        ::sigaction(signal, &once, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

// A percentage on standard error, where that is a terminal; stops when a signal came.
class TerminalProgress : public ExportProgress {
public:
    TerminalProgress() : shown(::isatty(2) == 1) {}
    void onProgress(uint64_t done, uint64_t total) override {
        if (!shown || total == 0) {
            return;
        }
        const auto percent = static_cast<int>(done * 100 / total);
        if (percent != lastPercent) {
            lastPercent = percent;
            std::fprintf(stderr, "\rkorvalt-render: %3d%%", percent);
            std::fflush(stderr);
        }
    }
    bool isCancelled() override { return stopSignal != 0; }
    void end() {
        if (shown && lastPercent >= 0) {
            std::fputc('\n', stderr);
        }
    }

private:
    bool shown;
    int lastPercent = -1;
};

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The file format from the output's extension and --bits; -1 when they make one, else the
// exit code (a usage error).
int chooseFormat(const Options& options, ExportOptions& chosen) {
    const std::string extension = lowerCase(options.output.extension().string());
    const uint32_t bits = options.bits.value_or(16);
    const std::string badBits = "bad value for --bits: '" + std::to_string(bits) + "'";
    if (extension == ".wav") {
        chosen.format = bits == 24 ? ExportFormat::Wav24 : ExportFormat::Wav;
        chosen.mixdown.bytesPerSample = bits == 8 ? 1 : 2;
    } else if (extension == ".flac") {
        if (bits == 8) {
            return usageError(badBits + " (16 or 24 for FLAC)");
        }
        chosen.format = bits == 24 ? ExportFormat::Flac24 : ExportFormat::Flac16;
    } else if (extension == ".ogg") {
        if (options.bits) {
            return usageError("--bits is for WAV and FLAC, not Ogg Vorbis");
        }
        chosen.format = ExportFormat::OggVorbis;
    } else {
        return usageError("cannot tell the format of " + options.output.string() +
                          " from its extension: use .wav, .flac or .ogg");
    }
    return -1;
}

int render(const Options& options) {
    handleSignals();
    // A render only reads: it makes no audio folder beside the project. A song too big for
    // the memory the process may have is an error, never an abort.
    std::unique_ptr<Song> song;
    try {
        song = std::make_unique<Song>(options.project, Song::AudioFolder::LeaveAlone);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "korvalt-render: not enough memory to load the project file %s\n",
                     options.project.c_str());
        return kFailed;
    }
    // A missing project file would load as an empty song, and one read only in part as part of
    // the song: tell the user instead, with the cause and the place.
    const ProjectLoad& loaded = song->loadResult();
    if (loaded.outcome == ProjectLoad::Outcome::NoFile) {
        std::fprintf(stderr, "korvalt-render: no such project file: %s\n", options.project.c_str());
        return kFailed;
    }
    if (loaded.lostSomething()) {
        std::fprintf(stderr, "korvalt-render: cannot read the project file %s: %s\n",
                     options.project.c_str(), loaded.reason().c_str());
        return kFailed;
    }
    for (const std::string& warning : loaded.warnings) {
        std::fprintf(stderr, "korvalt-render: %s: %s\n", options.project.c_str(), warning.c_str());
    }
    // What protects the song's own files comes first, whatever the output is called.
    if (const ExportResult::Outcome clash = checkOutput(*song, options.output);
        clash != ExportResult::Outcome::Written) {
        ExportResult refused;
        refused.outcome = clash;
        std::fprintf(stderr, "korvalt-render: cannot write %s: %s\n", options.output.c_str(),
                     refused.reason().c_str());
        return kFailed;
    }
    ExportOptions exported;
    exported.mixdown = options.settings;
    exported.output = options.output;
    // The user chose the song and the length: a silent file is what was asked for.
    exported.nothingToExport = ExportOptions::NothingToExport::WriteSilence;
    if (const int chosen = chooseFormat(options, exported); chosen >= 0) {
        return chosen;
    }
    TerminalProgress progress;
    exported.threads = options.threads;
    // The stems' folder is made when missing, and taken away again when nothing went in.
    bool madeStems = false;
    if (options.stems) {
        std::error_code error;
        madeStems = fs::create_directory(*options.stems, error);
        if (error) {
            std::fprintf(stderr, "korvalt-render: cannot make the folder %s: %s\n",
                         options.stems->c_str(), error.message().c_str());
            return kFailed;
        }
    }
    const ExportResult result = options.stems
                                    ? exportStems(*song, exported, *options.stems, &progress)
                                    : exportMixdown(*song, exported, &progress);
    progress.end();
    if (madeStems && !result.ok()) {
        std::error_code ignored;
        fs::remove(*options.stems, ignored); // only while empty
    }
    if (!result.cacheUnusable.empty()) {
        std::fprintf(stderr,
                     "korvalt-render: the cache folder cannot be used, so takes are converted "
                     "without it: %s\n",
                     result.cacheUnusable.c_str());
    }
    for (const std::string& reason : result.unconverted) {
        std::fprintf(stderr, "korvalt-render: a take could not be converted, so it is silent: %s\n",
                     reason.c_str());
    }
    if (stopSignal != 0) {
        // Whatever the export got to, no partial file is left: end as the signal would have.
        const int signal = stopSignal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    switch (result.outcome) {
    case ExportResult::Outcome::Written:
        return 0;
    case ExportResult::Outcome::TakeUnreadable:
        std::fprintf(stderr, "korvalt-render: a take cannot be read: %s\n",
                     result.reason().c_str());
        return kFailed;
    case ExportResult::Outcome::TooLong:
        std::fprintf(stderr, "korvalt-render: %s; use a shorter --length\n",
                     result.reason().c_str());
        return kFailed;
    default:
        // A stem's clash names the stem's file.
        std::fprintf(stderr, "korvalt-render: cannot write %s: %s\n",
                     result.error.code == 0 && !result.error.action.empty()
                         ? result.error.action.c_str()
                         : options.output.c_str(),
                     result.reason().c_str());
        return kFailed;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parseArguments(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }
    return render(options);
}
