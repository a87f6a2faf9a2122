/*
 * Renders a song to a WAV file at the asked rate and format and tells how it went. exportMixdown
 * first refuses an output that clashes with the song's own files, then converts the takes that
 * need another rate, sets up the mixdown and checks that its length fits a WAV header. Only then
 * are blocks pulled from the mixdown and appended to a new file, which takes the output's place
 * when complete. Takes that cannot be converted do not stop the export; their reasons go into the
 * result.
 */
#include "engine/ExportMixdown.h"

#include "audio/AudioBuffer.h"
#include "engine/ConvertedTakes.h"
#include "engine/ExportProgress.h"
#include "model/Song.h"
#include "model/WaveWriter.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Compares the files themselves, not the spelling of the paths, so a link to the project file
// counts as the same file. An output that does not exist yet gives an error, which reads as false.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// Refuses an output that would overwrite the project file or one of its takes, or that is no
// file at all.
ExportResult::Outcome outputClash(const Song& song, const fs::path& output) {
    if (sameFile(output, song.path())) {
        return ExportResult::Outcome::OutputIsProject;
    }
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            if (sameFile(output, segment->path())) {
                return ExportResult::Outcome::OutputIsTake;
            }
        }
    }
    std::error_code error;
    // Follows links, so a link to a regular file passes, while a folder or a device such as
    // /dev/null is refused.
    const fs::file_status status = fs::status(output, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return ExportResult::Outcome::OutputNotRegular;
    }
    // Means no objection here; exportMixdown keeps it as its outcome unless a later step fails.
    return ExportResult::Outcome::Written;
}

// The mixdown's blocks into the new file, through the take writer.
// Sets `cancelled` when the progress stopped it.
fileio::Error writeWave(Mixdown& mixdown, const Mixdown::Settings& settings,
                        const fileio::NewFile& file, ExportProgress* progress, bool& cancelled) {
    // Cleared because a null writer gives no reason itself; an old error number would otherwise be
    // reported as the cause.
    errno = 0;
    std::unique_ptr<WaveWriter> writer = WaveWriter::create(
        file.path, settings.sampleRate, settings.channels, settings.bytesPerSample);
    if (!writer) {
        return fileio::Error::of(errno, "writing the header of " + file.path.native());
    }
    const uint64_t total = mixdown.frameCount();
    if (progress != nullptr) {
        progress->onProgress(0, total);
    }
    for (;;) {
        // Asked once before each call of nextBlocks, so a cancel waits for the one under way. The
        // error makes the caller's replacement fail, and the flag tells this from a real failure.
        if (progress != nullptr && progress->isCancelled()) {
            cancelled = true;
            return fileio::Error::of(ECANCELED, "writing " + file.path.native());
        }
        const AudioBuffer* block = mixdown.nextBlocks();
        if (block == nullptr) {
            break;
        }
        errno = 0;
        if (!writer->append(*block)) {
            // A write that stops short without an error number: the disk is full.
            return fileio::Error::of(errno != 0 ? errno : ENOSPC, "writing " + file.path.native());
        }
        if (progress != nullptr) {
            progress->onProgress(mixdown.framesDone(), total);
        }
    }
    errno = 0;
    if (!writer->finish()) {
        return fileio::Error::of(errno, "writing the sizes into " + file.path.native());
    }
    return {};
}

// Every take of the song heard at another rate than the output's gets its converted copy, here
// and now; the reasons of those that cannot.
std::vector<std::string> convertTakes(Song& song, uint32_t rate, const fs::path& folder) {
    ConvertedTakes cache = folder.empty() ? ConvertedTakes() : ConvertedTakes(folder);
    std::vector<std::string> failures;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const std::shared_ptr<Take>& take = segment->take();
            // Passed over are segments without audio, takes already heard at this rate, and takes
            // whose conversion to it has failed before; the reason of the last kind is not listed.
            if (!take || !take->hasAudio() || take->isHeardAt(rate) ||
                take->conversionAt(rate) == Take::Conversion::Failed) {
                continue;
            }
            const ConvertedTakes::Result made = cache.copyAt(take->path(), rate);
            // A finished copy counts only once the take has accepted it; otherwise the take is
            // marked as failed at this rate.
            if (made.ok() && take->conversionReady(rate, made.copy)) {
                continue;
            }
            take->conversionFailed(rate);
            failures.push_back(made.ok() ? "cannot read " + made.copy.native()
                                         : made.error.message());
        }
    }
    return failures;
}

} // namespace

std::string ExportResult::reason() const {
    switch (outcome) {
    case Outcome::Written:
        return {};
    case Outcome::Cancelled:
        return "cancelled";
    case Outcome::OutputIsProject:
        return "the output is the project file itself";
    case Outcome::OutputIsTake:
        return "the output is one of the song's takes";
    case Outcome::OutputNotRegular:
        return "not a regular file";
    case Outcome::TooLong:
        return std::to_string(frames) + " frames are more than a WAV file can hold";
    case Outcome::Failed:
        return error.message();
    }
    return {};
}

ExportResult exportMixdown(Song& song, const ExportOptions& options, ExportProgress* progress,
                           const fs::path& convertedFolder) {
    ExportResult result;
    result.outcome = outputClash(song, options.output);
    if (result.outcome != ExportResult::Outcome::Written) {
        return result;
    }
    result.unconverted = convertTakes(song, options.mixdown.sampleRate, convertedFolder);
    Mixdown mixdown(song, options.mixdown);
    result.frames = mixdown.frameCount();
    // The header's sizes are 32-bit: the RIFF size, 36 + the sample bytes, must fit.
    if (result.frames * options.mixdown.bytesPerSample * options.mixdown.channels >
        UINT32_MAX - 36) {
        // With 16-bit stereo a frame is 4 bytes, so 1073741814 frames (4294967256 bytes) still
        // pass the limit of 4294967259, and one more does not.
        result.outcome = ExportResult::Outcome::TooLong;
        return result;
    }
    bool cancelled = false;
    fileio::ReplaceOptions replace;
    replace.suffix = ".partial";
    result.error = fileio::replaceAtomically(
        options.output,
        [&](const fileio::NewFile& file) {
            return writeWave(mixdown, options.mixdown, file, progress, cancelled);
        },
        replace);
    if (result.error.failed()) {
        result.outcome =
            cancelled ? ExportResult::Outcome::Cancelled : ExportResult::Outcome::Failed;
    }
    return result;
}
