// korvalt-render: mixes a song down into one WAV file, block by block, exactly as playback
// fills its output buffers (several blocks at a time, each take read once for all of them).
// Links only the plain layers: no GUI, no audio device.
#include "KorvaltVersion.h"
#include "audio/AudioBuffer.h"
#include "model/FileIo.h"
#include "model/Mixdown.h"
#include "model/Song.h"
#include "model/WaveWriter.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

constexpr char kUsage[] =
    "usage: korvalt-render PROJECT.zelproj OUT.wav [--rate 11025|22050|44100] [--bits 8|16]\n"
    "                      [--click] [--start SECONDS] [--length SECONDS]\n"
    "       korvalt-render --help | --version\n"
    "\n"
    "Mixes the song of a project file down into a mono PCM WAV file.\n"
    "  --rate    sample rate in Hz (default 44100)\n"
    "  --bits    bits per sample (default 16)\n"
    "  --click   add the metronome click, on the song's tempo and signature\n"
    "  --start   song position to start at, in seconds (default 0)\n"
    "  --length  length in seconds (default: to the end of the last take, in whole blocks of\n"
    "            8192 frames; with --click and no takes, 4 measures)\n"
    "Takes are heard only where their format is the output's.\n";

struct Options {
    fs::path project;
    fs::path output;
    Mixdown::Settings settings;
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
        const bool takesValue =
            arg == "--rate" || arg == "--bits" || arg == "--start" || arg == "--length";
        if (!takesValue) {
            return usageError("unknown option " + std::string(arg));
        }
        if (i + 1 >= argc) {
            return usageError(std::string(arg) + " needs a value");
        }
        const std::string_view value = argv[++i];
        const std::string bad =
            "bad value for " + std::string(arg) + ": '" + std::string(value) + "'";
        if (arg == "--rate") {
            if (value == "11025" || value == "22050" || value == "44100") {
                options.settings.sampleRate = static_cast<uint32_t>(std::stoul(std::string(value)));
            } else {
                return usageError(bad + " (11025, 22050 or 44100)");
            }
        } else if (arg == "--bits") {
            if (value == "8" || value == "16") {
                options.settings.bytesPerSample = value == "8" ? 1 : 2;
            } else {
                return usageError(bad + " (8 or 16)");
            }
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

// A regular file that can be opened and read.
bool readableFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    char byte;
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::read(fd, &byte, 1) >= 0;
    ::close(fd);
    return ok;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// Refuses an output that would overwrite the project file or one of its takes. Empty if
// the output may be written.
std::string outputClash(const Song& song, const Options& options) {
    if (sameFile(options.output, options.project)) {
        return "the output is the project file itself";
    }
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            if (sameFile(options.output, segment->path())) {
                return "the output is one of the song's takes";
            }
        }
    }
    std::error_code error;
    const fs::file_status status = fs::status(options.output, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return "not a regular file";
    }
    return {};
}

// The partial file being written, for the signal handler to remove; empty when there is none.
char partialPath[4096];

void removePartialAndDie(int signal) {
    if (partialPath[0] != '\0') {
        ::unlink(partialPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// An interrupted mixdown leaves no partial file behind; a file size limit fails the write
// (EFBIG) like a full disk instead of killing the process.
void handleSignals(const fs::path& partial) {
    if (partial.native().size() < sizeof partialPath) {
        std::memcpy(partialPath, partial.c_str(), partial.native().size() + 1);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, removePartialAndDie);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

// A new empty file beside the output, created exclusively; empty path when none can be made.
fs::path reservePartialFile(const fs::path& output) {
    fs::path partial;
    const int fd = fileio::createNew(
        [&output](unsigned attempt) {
            return fs::path(output.native() + ".partial-" + std::to_string(::getpid()) + "-" +
                            std::to_string(attempt));
        },
        1000, 0666, partial);
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return partial;
}

bool syncToDisk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

int cannotWrite(const fs::path& output, const fs::path& partial, int error) {
    std::fprintf(stderr, "korvalt-render: cannot write %s: %s\n", output.c_str(),
                 error != 0 ? std::strerror(error) : "write failed");
    if (!partial.empty()) {
        ::unlink(partial.c_str());
    }
    return kFailed;
}

class Progress {
public:
    explicit Progress(uint64_t total) : totalFrames(total), shown(::isatty(2) == 1) {}
    void update(uint64_t done) {
        if (!shown || totalFrames == 0) {
            return;
        }
        const auto percent = static_cast<int>(done * 100 / totalFrames);
        if (percent != lastPercent) {
            lastPercent = percent;
            std::fprintf(stderr, "\rkorvalt-render: %3d%%", percent);
            std::fflush(stderr);
        }
    }
    void end() {
        if (shown && lastPercent >= 0) {
            std::fputc('\n', stderr);
        }
    }

private:
    uint64_t totalFrames;
    bool shown;
    int lastPercent = -1;
};

int render(const Options& options) {
    // A missing project file would load as an empty song: tell the user instead.
    if (!readableFile(options.project)) {
        std::fprintf(stderr, "korvalt-render: no such project file: %s\n", options.project.c_str());
        return kFailed;
    }
    Song song(options.project);
    const std::string clash = outputClash(song, options);
    if (!clash.empty()) {
        std::fprintf(stderr, "korvalt-render: cannot write %s: %s\n", options.output.c_str(),
                     clash.c_str());
        return kFailed;
    }

    Mixdown mixdown(song, options.settings);
    // The header's sizes are 32-bit: the RIFF size, 36 + the sample bytes, must fit.
    const uint64_t bytes = mixdown.frameCount() * options.settings.bytesPerSample;
    if (bytes > UINT32_MAX - 36) {
        std::fprintf(stderr,
                     "korvalt-render: %llu frames are more than a WAV file can hold; "
                     "use a shorter --length\n",
                     static_cast<unsigned long long>(mixdown.frameCount()));
        return kFailed;
    }

    // Written beside the output and renamed over it once complete, so a failure leaves
    // no half-written file under the output's name, and an older one stays as it was.
    const fs::path partial = reservePartialFile(options.output);
    if (partial.empty()) {
        return cannotWrite(options.output, partial, errno);
    }
    handleSignals(partial);
    errno = 0;
    std::unique_ptr<WaveWriter> writer = WaveWriter::create(partial, options.settings.sampleRate, 1,
                                                            options.settings.bytesPerSample);
    if (!writer) {
        return cannotWrite(options.output, partial, errno);
    }
    Progress progress(mixdown.frameCount());
    progress.update(0);
    while (const AudioBuffer* block = mixdown.nextBlocks()) {
        errno = 0;
        if (!writer->append(*block)) {
            const int error = errno;
            progress.end();
            return cannotWrite(options.output, partial, error);
        }
        progress.update(mixdown.framesDone());
    }
    progress.end();
    errno = 0;
    if (!writer->finish()) {
        return cannotWrite(options.output, partial, errno);
    }
    writer->close();
    writer.reset();
    errno = 0;
    if (!syncToDisk(partial) || ::rename(partial.c_str(), options.output.c_str()) != 0) {
        return cannotWrite(options.output, partial, errno);
    }
    partialPath[0] = '\0';
    return 0;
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
