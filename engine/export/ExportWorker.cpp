#include "engine/export/ExportWorker.h"

#include "engine/export/ExportProgress.h"
#include "engine/export/ExportStems.h"
#include "model/Song.h"

#include <utility>

namespace {

// Hands the progress back to the maker's thread when the percentage moves, where `deliver`
// hands it to whoever listens then; asks the export's flag and the worker's.
class PostedProgress : public ExportProgress {
public:
    PostedProgress(platform::Worker& worker, const std::atomic<bool>& cancelled,
                   const platform::Worker::Cancelled& workerCancelled,
                   std::function<void(uint64_t, uint64_t)> deliver)
        : worker(worker), stop(cancelled), workerStop(workerCancelled),
          deliver(std::move(deliver)) {}

    void onProgress(uint64_t done, uint64_t total) override {
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (percent == lastPercent) {
            return;
        }
        lastPercent = percent;
        worker.handBack([d = deliver, done, total] { d(done, total); });
    }
    bool isCancelled() override { return stop.load() || workerStop(); }

private:
    platform::Worker& worker;
    const std::atomic<bool>& stop;
    const platform::Worker::Cancelled& workerStop;
    std::function<void(uint64_t, uint64_t)> deliver;
    int lastPercent = -1;
};

} // namespace

ExportWorker::ExportWorker(std::function<void(uint64_t, uint64_t)> onProgress,
                           std::function<void(const ExportResult&)> onFinished)
    : progressListener(std::move(onProgress)), finishListener(std::move(onFinished)) {}

ExportWorker::~ExportWorker() {
    // The export stops at its next blocks; what it had not handed back is dropped.
    cancelled = true;
    worker.stop();
}

void ExportWorker::setListeners(std::function<void(uint64_t, uint64_t)> onProgress,
                                std::function<void(const ExportResult&)> onFinished) {
    progressListener = std::move(onProgress);
    finishListener = std::move(onFinished);
}

void ExportWorker::start(std::unique_ptr<Song> snapshot, ExportOptions options,
                         std::filesystem::path convertedFolder, std::filesystem::path stems) {
    if (started) {
        return;
    }
    running = true;
    started = true;
    // A job is copyable: the snapshot goes in shared, and only the job holds it.
    std::shared_ptr<Song> song(std::move(snapshot));
    worker.run([this, song = std::move(song), options = std::move(options),
                folder = std::move(convertedFolder), stems = std::move(stems)](
                   const platform::Worker::Cancelled& workerCancelled) mutable {
        // The listeners are read on the maker's thread only, when the progress arrives.
        PostedProgress progress(worker, cancelled, workerCancelled,
                                [this](uint64_t done, uint64_t total) {
                                    if (progressListener) {
                                        progressListener(done, total);
                                    }
                                });
        const ExportResult result = stems.empty()
                                        ? exportMixdown(*song, options, &progress, folder)
                                        : exportStems(*song, options, stems, &progress, folder);
        song.reset(); // the snapshot's takes close here, on the thread that read them
        return [this, result] {
            running = false;
            // A copy: the listener may set others.
            if (const auto listener = finishListener) {
                listener(result);
            }
        };
    });
}
