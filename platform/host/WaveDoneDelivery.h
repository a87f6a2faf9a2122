// Carries a stream's done events and its failure to its client on the thread that opened the
// stream, through that thread's Qt event loop. Both wave drivers deliver through it, so the
// scripted one behaves like the real one. Destroying it drops the events not yet delivered.
#pragma once

#include "platform/host/WaveClient.h"
#include "platform/host/WaveHeader.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

class WaveDoneDelivery : public QObject {
public:
    // Lives on the calling thread; `client` is not owned.
    explicit WaveDoneDelivery(WaveClient* client);

    // From any thread. Events posted to one delivery arrive in the order they were posted.
    void post(WaveHeader* header);
    void postFailure(std::string message);
    // On the opening thread (a reset): failures posted until now are never delivered. Done
    // events still are, so that their headers come home.
    void dropFailures();

protected:
    bool event(QEvent* e) override;

private:
    WaveClient* client;
    std::atomic<uint64_t> resets{0}; // dropFailures calls so far
};

} // namespace platform
