// The converted copies of takes at other rates than their own, in a cache folder
// ($XDG_CACHE_HOME/korvalt/converted/): each a 16-bit take file in the take's channels at the
// output's rate, made with libsoxr (high quality). A copy is keyed by the take's absolute
// path, size and modification time, and its key says what the copy must be (its length and a
// checksum of its content); one that does not match its take, or is not what its key says, is
// made again, never trusted. The least recently used copies go once the folder holds more than its limit. The
// take file itself is only read. Plain: no Qt, no device; runs on whichever thread calls it (the
// conversion worker, or korvalt-render's own), and touches nothing but files.
#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <functional>

class ConvertedTakes {
public:
    static constexpr uint64_t kDefaultLimitBytes = uint64_t{2} << 30; // 2 GiB

    explicit ConvertedTakes(std::filesystem::path folder = defaultFolder(),
                            uint64_t limitBytes = kDefaultLimitBytes);

    // $XDG_CACHE_HOME/korvalt/converted/, or ~/.cache/korvalt/converted/ without it.
    static std::filesystem::path defaultFolder();

    struct Result {
        std::filesystem::path copy; // the copy, when made or found
        fileio::Error error;        // why there is none: cannot read the take, disk full, ...
        bool rebuilt = false;       // made now rather than found
        bool ok() const { return !error.failed(); }
    };

    // The copy of the take at `rate` (8000..192000 Hz): the one in the folder when it was made
    // from the take as it is now and is whole (read through to check it), else made anew, through a new file renamed into place once
    // complete. The copy has exactly round(frames × rate / take rate) frames, frame k of it at
    // the time of the take's k × take rate / rate. `cancelled`, asked between chunks, stops the
    // work (ECANCELED) and leaves no partial file.
    Result copyAt(const std::filesystem::path& take, uint32_t rate,
                  const std::function<bool()>& cancelled = {});

    // Where the copy of the take at the rate is kept (whether or not it is there).
    std::filesystem::path copyPath(const std::filesystem::path& take, uint32_t rate) const;

    const std::filesystem::path& folder() const { return cacheFolder; }

private:
    // Removes the least recently used copies, never `keep`, until the rest fit the limit.
    void trim(const std::filesystem::path& keep) const;

    std::filesystem::path cacheFolder;
    uint64_t limit;
};
