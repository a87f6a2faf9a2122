#include "engine/peaks/TakePeaks.h"

#include "model/Take.h"

#include <sys/stat.h>
#include <utility>

TakePeaks::TakePeaks(PeakCache peakCache) : cache(std::move(peakCache)) {}

TakePeaks::~TakePeaks() {
    // Before the cache it uses goes; results not delivered go with it.
    worker.stop();
}

void TakePeaks::setListener(std::function<void()> onChanged) {
    listener = std::move(onChanged);
}

const PeakTable* TakePeaks::peaksFor(const Take& take) {
    if (!take.hasAudio()) {
        return nullptr;
    }
    Entry& entry = entries[take.path().native()];
    if (entry.asking || (entry.table && entry.inode == 0)) {
        // Being made, or grown while recording and not made from the file yet.
        return entry.table.get();
    }
    if (entry.device == take.device() && entry.inode == take.inode() &&
        (entry.table || entry.failed)) {
        return entry.table.get();
    }
    // Never asked, or made from another file that was at the path.
    ask(take.path(), entry);
    entry.device = take.device();
    entry.inode = take.inode();
    return nullptr;
}

void TakePeaks::startWorker() {
    if (!started) {
        started = true;
        // Now and then the peak files of takes that are gone go too.
        worker.run([this](const platform::Worker::Cancelled&) -> platform::Worker::Delivery {
            cache.removeStale();
            return {};
        });
    }
}

void TakePeaks::ask(const std::filesystem::path& take, Entry& entry) {
    entry = Entry{};
    entry.asking = true;
    ++asked;
    startWorker();
    worker.run([this, path = take](const platform::Worker::Cancelled& cancelled) {
        auto result = std::make_shared<PeakCache::Result>(cache.peaksOf(path, cancelled));
        return [this, key = path.native(), result] { finished(key, *result); };
    });
}

std::shared_ptr<PeakTable> TakePeaks::startGrowing(const std::filesystem::path& take, uint32_t rate,
                                                   uint32_t channels, uint32_t bytesPerSample) {
    recording = std::make_shared<PeakTable>(rate, channels, bytesPerSample);
    Entry& entry = entries[take.native()];
    entry = Entry{};
    entry.table = recording;
    return recording;
}

void TakePeaks::finishGrowing(const std::filesystem::path& take) {
    recording.reset();
    const auto found = entries.find(take.native());
    if (found == entries.end() || found->second.asking) {
        return;
    }
    // The grown peaks are what was written: they are the take's, and the worker keeps them in
    // the cache for the file as it is now, without reading it again.
    std::shared_ptr<const PeakTable> grown = std::move(found->second.table);
    Entry& entry = found->second;
    struct stat info {};
    if (!grown || ::stat(take.c_str(), &info) != 0) {
        ask(take, entry);
        entry.table = std::move(grown);
        return;
    }
    entry = Entry{};
    entry.asking = true;
    entry.table = grown;
    ++asked;
    startWorker();
    // The table is no longer grown: both threads only read it.
    worker.run([this, path = take, info, grown](const platform::Worker::Cancelled& cancelled) {
        auto result =
            std::make_shared<PeakCache::Result>(cache.keep(path, info, *grown, cancelled));
        return [this, key = path.native(), result] { finished(key, *result); };
    });
}

void TakePeaks::finished(const std::string& take, PeakCache::Result& result) {
    if (asked > 0) {
        --asked;
    }
    const auto found = entries.find(take);
    if (found == entries.end() || !found->second.asking) {
        return; // recorded anew at the path since
    }
    Entry& entry = found->second;
    entry.asking = false;
    entry.failed = !result.ok();
    entry.table =
        result.ok() ? std::make_shared<const PeakTable>(std::move(result.peaks)) : nullptr;
    if (listener) {
        listener();
    }
}
