// The worker's promises, over three jobs of which the first runs until it is let go or asked to
// give up: what the jobs hand back arrives on the owner's thread through its event loop, in
// order; a cancel drops the jobs still queued while the running one still hands back its end;
// destroying the worker waits for the running job; and nothing arrives once the worker is gone.
#include "platform/host/Worker.h"
#include "tests/support/QtEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::Worker;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct Jobs {
    std::unique_ptr<Worker> worker = std::make_unique<Worker>();
    std::atomic<bool> letGo{false};
    std::atomic<bool> firstEnded{false};
    std::promise<void> firstStarted;

    std::vector<std::string> arrived; // the owner's thread
    bool allOnOwnersThread = true;
    std::mutex ranLock;
    std::vector<std::string> ran; // by the worker thread

    // A job that hands back its start and its end; "a" runs until let go or asked to give up.
    void queue(const std::string& name) {
        Worker* w = worker.get(); // `worker` is null while its destructor runs
        w->run([this, w, name](const Worker::Cancelled& cancelled) {
            {
                const std::lock_guard<std::mutex> held(ranLock);
                ran.push_back(name);
            }
            w->handBack([this, name] { arrive(name + " started"); });
            if (name == "a") {
                firstStarted.set_value();
                while (!letGo && !cancelled()) {
                    std::this_thread::yield();
                }
                firstEnded = true;
            }
            const std::string end = name + (cancelled() ? " gave up" : " done");
            return [this, end] { arrive(end); };
        });
    }
    void arrive(const std::string& what) {
        allOnOwnersThread = allOnOwnersThread && std::this_thread::get_id() == owner;
        arrived.push_back(what);
    }
    const std::thread::id owner = std::this_thread::get_id();
};

struct Case {
    const char* name;
    std::function<void(Jobs&)> whileTheFirstRuns;
    std::vector<std::string> arrived;
    std::vector<std::string> ran;
};

const Case kCases[] = {
    {"let go: every job runs, and what they hand back comes in order",
     [](Jobs& r) {
         r.letGo = true;
         r.worker->wait();
         EXPECT_THAT(r.arrived, IsEmpty()) << "nothing arrives but through the event loop";
     },
     {"a started", "a done", "b started", "b done", "c started", "c done"},
     {"a", "b", "c"}},
    {"a cancel drops the queued jobs; the running one gives up and hands back its end",
     [](Jobs& r) {
         r.worker->cancel();
         r.worker->wait();
         r.queue("d"); // queued after the cancel: runs as usual
         r.worker->wait();
     },
     {"a started", "a gave up", "d started", "d done"},
     {"a", "d"}},
    {"destroyed while a job runs: waits for it, and nothing it handed back arrives",
     [](Jobs& r) {
         r.worker.reset();
         EXPECT_TRUE(r.firstEnded) << "the running job has ended before the destructor returns";
     },
     {},
     {"a"}},
    {"destroyed once the jobs are done: what they handed back is dropped",
     [](Jobs& r) {
         r.letGo = true;
         r.worker->wait();
         r.worker.reset();
     },
     {},
     {"a", "b", "c"}},
};

TEST(Worker, HandsBackOnTheOwnersThreadInOrderCancelsAndJoins) {
    qtevents::ensureApp();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Jobs r;
        r.queue("a");
        r.queue("b");
        r.queue("c");
        r.firstStarted.get_future().wait();
        c.whileTheFirstRuns(r);
        qtevents::deliverPosted();
        EXPECT_EQ(r.arrived, c.arrived);
        EXPECT_TRUE(r.allOnOwnersThread);
        r.worker.reset(); // joins, so that `ran` is complete
        EXPECT_EQ(r.ran, c.ran);
    }
}

} // namespace
