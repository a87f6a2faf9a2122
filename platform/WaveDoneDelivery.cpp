/*
 * Wraps each header pointer in a Qt event posted to the delivery object itself, which unwraps it
 * in event() and calls the client.
 */
#include "platform/WaveDoneDelivery.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {

namespace {

QEvent::Type doneEventType() {
    // Registered once, on first use, so posting and receiving compare the same type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class WaveDoneEvent : public QEvent {
public:
    explicit WaveDoneEvent(WaveHeader* h) : QEvent(doneEventType()), header(h) {}
    WaveHeader* header;
};

} // namespace

WaveDoneDelivery::WaveDoneDelivery(WaveClient* c) : client(c) {}

void WaveDoneDelivery::post(WaveHeader* header) {
    // Qt's queue owns the event and deletes it; the header is only pointed to.
    QCoreApplication::postEvent(this, new WaveDoneEvent(header));
}

bool WaveDoneDelivery::event(QEvent* e) {
    if (e->type() != doneEventType()) {
        return QObject::event(e);
    }
    client->onWaveDone(static_cast<WaveDoneEvent*>(e)->header);
    return true;
}

} // namespace platform
