// A queue of jobs run one at a time, in the order given, on a worker thread of its own, for
// work that must not hold up the UI thread: the peaks of takes, converted copies, an export, an
// import, the device scan. What a job hands back (its result, its progress) runs on the owner's
// thread through that thread's Qt event loop, in the order it was handed back.
//
// Threads:
// - the owner's thread (the one that made the worker: the UI thread) calls everything but
//   handBack(); what the jobs hand back runs there, between its events;
// - the worker thread, started with the first job and joined by stop() or the destructor, runs
//   the jobs and nothing else.
// Once the worker is stopped or destroyed nothing more arrives: what was handed back and not
// delivered yet is dropped, so that nothing reaches an owner that is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace platform {

class Worker {
public:
    // Asked by a running job between its steps: true once it should give up (cancel() or stop()
    // came after it was queued).
    using Cancelled = std::function<bool()>;
    // Runs on the owner's thread.
    using Delivery = std::function<void()>;
    // Runs on the worker thread; returns what then runs on the owner's thread (may be empty).
    using Job = std::function<Delivery(const Cancelled& cancelled)>;

    Worker();
    // stop(): a job still running is asked to give up and waited for.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues the job behind the others; the first starts the thread. Ignored once stopped.
    void run(Job job);
    // From a running job (its progress): runs on the owner's thread, after what was handed back
    // before it.
    void handBack(Delivery delivery);
    // Drops the jobs still queued and asks the running one to give up; what it hands back still
    // arrives. Jobs queued afterwards run as usual.
    void cancel();
    // Blocks until no job is queued or running. What they handed back has not arrived yet: it
    // comes through the event loop as always.
    void wait();
    // Cancels, joins the thread and drops what has not arrived. Nothing runs afterwards.
    void stop();

private:
    struct Queued {
        uint64_t number = 0;
        Job job;
    };
    void work();

    std::unique_ptr<QObject> receiver; // on the owner's thread: what is handed back arrives here

    // Shared with the worker thread, under `lock`.
    std::mutex lock;
    std::condition_variable wake; // the worker thread: a job, or the stop
    std::condition_variable idle; // wait(): nothing queued, nothing running
    std::deque<Queued> queue;
    uint64_t nextNumber = 0; // the number the next queued job gets
    bool busy = false;       // a job is running

    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> firstLive{0}; // jobs numbered below it are cancelled
    std::thread thread;
};

} // namespace platform
