// The takes a project names, each opened and checked (Take::open) before the project's segments
// are built from them, on several threads at once when there are many: each check is an open,
// a stat and a read of the header, mostly waiting on the kernel, so a song of thousands of
// takes loads in a fraction of the time. Take::open touches nothing shared, and the takes are
// handed to the song's thread only once every check is done. Made and read on that thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Take;

class TakeChecks {
public:
    TakeChecks() = default;
    // Checks the files at the paths, each path once. `threads`: at most this many check at once,
    // the calling thread among them; fewer where there are not kPathsPerThread paths for each.
    TakeChecks(const std::vector<std::string>& paths, unsigned threads);

    // The checked take of the path, taken out: null for a path not checked, or taken already.
    std::shared_ptr<Take> take(const std::string& path);

    size_t size() const { return checked.size(); }
    // The threads the checks ran on, the calling one among them.
    unsigned threadsUsed() const { return used; }

    // A thread is not worth starting for fewer checks than this: a song of 1,000 takes loads no
    // faster on four than on one (a thread costs some 50 µs, and the opens share the kernel's
    // locks of the process's descriptors and of the folder).
    static constexpr size_t kPathsPerThread = 512;

private:
    std::unordered_map<std::string, std::shared_ptr<Take>> checked;
    unsigned used = 1;
};
