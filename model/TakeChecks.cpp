/*
 * Opens each distinct path once, sharing the work between the calling thread and helpers through
 * an atomic index, and fills the map only after all have joined.
 */
#include "model/TakeChecks.h"

#include "model/Take.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

TakeChecks::TakeChecks(const std::vector<std::string>& paths, unsigned threads) {
    std::vector<const std::string*> unique;
    unique.reserve(paths.size());
    checked.reserve(paths.size());
    for (const std::string& path : paths) {
        if (checked.emplace(path, nullptr).second) {
            unique.push_back(&path);
        }
    }
    // Sized up front, so each thread writes only the elements whose index it drew and no lock is
    // needed.
    std::vector<std::shared_ptr<Take>> takes(unique.size());
    std::atomic<size_t> next{0};
    const auto check = [&] {
        for (size_t i = next++; i < unique.size(); i = next++) {
            takes[i] = Take::open(*unique[i]);
        }
    };
    // With 2048 distinct paths and 8 threads allowed, min(8, 2048 / 512) gives 4: three helpers
    // and this thread. The result is at least 1, so wanted - 1 cannot wrap.
    const size_t wanted =
        std::min<size_t>(std::max(threads, 1u), std::max<size_t>(1, unique.size() / kPathsPerThread));
    std::vector<std::thread> helpers;
    helpers.reserve(wanted - 1);
    for (size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(check);
        } catch (const std::system_error&) {
            break; // no thread to be had: those started, and this one, check the rest
        }
    }
    check();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    used = static_cast<unsigned>(helpers.size()) + 1;
    for (size_t i = 0; i < unique.size(); ++i) {
        checked[*unique[i]] = std::move(takes[i]);
    }
}

std::shared_ptr<Take> TakeChecks::take(const std::string& path) {
    const auto found = checked.find(path);
    if (found == checked.end()) {
        return nullptr;
    }
    // The key stays with a null value, so a second call gives null and size() does not shrink.
    return std::move(found->second);
}
