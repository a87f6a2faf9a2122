// Runs one AudioImport on a worker thread of its own and hands its progress and its result
// back on the UI thread through its event loop. The worker is given only the two paths and the
// format, never the song. UI thread only, but for the worker.
#pragma once

#include "engine/import/AudioImport.h"
#include "platform/host/Worker.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

class ImportWorker {
public:
    // Heard on the UI thread: progress as frames of the file read of its frames (at most a
    // thousand times), then the result once. The listeners must not destroy the worker.
    using Progress = std::function<void(uint64_t done, uint64_t total)>;
    using Finished = std::function<void(const AudioImport::Result& result)>;

    // Starts importing `source` into the take file `take` at once.
    ImportWorker(std::filesystem::path source, std::filesystem::path take,
                 AudioImport::Format format, Progress onProgress, Finished onFinished);
    // Cancels the work if it runs and waits for the worker; a take made but whose result was
    // not handed back yet is removed, so that no file is left that nothing names.
    ~ImportWorker();
    ImportWorker(const ImportWorker&) = delete;
    ImportWorker& operator=(const ImportWorker&) = delete;

    // Asks the worker to stop; the result (Cancelled, no take file) follows as any other.
    void cancel() { cancelled = true; }
    // The result has been handed back.
    bool isFinished() const { return finished; }

private:
    void deliver(const AudioImport::Result& result);

    std::filesystem::path takePath;
    Progress progressListener;
    Finished finishedListener;
    bool finished = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> madeTake{false}; // the worker's run ended with the take file complete
    platform::Worker worker;
};
