// The peak files of takes, in a cache folder ($XDG_CACHE_HOME/korvalt/peaks/): one per take as
// it is now, named after the take's absolute path, size and modification time, and holding that
// key too. A peak file that is missing, of the wrong size, with a header or key that does not
// match, or whose checksum fails is made again from the take, never trusted. A folder that
// cannot be written only means the peaks are not kept. The take file itself is only read.
// Plain: no Qt, no device; runs on whichever thread calls it (the peak worker), and touches
// nothing but files.
#pragma once

#include "engine/peaks/PeakTable.h"
#include "model/FileIo.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

class PeakCache {
public:
    explicit PeakCache(std::filesystem::path folder = defaultFolder());

    // $XDG_CACHE_HOME/korvalt/peaks/, or ~/.cache/korvalt/peaks/ without it.
    static std::filesystem::path defaultFolder();

    struct Result {
        PeakTable peaks;
        fileio::Error error;  // why there are none: the take cannot be read
        bool rebuilt = false; // made from the take now rather than read from the folder
        bool kept = false;    // in the folder now (false: the folder cannot be written)
        bool ok() const { return !error.failed(); }
    };

    // The peaks of the take as it is now: from its peak file when that matches, else made from
    // the take and written into the folder (through a new file renamed into place). `cancelled`,
    // asked between chunks, stops the work (ECANCELED).
    Result peaksOf(const std::filesystem::path& take, const std::function<bool()>& cancelled = {});

    // The peaks grown while the take was recorded, kept in the folder for the take file as
    // `info` (its stat at the end of the recording) found it, without reading the take: they
    // are what was written. Where the file's frames are not the grown ones (a write failed
    // part way), they are made from the file as peaksOf makes them.
    Result keep(const std::filesystem::path& take, const struct stat& info, const PeakTable& grown,
                const std::function<bool()>& cancelled = {});

    // Only makes the peaks of the take file, reading it in large chunks; nothing is kept.
    static Result build(const std::filesystem::path& take,
                        const std::function<bool()>& cancelled = {});

    // Where the peak file of the take as it is now is kept (whether or not it is there); empty
    // when the take is not there.
    std::filesystem::path peakPath(const std::filesystem::path& take) const;

    // Removes the peak files whose take is gone or has changed since, unless that was done less
    // than `interval` ago (the time of a stamp file in the folder says when). True when it ran.
    static constexpr std::chrono::seconds kCleanInterval{24 * 60 * 60};
    bool removeStale(std::chrono::seconds interval = kCleanInterval) const;

    // The bytes of a peak file for the key and the peaks, and back: nothing when the bytes are
    // not a whole, intact peak file of that key.
    static std::string encode(const std::string& key, const PeakTable& peaks);
    static bool decode(const std::string& bytes, const std::string& key, PeakTable& peaks);

    const std::filesystem::path& folder() const { return cacheFolder; }

private:
    // The peak file's path for the take of `info` (an absolute path).
    std::filesystem::path peakPathFor(const std::filesystem::path& absoluteTake,
                                      const struct stat& info) const;
    // Writes the peak file of the key (through a new file renamed into place); false when the
    // folder cannot be made or written.
    bool store(const std::filesystem::path& file, const std::string& key,
               const PeakTable& peaks) const;

    std::filesystem::path cacheFolder;
};
