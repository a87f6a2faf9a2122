#include "engine/export/ExportWorker.h"

#include "engine/export/ExportProgress.h"
#include "model/Song.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace {

// Posts the progress to the maker's thread when the percentage moves, where `deliver` hands it
// to whoever listens then; asks the worker's flag.
class PostedProgress : public ExportProgress {
public:
    PostedProgress(QObject* context, const std::atomic<bool>& cancelled,
                   std::function<void(uint64_t, uint64_t)> deliver)
        : context(context), stop(cancelled), deliver(std::move(deliver)) {}

    void onProgress(uint64_t done, uint64_t total) override {
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (percent == lastPercent) {
            return;
        }
        lastPercent = percent;
        QMetaObject::invokeMethod(
            context, [d = deliver, done, total] { d(done, total); }, Qt::QueuedConnection);
    }
    bool isCancelled() override { return stop.load(); }

private:
    QObject* context;
    const std::atomic<bool>& stop;
    std::function<void(uint64_t, uint64_t)> deliver;
    int lastPercent = -1;
};

} // namespace

ExportWorker::ExportWorker(std::function<void(uint64_t, uint64_t)> onProgress,
                           std::function<void(const ExportResult&)> onFinished)
    : progressListener(std::move(onProgress)), finishListener(std::move(onFinished)),
      context(std::make_unique<QObject>()) {}

ExportWorker::~ExportWorker() {
    cancelled = true;
    if (worker.joinable()) {
        worker.join();
    }
    // What was posted and not delivered goes with its receiver.
    context.reset();
}

void ExportWorker::setListeners(std::function<void(uint64_t, uint64_t)> onProgress,
                                std::function<void(const ExportResult&)> onFinished) {
    progressListener = std::move(onProgress);
    finishListener = std::move(onFinished);
}

void ExportWorker::start(std::unique_ptr<Song> snapshot, ExportOptions options,
                         std::filesystem::path convertedFolder) {
    if (running || worker.joinable()) {
        return;
    }
    running = true;
    worker = std::thread([this, song = std::move(snapshot), options = std::move(options),
                          folder = std::move(convertedFolder)]() mutable {
        // The listeners are read on the maker's thread only, when the post arrives.
        PostedProgress progress(context.get(), cancelled, [this](uint64_t done, uint64_t total) {
            if (progressListener) {
                progressListener(done, total);
            }
        });
        const ExportResult result = exportMixdown(*song, options, &progress, folder);
        song.reset(); // the snapshot's takes close here, on the thread that read them
        QMetaObject::invokeMethod(
            context.get(),
            [this, result] {
                running = false;
                // A copy: the listener may set others.
                if (const auto listener = finishListener) {
                    listener(result);
                }
            },
            Qt::QueuedConnection);
    });
}
