// Runs one export (exportMixdown) on a worker thread of its own, over a snapshot of the song
// (Song::snapshot), so that the song itself stays editable and playable meanwhile. The progress
// and the result come back on the thread that made the worker, through its Qt event loop. A
// cancel, or the worker's end, stops the export at its next blocks, which leaves no file behind.
#pragma once

#include "engine/export/ExportMixdown.h"
#include "platform/host/Worker.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class Song;

class ExportWorker {
public:
    // `onProgress` hears frames done of the total, whenever the percentage moves; `onFinished`
    // hears the result once. Both on the thread that made the worker.
    ExportWorker(std::function<void(uint64_t done, uint64_t total)> onProgress,
                 std::function<void(const ExportResult& result)> onFinished);
    // Cancels a running export and waits for the worker; what it had not handed back yet is
    // dropped.
    ~ExportWorker();
    ExportWorker(const ExportWorker&) = delete;
    ExportWorker& operator=(const ExportWorker&) = delete;

    // Exports the snapshot, which the worker owns from now on. Once only. `convertedFolder`:
    // where takes at another rate are converted; empty, the user's cache folder. `stems`: the
    // folder of the stems as well (exportStems); empty, the mix alone.
    void start(std::unique_ptr<Song> snapshot, ExportOptions options,
               std::filesystem::path convertedFolder = {}, std::filesystem::path stems = {});
    // Asks the export to stop; its result (Cancelled, or what it got to first) still comes.
    void cancel() { cancelled = true; }
    // Started, and its result not yet handed back.
    bool isRunning() const { return running; }
    // Who hears the progress and the result from now on (another window takes over a running
    // export, say).
    void setListeners(std::function<void(uint64_t done, uint64_t total)> onProgress,
                      std::function<void(const ExportResult& result)> onFinished);

private:
    std::function<void(uint64_t, uint64_t)> progressListener;
    std::function<void(const ExportResult&)> finishListener;
    std::atomic<bool> cancelled{false}; // asked before or while the export runs
    bool running = false;
    bool started = false;
    platform::Worker worker;
};
