// Writes the mixdown of a song (model/Mixdown) into a mono or stereo file, PCM WAV, FLAC or Ogg
// Vorbis (ExportWriter): what the command line and the export dialog both call. The file is
// written beside the output and renamed over it only once complete, so a failure or a cancel
// leaves no partial file and an older output as it was; the partial files that exports killed
// meanwhile left there are removed by the next one. Takes at another rate than the output's are
// converted first (ConvertedTakes), as for playback, and heard through their copies. The
// mixdown is rendered on as many threads as the options say (ParallelMixdown), byte for byte as
// on one; converting and writing run on the calling thread. The song must stay unchanged until
// it returns.
#pragma once

#include "engine/export/ExportFormat.h"
#include "engine/export/ParallelMixdown.h"
#include "model/FileIo.h"
#include "model/Mixdown.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ExportProgress;
class Song;

struct ExportOptions {
    // What a song with nothing to hear in the range gets: a refusal (NothingToExport), or the
    // silent file asked for (the command line, whose length the user chose).
    enum class NothingToExport { Refuse, WriteSilence };

    Mixdown::Settings mixdown;    // rate, sample width, channels, click, start and length
    std::filesystem::path output; // the file to write or replace
    // The mix's width is bytesPerSample: 1 or 2 for Wav, 2 for the others.
    ExportFormat format = ExportFormat::Wav;
    NothingToExport nothingToExport = NothingToExport::Refuse;
    // Threads that render the mixdown, the calling one among them: 0, as many as the machine
    // has cores, at most 4, and no more than the song gives work to (ParallelMixdown); 1, the
    // calling thread alone (Mixdown).
    unsigned threads = 0;
    // Blocks in each span that the threads render, 1 to Mixdown::kMostSpanBlocks: the same
    // bytes whatever the size; the calling thread alone renders spans of Mixdown.
    uint32_t spanBlocks = ParallelMixdown::kSpanBlocks;
};

struct ExportResult {
    enum class Outcome {
        Written,
        Cancelled,        // the progress asked to stop
        OutputIsProject,  // the output is the song's own project file
        OutputIsTake,     // the output is one of the song's takes, or one its journal names
        OutputIsJournal,  // the output is the song's crash-recovery journal
        OutputNotRegular, // the output exists and is not a regular file (a folder, say)
        TooLong,          // more frames than the 32-bit sizes of a WAV header can hold
        NothingToExport,  // no take heard in the range and no click: nothing is written
        TakeUnreadable,   // a take could not be opened for another reason than being missing,
                          // or converted at all: see error, which names it
        Failed,           // a file operation failed: see error
    };

    Outcome outcome = Outcome::Written;
    uint64_t frames = 0; // of the mixdown, known for every outcome but the output clashes
    // The threads that rendered it, once it was rendered: fewer than asked where the process
    // may not open enough files or start enough threads.
    unsigned threads = 0;
    fileio::Error error; // Failed: the system's error number and what was being done
    // Takes at another rate whose copy could not be made (why, for each): left out of the mix.
    std::vector<std::string> unconverted;
    // Why the cache could not hold the converted copies, which were then made in memory; empty
    // when it could. A take that could not be converted in memory either is TakeUnreadable.
    std::string cacheUnusable;

    bool ok() const { return outcome == Outcome::Written; }
    // Why the output was not written, in words: "the output is the project file itself",
    // "not a regular file", the error's message, ...; empty when it was.
    std::string reason() const;
};

// Whether the output may be written for the song: Written when it may; the clash otherwise (the
// project file, one of its takes or those its journal names, the journal, or no regular file).
// exportMixdown checks this first; a front end may check it before anything else of its own.
ExportResult::Outcome checkOutput(const Song& song, const std::filesystem::path& output);

// `convertedFolder`: where takes at another rate are converted (ConvertedTakes); empty, the
// user's cache folder.
ExportResult exportMixdown(Song& song, const ExportOptions& options, ExportProgress* progress,
                           const std::filesystem::path& convertedFolder = {});
