// Carries a stream's done events to its client on the thread that opened the stream, through
// that thread's Qt event loop. Both wave drivers deliver through it, so the scripted one behaves
// like the real one. Destroying it drops the events not yet delivered.
#pragma once

#include "platform/WaveClient.h"
#include "platform/WaveHeader.h"

#include <QObject>

namespace platform {

class WaveDoneDelivery : public QObject {
public:
    // Lives on the calling thread; `client` is not owned.
    explicit WaveDoneDelivery(WaveClient* client);

    // From any thread. Events posted to one delivery arrive in the order they were posted.
    void post(WaveHeader* header);

protected:
    bool event(QEvent* e) override;

private:
    WaveClient* client;
};

} // namespace platform
