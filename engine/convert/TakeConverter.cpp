#include "engine/convert/TakeConverter.h"

#include "model/Song.h"
#include "model/Take.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <set>
#include <utility>

TakeConverter::TakeConverter(std::function<void(const std::string&)> onFailure,
                             ConvertedTakes converted, std::function<void()> onChanged)
    : failureListener(std::move(onFailure)), changeListener(std::move(onChanged)),
      context(std::make_unique<QObject>()), cache(std::move(converted)) {}

TakeConverter::~TakeConverter() {
    {
        const std::lock_guard<std::mutex> held(lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
    // Results posted but not delivered go with their receiver.
    context.reset();
    // A later converter asks for them again.
    for (auto& [id, waiting] : jobs) {
        if (const std::shared_ptr<Take> take = waiting.take.lock()) {
            take->conversionCancelled(waiting.rate);
        }
    }
}

void TakeConverter::convertFor(Song& song, uint32_t rate) {
    std::set<const Take*> seen;
    std::deque<Job> added;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const std::shared_ptr<Take>& take = segment->take();
            if (!take || !take->hasAudio() || take->sampleRate() == rate ||
                !seen.insert(take.get()).second ||
                take->conversionAt(rate) != Take::Conversion::None) {
                continue;
            }
            take->conversionStarted(rate);
            const uint64_t id = nextId++;
            jobs[id] = {take, rate};
            added.push_back({id, take->path(), rate});
        }
    }
    if (added.empty()) {
        return;
    }
    toldFailure = false;
    {
        const std::lock_guard<std::mutex> held(lock);
        for (Job& job : added) {
            queue.push_back(std::move(job));
        }
    }
    if (!worker.joinable()) {
        worker = std::thread([this] { work(); });
    }
    wake.notify_one();
}

void TakeConverter::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> held(lock);
            wake.wait(held, [this] { return stopping || !queue.empty(); });
            if (stopping) {
                return;
            }
            job = std::move(queue.front());
            queue.pop_front();
        }
        const ConvertedTakes::Result result = cache.copyAt(job.take, job.rate, [this] {
            const std::lock_guard<std::mutex> held(lock);
            return stopping;
        });
        QMetaObject::invokeMethod(
            context.get(), [this, id = job.id, result] { finished(id, result); },
            Qt::QueuedConnection);
    }
}

void TakeConverter::finished(uint64_t id, const ConvertedTakes::Result& result) {
    const auto job = jobs.find(id);
    if (job == jobs.end()) {
        return;
    }
    const std::shared_ptr<Take> take = job->second.take.lock();
    const uint32_t rate = job->second.rate;
    jobs.erase(job);
    // Nothing holds the take any more, or it has been asked for at another rate since.
    if (!take || take->conversionAt(rate) != Take::Conversion::Converting) {
        return;
    }
    if (result.cacheError.failed() && !toldCache && cacheListener) {
        toldCache = true;
        cacheListener(result.cacheError.message());
    }
    fileio::Error error = result.error;
    if (!error.failed() && !take->conversionReady(rate, result.copy)) {
        error = fileio::Error::of(EINVAL, "reading " + result.copy.native());
    }
    if (error.failed()) {
        take->conversionFailed(rate);
        if (!toldFailure && failureListener) {
            toldFailure = true;
            failureListener(error.message());
        }
    }
    if (changeListener) {
        changeListener();
    }
}
