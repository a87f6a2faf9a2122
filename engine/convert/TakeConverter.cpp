/*
 * Queues a job on the worker for each take that needs a copy and settles it on the UI thread.
 * convertFor files the take in jobs under a fresh id; the task carries that id with the path and
 * rate, and returns a closure that calls finished. That looks the id up, gives the take its copy
 * or failure, then tells the listeners. Tasks use the cache, so the worker must stop before it
 * goes.
 */
#include "engine/convert/TakeConverter.h"

#include "model/Song.h"
#include "model/Take.h"

#include <cerrno>
#include <set>
#include <utility>

TakeConverter::TakeConverter(std::function<void(const std::string&)> onFailure,
                             ConvertedTakes converted, std::function<void()> onChanged)
    : failureListener(std::move(onFailure)), changeListener(std::move(onChanged)),
      cache(std::move(converted)) {}

TakeConverter::~TakeConverter() {
    // Before the cache it uses goes; results not delivered go with it.
    worker.stop();
    // A later converter asks for them again.
    for (auto& [id, waiting] : jobs) {
        if (const std::shared_ptr<Take> take = waiting.take.lock()) {
            take->conversionCancelled(waiting.rate);
        }
    }
}

void TakeConverter::convertFor(Song& song, uint32_t rate) {
    std::set<const Take*> seen;
    bool added = false;
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const std::shared_ptr<Take>& take = segment->take();
            // Segments may share a take: insert().second is false at the second meeting, so three
            // segments of one take queue one job.
            if (!take || !take->hasAudio() || take->sampleRate() == rate ||
                !seen.insert(take.get()).second ||
                take->conversionAt(rate) != Take::Conversion::None) {
                continue;
            }
            // Marked before the job is queued, since finished drops a result whose take is not
            // Converting at that rate.
            take->conversionStarted(rate);
            const uint64_t id = nextId++;
            jobs[id] = {take, rate};
            worker.run([this, id, path = take->path(),
                        rate](const platform::Worker::Cancelled& cancelled) {
                const ConvertedTakes::Result result = cache.copyAt(path, rate, cancelled);
                return [this, id, result] { finished(id, result); };
            });
            added = true;
        }
    }
    // A new round: its first failure is told. (Results arrive only once this returns.)
    if (added) {
        toldFailure = false;
    }
}

void TakeConverter::finished(uint64_t id, const ConvertedTakes::Result& result) {
    const auto job = jobs.find(id);
    if (job == jobs.end()) {
        return;
    }
    const std::shared_ptr<Take> take = job->second.take.lock();
    const uint32_t rate = job->second.rate;
    // Erased before the listeners run, so waiting() no longer counts this job when they ask.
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
    // A copy the take turns down becomes an error here and follows the same path as a failed
    // conversion.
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
