// Makes the converted copies that a song's takes need at the output's rate, on a worker thread
// of its own (ConvertedTakes does the work), and hands each result back on the UI thread through
// its event loop, where the take learns of it: from then on it is heard at that rate. The worker
// is given only a take's path and the rate, never the song. A take waiting for its copy is
// silent and marked converting (Take::isConverting). UI thread only, but for the worker.
#pragma once

#include "engine/convert/ConvertedTakes.h"
#include "platform/host/Worker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

class Song;
class Take;

class TakeConverter {
public:
    // `onFailure` hears why a copy could not be made (the error's message), once for each round
    // of convertFor that had a failure; `onChanged`, when given, hears that a take's copy is
    // ready or failed, so that a view can drop its mark. Both on the UI thread.
    explicit TakeConverter(std::function<void(const std::string& reason)> onFailure,
                           ConvertedTakes cache = ConvertedTakes(),
                           std::function<void()> onChanged = {});
    // Cancels the copy being made and drops the ones waiting; their takes stay silent.
    ~TakeConverter();
    TakeConverter(const TakeConverter&) = delete;
    TakeConverter& operator=(const TakeConverter&) = delete;

    // Hands the worker every take of the song's segments whose rate is not `rate` and whose copy
    // at that rate is not ready, being made, or failed already. A take of the output's rate
    // needs none.
    void convertFor(Song& song, uint32_t rate);
    // Copies asked for and not yet handed back.
    size_t waiting() const { return jobs.size(); }
    // `listener` hears, once for this converter's life, why the cache could not hold a copy
    // (the error's message); the copies are then made in memory, and heard all the same. On
    // the UI thread.
    void setCacheListener(std::function<void(const std::string& reason)> listener) {
        cacheListener = std::move(listener);
    }

private:
    void finished(uint64_t id, const ConvertedTakes::Result& result);

    std::function<void(const std::string&)> failureListener;
    std::function<void()> changeListener;
    // UI thread: what each job is for.
    struct Waiting {
        std::weak_ptr<Take> take;
        uint32_t rate = 0;
    };
    std::map<uint64_t, Waiting> jobs;
    uint64_t nextId = 1;
    bool toldFailure = false;
    std::function<void(const std::string&)> cacheListener;
    bool toldCache = false;
    ConvertedTakes cache; // the worker thread's only
    platform::Worker worker;
};
