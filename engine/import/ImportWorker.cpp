#include "engine/import/ImportWorker.h"

#include <unistd.h>
#include <utility>

ImportWorker::ImportWorker(std::filesystem::path source, std::filesystem::path take,
                           AudioImport::Format format, Progress onProgress, Finished onFinished)
    : takePath(std::move(take)), progressListener(std::move(onProgress)),
      finishedListener(std::move(onFinished)) {
    worker.run(
        [this, source = std::move(source), format](const platform::Worker::Cancelled& isCancelled) {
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
                    worker.handBack([this, done, total] {
                        if (progressListener && !finished) {
                            progressListener(done, total);
                        }
                    });
                },
                [this, &isCancelled] { return cancelled.load() || isCancelled(); });
            madeTake = result.ok();
            return [this, result] { deliver(result); };
        });
}

ImportWorker::~ImportWorker() {
    // Stops the run and waits for it; what it handed back and was not delivered is dropped.
    worker.stop();
    if (!finished && madeTake) {
        ::unlink(takePath.c_str());
    }
}

void ImportWorker::deliver(const AudioImport::Result& done) {
    if (finished) {
        return;
    }
    finished = true;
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
