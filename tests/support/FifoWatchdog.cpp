#include "tests/support/FifoWatchdog.h"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fifowatchdog {

bool returnsWithoutAWriter(const std::vector<std::filesystem::path>& fifos,
                           const std::function<void()>& code, std::chrono::seconds deadline) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, deadline, [&] { return done; })) {
            return;
        }
        // The code waits: each FIFO gets a writer, which finds the reader waiting for it
        // (without one, the non-blocking open fails), and at once has none again.
        released = true;
        while (!ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            for (const std::filesystem::path& fifo : fifos) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    });
    code();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    return !released;
}

} // namespace fifowatchdog
