#include "engine/export/ExportMixdown.h"

#include "audio/AudioBuffer.h"
#include "engine/convert/ConvertedTakes.h"
#include "engine/export/ExportProgress.h"
#include "engine/export/ExportWriter.h"
#include "engine/export/ParallelMixdown.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The output as found once, before it is compared with every file of the song: the file there
// now (its device and inode) or, where none is there yet, its folder's and its name. Writing
// replaces the entry of that name in that folder, so a missing output clashes only with a
// missing file of the same name in the same folder.
struct OutputPlace {
    explicit OutputPlace(const fs::path& output) : path(output), name(output.filename()) {
        struct stat found {};
        exists = ::stat(output.c_str(), &found) == 0;
        missing = !exists && (errno == ENOENT || errno == ENOTDIR);
        device = found.st_dev;
        inode = found.st_ino;
        plainName = !name.empty() && name != "." && name != "..";
    }

    // One stat for a file that is there; a missing one is compared by folder and name, each
    // folder looked at once in a row of files in the same folder.
    bool isAt(const fs::path& other) {
        struct stat found {};
        const bool otherExists = ::stat(other.c_str(), &found) == 0;
        if (otherExists && exists) {
            return found.st_dev == device && found.st_ino == inode;
        }
        if (otherExists && missing) {
            return false; // a file that is there is not one that is not
        }
        if (!otherExists && missing && plainName) {
            if (other.filename() != name) {
                return false;
            }
            if (outputFolder() && otherFolder(other)) {
                return lastDevice == folderDevice && lastInode == folderInode;
            }
        }
        return sameResolvedPath(other);
    }

    // The output's folder: found once; false when it cannot be looked at.
    bool outputFolder() {
        if (!folderLooked) {
            folderLooked = true;
            folderFound = folderId(path, folderDevice, folderInode);
        }
        return folderFound;
    }

    // The folder of `other` into lastDevice and lastInode: false when it cannot be looked
    // at. The last folder is remembered, for the files of one folder in a row.
    bool otherFolder(const fs::path& other) {
        fs::path folder = other.parent_path();
        if (!lastFolderLooked || folder != lastFolder) {
            lastFolderLooked = true;
            lastFolder = std::move(folder);
            lastFolderFound = folderId(other, lastDevice, lastInode);
        }
        return lastFolderFound;
    }

    static bool folderId(const fs::path& file, dev_t& folderDevice, ino_t& folderInode) {
        const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
        struct stat found {};
        if (::stat(folder.c_str(), &found) != 0) {
            return false;
        }
        folderDevice = found.st_dev;
        folderInode = found.st_ino;
        return true;
    }

    // Both paths made absolute and plain; the way for what is neither there nor in a folder
    // that is.
    bool sameResolvedPath(const fs::path& other) {
        std::error_code error;
        if (!resolved) {
            resolved = true;
            plain = fs::weakly_canonical(path, error);
            plainFailed = static_cast<bool>(error);
        }
        if (plainFailed) {
            return false;
        }
        const fs::path plainOther = fs::weakly_canonical(other, error);
        return !error && plainOther == plain;
    }

    fs::path path;
    fs::path name;
    bool exists = false;
    bool missing = false; // not there (rather than not to be looked at)
    bool plainName = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool folderLooked = false;
    bool folderFound = false;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    bool lastFolderLooked = false;
    bool lastFolderFound = false;
    fs::path lastFolder;
    dev_t lastDevice = 0;
    ino_t lastInode = 0;
    bool resolved = false;
    bool plainFailed = false;
    fs::path plain;
};

// Refuses an output that would overwrite the project file, one of its takes (those the journal
// will put back on the song included) or the journal, or that is no file at all.
ExportResult::Outcome outputClash(const Song& song, const fs::path& output) {
    OutputPlace place(output);
    if (place.isAt(song.path())) {
        return ExportResult::Outcome::OutputIsProject;
    }
    // Segments split from one take share its file: each file is looked at once.
    std::unordered_set<const Take*> seen;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const Take* take = segment->take().get();
            if (take != nullptr && !seen.insert(take).second) {
                continue;
            }
            if (place.isAt(segment->path())) {
                return ExportResult::Outcome::OutputIsTake;
            }
        }
    }
    const RecordingJournal journal(song.path());
    if (place.isAt(journal.path())) {
        return ExportResult::Outcome::OutputIsJournal;
    }
    for (const RecordingJournal::Entry& entry : journal.read()) {
        if (place.isAt(song.audioFolder() / entry.takeName)) {
            return ExportResult::Outcome::OutputIsTake;
        }
    }
    std::error_code error;
    const fs::file_status status = fs::status(output, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return ExportResult::Outcome::OutputNotRegular;
    }
    return ExportResult::Outcome::Written;
}

// The mixdown's blocks into the new file, through the writer for the format.
// Sets `cancelled` when the progress stopped it.
fileio::Error writeWave(const Song& song, MixdownSource& mixdown,
                        const ExportWriter::Format& format, const fileio::NewFile& file,
                        ExportProgress* progress, bool& cancelled, bool& takeFailed) {
    fileio::Error error;
    std::unique_ptr<ExportWriter> writer = ExportWriter::create(format, file, error);
    if (!writer) {
        return error;
    }
    const uint64_t total = mixdown.frameCount();
    if (progress != nullptr) {
        progress->onProgress(0, total);
    }
    for (;;) {
        if (progress != nullptr && progress->isCancelled()) {
            cancelled = true;
            return fileio::Error::of(ECANCELED, "writing " + file.path.native());
        }
        const AudioBuffer* block = mixdown.nextBlocks();
        if (block == nullptr) {
            break;
        }
        if (error = writer->append(*block); error.failed()) {
            return error;
        }
        if (progress != nullptr) {
            progress->onProgress(mixdown.framesDone(), total);
        }
    }
    // A take that could not be read made part of the mixdown silence: no output is better.
    if (const fileio::Error take = song.takes().takeFailure(); take.failed()) {
        takeFailed = true;
        return take;
    }
    return writer->finish();
}

// True when a take is heard from the mixdown's start on: a segment with audio on a heard
// track of some volume that ends after the start. (A length the caller chose is the caller's:
// a mixdown of 0 frames of a song is still of that song.)
bool anyTakeHeard(const Song& song, const Mixdown::Settings& settings) {
    const bool anySoloed = song.hasSoloedTrack();
    for (const auto& track : song.tracks()) {
        if (!track->isHeard(anySoloed) || track->volume() == 0) {
            continue;
        }
        for (const auto& segment : track->segments()) {
            if (segment->hasAudio() && !segment->isAlternative() && segment->frameCount() > 0 &&
                segment->position() + segment->length() > settings.start) {
                return true;
            }
        }
    }
    return false;
}

// What converting the song's takes came to.
struct Conversions {
    std::vector<std::string> failures; // why, for each take left out
    std::string cacheUnusable;         // why the cache could not hold a copy, once
    fileio::Error fatal; // a take that could be converted neither in the cache nor in memory
};

// Every take of the song heard at another rate than the output's gets its converted copy, here
// and now, in the cache or (where it cannot be used) in memory; the copies live as long as it.
Conversions convertTakes(Song& song, uint32_t rate, ConvertedTakes& cache) {
    Conversions done;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const std::shared_ptr<Take>& take = segment->take();
            if (!take || !take->hasAudio() || take->isHeardAt(rate) ||
                take->conversionAt(rate) == Take::Conversion::Failed) {
                continue;
            }
            const ConvertedTakes::Result made = cache.copyAt(take->path(), rate);
            if (made.cacheError.failed() && done.cacheUnusable.empty()) {
                done.cacheUnusable = made.cacheError.message();
            }
            if (made.ok() && take->conversionReady(rate, made.copy)) {
                continue;
            }
            take->conversionFailed(rate);
            if (!made.ok() && made.cacheError.failed()) {
                done.fatal = made.error;
                return done;
            }
            done.failures.push_back(made.ok() ? "cannot read " + made.copy.native()
                                              : made.error.message());
        }
    }
    return done;
}

// The tag of the new file an export writes beside its output (fileio::newFileName).
constexpr std::string_view kPartialTag = "partial";

// The process id in the name of a new file of an export, "." + the tag + "-" + 8 lowercase
// hexadecimal digits + "-" + 4 (".partial-00001f2a-0000"); none for any other name.
std::optional<pid_t> partialFileProcess(std::string_view name) {
    const size_t digits = 1 + kPartialTag.size() + 1; // where the process id starts
    const size_t dash = digits + 8;
    if (name.size() != dash + 1 + 4 || name[0] != '.' ||
        name.substr(1, kPartialTag.size()) != kPartialTag || name[digits - 1] != '-' ||
        name[dash] != '-') {
        return std::nullopt;
    }
    uint32_t id = 0;
    for (size_t i = digits; i < name.size(); ++i) {
        if (i == dash) {
            continue;
        }
        const char c = name[i];
        const bool decimal = c >= '0' && c <= '9';
        if (!decimal && (c < 'a' || c > 'f')) {
            return std::nullopt;
        }
        if (i < dash) {
            id = id * 16 + static_cast<uint32_t>(decimal ? c - '0' : c - 'a' + 10);
        }
    }
    // 0 and ids past INT_MAX would name process groups to kill().
    if (id == 0 || id > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) {
        return std::nullopt;
    }
    return static_cast<pid_t>(id);
}

// Removes from `folder` the new files that exports killed before their rename left behind:
// regular files of this user named as an export names them, whose process is gone (kill()
// finds no process of that id). Another export's file while it runs, and every other file,
// stay. Failures are ignored: the folder is tidied as well as it can be, and the export goes on.
void removePartialFilesOfGoneExports(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::optional<pid_t> process = partialFileProcess(path.filename().native());
        if (!process || *process == ::getpid()) {
            continue;
        }
        struct stat found {};
        if (::lstat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode) ||
            found.st_uid != ::geteuid()) {
            continue;
        }
        if (::kill(*process, 0) != 0 && errno == ESRCH) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace

ExportResult::Outcome checkOutput(const Song& song, const fs::path& output) {
    return outputClash(song, output);
}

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
    case Outcome::OutputIsJournal:
        return "the output is the song's crash-recovery journal";
    case Outcome::OutputNotRegular:
        return "not a regular file";
    case Outcome::TooLong:
        return std::to_string(frames) + " frames are more than a WAV file can hold";
    case Outcome::NothingToExport:
        return "nothing to export: no take is heard in that range and the metronome is off";
    case Outcome::TakeUnreadable:
    case Outcome::Failed:
        return error.message();
    }
    return {};
}

namespace {

ExportResult exportOrThrow(Song& song, const ExportOptions& options, ExportProgress* progress,
                           const fs::path& convertedFolder) {
    ExportResult result;
    result.outcome = outputClash(song, options.output);
    if (result.outcome != ExportResult::Outcome::Written) {
        return result;
    }
    // Before the mixdown, which reads the copies, so that it goes after it.
    ConvertedTakes cache =
        convertedFolder.empty() ? ConvertedTakes() : ConvertedTakes(convertedFolder);
    Conversions conversions = convertTakes(song, options.mixdown.sampleRate, cache);
    result.unconverted = std::move(conversions.failures);
    result.cacheUnusable = std::move(conversions.cacheUnusable);
    if (conversions.fatal.failed()) {
        result.outcome = ExportResult::Outcome::TakeUnreadable;
        result.error = conversions.fatal;
        return result;
    }
    // One thread: the mixdown alone, on the calling thread.
    std::unique_ptr<Mixdown> alone;
    std::unique_ptr<ParallelMixdown> parallel;
    if (options.threads == 1) {
        alone = std::make_unique<Mixdown>(song, options.mixdown);
    } else {
        parallel = std::make_unique<ParallelMixdown>(song, options.mixdown, options.threads,
                                                     options.spanBlocks);
    }
    MixdownSource& mixdown = alone ? static_cast<MixdownSource&>(*alone) : *parallel;
    result.frames = mixdown.frameCount();
    // A WAV header's sizes are 32-bit: the RIFF size, 36 + the sample bytes, must fit.
    if (isWav(options.format) &&
        result.frames * fileBytesPerSample(options.format, options.mixdown.bytesPerSample) *
                options.mixdown.channels >
            UINT32_MAX - 36) {
        result.outcome = ExportResult::Outcome::TooLong;
        return result;
    }
    if (options.nothingToExport == ExportOptions::NothingToExport::Refuse &&
        !options.mixdown.click && !anyTakeHeard(song, options.mixdown)) {
        result.outcome = ExportResult::Outcome::NothingToExport;
        return result;
    }
    // A take the song could not open when it loaded: the mixdown would lack it.
    if (const fileio::Error take = song.takes().takeFailure(); take.failed()) {
        result.outcome = ExportResult::Outcome::TakeUnreadable;
        result.error = take;
        return result;
    }
    bool cancelled = false;
    bool takeFailed = false;
    const ExportWriter::Format format{options.format, options.mixdown.sampleRate,
                                      options.mixdown.channels, options.mixdown.bytesPerSample};
    // The new file goes beside the file the output links to, if it is a link.
    fileio::Error linkError;
    const fs::path target = fileio::resolveLinks(options.output, linkError);
    if (!linkError.failed()) {
        removePartialFilesOfGoneExports(target.has_parent_path() ? target.parent_path() : ".");
    }
    fileio::ReplaceOptions replace;
    replace.tag = kPartialTag;
    result.error = fileio::replaceAtomically(
        options.output,
        [&](const fileio::NewFile& file) {
            // Thrown past here, the new file would stay behind.
            try {
                return writeWave(song, mixdown, format, file, progress, cancelled, takeFailed);
            } catch (const std::bad_alloc&) {
                return fileio::Error::of(ENOMEM, "mixing the song down into " + file.path.native());
            }
        },
        replace);
    result.threads = parallel ? parallel->threadsRendering() : 1;
    if (result.error.failed()) {
        result.outcome = cancelled    ? ExportResult::Outcome::Cancelled
                         : takeFailed ? ExportResult::Outcome::TakeUnreadable
                                      : ExportResult::Outcome::Failed;
    }
    return result;
}

} // namespace

ExportResult exportMixdown(Song& song, const ExportOptions& options, ExportProgress* progress,
                           const fs::path& convertedFolder) {
    // A song too big for the memory the process may have is a failure, never an abort.
    try {
        return exportOrThrow(song, options, progress, convertedFolder);
    } catch (const std::bad_alloc&) {
        ExportResult result;
        result.outcome = ExportResult::Outcome::Failed;
        result.error = fileio::Error::of(ENOMEM, "mixing the song down");
        return result;
    }
}
