/*
 * Runs queued jobs on one lazily started thread and passes their results to the owner's event loop
 * through a receiver object. Each job gets a rising number; comparing it with firstLive tells a
 * running job whether it was cancelled, without taking the lock.
 */
#include "platform/host/Worker.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace platform {

Worker::Worker() : receiver(std::make_unique<QObject>()) {}

Worker::~Worker() {
    stop();
}

void Worker::run(Job job) {
    if (stopping) {
        return;
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        queue.push_back({nextNumber++, std::move(job)});
    }
    if (!thread.joinable()) {
        thread = std::thread([this] { work(); });
    }
    wake.notify_one();
}

void Worker::handBack(Delivery delivery) {
    if (!delivery || !receiver) {
        return;
    }
    // Queued on the receiver's thread; dropped there if the receiver is gone by then.
    QMetaObject::invokeMethod(receiver.get(), std::move(delivery), Qt::QueuedConnection);
}

void Worker::cancel() {
    const std::lock_guard<std::mutex> held(lock);
    // With jobs 0 to 2 queued so far, this becomes 3: a running job 0 sees itself cancelled, while
    // the next one queued gets 3 and runs.
    firstLive = nextNumber;
    queue.clear();
}

void Worker::wait() {
    std::unique_lock<std::mutex> held(lock);
    idle.wait(held, [this] { return queue.empty() && !busy; });
}

void Worker::stop() {
    {
        const std::lock_guard<std::mutex> held(lock);
        // Set under the lock, so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    // What was handed back and not delivered goes with its receiver.
    receiver.reset();
}

void Worker::work() {
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> held(lock);
            wake.wait(held, [this] { return stopping || !queue.empty(); });
            if (stopping) {
                return;
            }
            next = std::move(queue.front());
            queue.pop_front();
            busy = true;
        }
        const uint64_t number = next.number;
        // Runs unlocked, so the owner can queue or cancel meanwhile; busy keeps wait() blocked
        // until the result is handed back.
        handBack(next.job([this, number] { return stopping || number < firstLive; }));
        {
            const std::lock_guard<std::mutex> held(lock);
            busy = false;
        }
        idle.notify_all();
    }
}

} // namespace platform
