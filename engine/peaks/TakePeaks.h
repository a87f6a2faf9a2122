// The peaks of a song's takes for its view: made or read from the cache (PeakCache) on a worker
// thread of its own and handed back on the UI thread through its event loop; the take being
// recorded grows its peaks buffer by buffer. A view asks for the peaks of each take it draws;
// the first ask sends the take's path to the worker and finds none yet, and the listener
// hears when they are ready. The worker is given only paths, never the song or a take; on its
// start it removes the stale peak files (at most once a day). UI thread only, but for the worker.
#pragma once

#include "engine/peaks/PeakCache.h"
#include "engine/peaks/PeakTable.h"
#include "platform/host/Worker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class Take;

class TakePeaks {
public:
    explicit TakePeaks(PeakCache cache = PeakCache());
    // Stops the worker; peaks not yet handed back are dropped.
    ~TakePeaks();
    TakePeaks(const TakePeaks&) = delete;
    TakePeaks& operator=(const TakePeaks&) = delete;

    // Hears, on the UI thread, that the peaks of a take are ready (or cannot be made).
    void setListener(std::function<void()> onChanged);

    // The take's peaks when they are ready for its file as it is now; otherwise none, and the
    // worker is asked for them (once). None for a take without audio.
    const PeakTable* peaksFor(const Take& take);

    // The take file at the path is being recorded in the format: its peaks start empty and the
    // recorder appends each buffer it writes to them; they are the take's from now on.
    std::shared_ptr<PeakTable> startGrowing(const std::filesystem::path& take, uint32_t rate,
                                            uint32_t channels, uint32_t bytesPerSample);
    // The take is complete: its peaks stay as grown, and the worker keeps them in the cache
    // for the file (reading it only where its frames are not those grown).
    void finishGrowing(const std::filesystem::path& take);
    // The peaks of the take being recorded; none while nothing is.
    const PeakTable* growing() const { return recording.get(); }

    // Peaks asked of the worker and not yet handed back.
    size_t waiting() const { return asked; }

private:
    struct Entry {
        std::shared_ptr<const PeakTable> table;
        // The take file asked for (Take::device, Take::inode); 0: whatever file is at the path.
        uint64_t device = 0;
        uint64_t inode = 0;
        bool asking = false; // sent to the worker, not back yet
        bool failed = false;
    };
    void startWorker();
    void ask(const std::filesystem::path& take, Entry& entry);
    void finished(const std::string& take, PeakCache::Result& result);

    std::function<void()> listener;
    std::unordered_map<std::string, Entry> entries; // by the take's path
    std::shared_ptr<PeakTable> recording;
    size_t asked = 0;
    bool started = false; // the worker has had its first job
    PeakCache cache;      // the worker thread's only
    platform::Worker worker;
};
