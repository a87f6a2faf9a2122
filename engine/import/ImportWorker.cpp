#include "engine/import/ImportWorker.h"

#include <QMetaObject>
#include <QObject>

#include <unistd.h>
#include <utility>

ImportWorker::ImportWorker(std::filesystem::path source, std::filesystem::path take,
                           AudioImport::Format format, Progress onProgress, Finished onFinished)
    : takePath(std::move(take)), progressListener(std::move(onProgress)),
      finishedListener(std::move(onFinished)), context(std::make_unique<QObject>()) {
    QObject* receiver = context.get();
    worker = std::thread([this, receiver, source = std::move(source), format] {
        // Only a change of a whole per mille is handed back: a few hundred events at most.
        uint64_t told = UINT64_MAX;
        const AudioImport::Result result = AudioImport::run(
            source, takePath, format,
            [&](uint64_t done, uint64_t total) {
                const uint64_t perMille = total > 0 ? done * 1000 / total : 0;
                if (perMille == told) {
                    return;
                }
                told = perMille;
                QMetaObject::invokeMethod(
                    receiver,
                    [this, done, total] {
                        if (progressListener && !finished) {
                            progressListener(done, total);
                        }
                    },
                    Qt::QueuedConnection);
            },
            [this] { return cancelled.load(); });
        madeTake = result.ok();
        QMetaObject::invokeMethod(
            receiver, [this, result] { deliver(result); }, Qt::QueuedConnection);
    });
}

ImportWorker::~ImportWorker() {
    cancel();
    if (worker.joinable()) {
        worker.join();
    }
    // Events posted but not delivered go with their receiver.
    context.reset();
    if (!finished && madeTake) {
        ::unlink(takePath.c_str());
    }
}

void ImportWorker::deliver(const AudioImport::Result& done) {
    if (finished) {
        return;
    }
    finished = true;
    if (worker.joinable()) {
        worker.join(); // it has nothing left to do but end
    }
    AudioImport::Result result = done;
    if (cancelled && result.ok()) {
        // Cancelled after the last chunk: the take that came goes all the same.
        ::unlink(takePath.c_str());
        result = {AudioImport::Failure::Cancelled, "it was cancelled", 0};
    }
    if (finishedListener) {
        finishedListener(result);
    }
}
