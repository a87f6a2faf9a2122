// The converted copies of takes at other rates than their own, in a cache folder
// ($XDG_CACHE_HOME/korvalt/converted/): each a 16-bit take file in the take's channels at the
// output's rate, made with libsoxr (high quality). A copy is keyed by the take's absolute
// path, size and modification time, and its key says what the copy must be (its length and a
// checksum of its content); one that does not match its take, or is not what its key says, is
// made again, never trusted. The least recently used copies go once the folder holds more than
// its limit. Where the folder cannot hold a copy (it cannot be made, its file system is full),
// the copy is made in memory instead and lives as long as this object. The take file itself is
// only read. Plain: no Qt, no device; runs on whichever thread calls it (the conversion worker,
// or korvalt-render's own), and touches nothing but files.
#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class WaveReader;

class ConvertedTakes {
public:
    static constexpr uint64_t kDefaultLimitBytes = uint64_t{2} << 30; // 2 GiB

    explicit ConvertedTakes(std::filesystem::path folder = defaultFolder(),
                            uint64_t limitBytes = kDefaultLimitBytes);
    // The copies made in memory go: their takes must no longer read them.
    ~ConvertedTakes();
    ConvertedTakes(ConvertedTakes&& other) noexcept;
    ConvertedTakes& operator=(ConvertedTakes&& other) noexcept;
    ConvertedTakes(const ConvertedTakes&) = delete;
    ConvertedTakes& operator=(const ConvertedTakes&) = delete;

    // $XDG_CACHE_HOME/korvalt/converted/, or ~/.cache/korvalt/converted/ without it.
    static std::filesystem::path defaultFolder();

    struct Result {
        std::filesystem::path copy; // the copy, when made or found
        fileio::Error error;        // why there is none: cannot read the take, disk full, ...
        // Why the folder could not hold the copy: it was then made in memory (`copy` names it
        // under /proc/self/fd/), or could not be made there either (`error`).
        fileio::Error cacheError;
        bool rebuilt = false; // made now rather than found
        bool ok() const { return !error.failed(); }
    };

    // The copy of the take at `rate` (8000..192000 Hz): the one in the folder when it was made
    // from the take as it is now and is whole (read through to check it), else made anew,
    // through a new file renamed into place once complete. The copy has exactly
    // round(frames × rate / take rate) frames, frame k of it at the time of the take's
    // k × take rate / rate. `cancelled`, asked between chunks, stops the work (ECANCELED) and
    // leaves no partial file.
    Result copyAt(const std::filesystem::path& take, uint32_t rate,
                  const std::function<bool()>& cancelled = {});

    // Where the copy of the take at the rate is kept (whether or not it is there).
    std::filesystem::path copyPath(const std::filesystem::path& take, uint32_t rate) const;

    const std::filesystem::path& folder() const { return cacheFolder; }

private:
    // Removes the least recently used copies, never `keep`, until the rest fit the limit.
    void trim(const std::filesystem::path& keep) const;

    // Makes the copy in the folder, with its key; leaves nothing there when that fails.
    fileio::Error keep(WaveReader& reader, uint32_t rate, const std::filesystem::path& copy,
                       const std::string& source, const std::function<bool()>& cancelled);
    // Makes the copy in memory: a file of no name, held open here.
    Result makeInMemory(WaveReader& reader, uint32_t rate, const std::filesystem::path& take,
                        const std::function<bool()>& cancelled);

    std::filesystem::path cacheFolder;
    uint64_t limit;
    std::vector<int> inMemory; // the descriptors of the copies made in memory
};
