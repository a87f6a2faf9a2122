/*
 * Turns each finished header or stream failure into a Qt event posted to the delivery object
 * itself, so that event() calls the client on the thread the object lives on. Failures also carry
 * the reset count of their posting, which decides on arrival whether they still matter.
 */
#include "platform/host/WaveDoneDelivery.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace platform {

namespace {

QEvent::Type doneEventType() {
    // Registered once and then kept, because each registration returns a new number and event()
    // must compare against the one posted.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type failureEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class WaveDoneEvent : public QEvent {
public:
    explicit WaveDoneEvent(WaveHeader* h) : QEvent(doneEventType()), header(h) {}
    WaveHeader* header;
};

class WaveFailureEvent : public QEvent {
public:
    WaveFailureEvent(std::string m, uint64_t r)
        : QEvent(failureEventType()), message(std::move(m)), resets(r) {}
    std::string message;
    uint64_t resets; // the delivery's count when the failure was posted
};

} // namespace

WaveDoneDelivery::WaveDoneDelivery(WaveClient* c) : client(c) {}

void WaveDoneDelivery::post(WaveHeader* header) {
    QCoreApplication::postEvent(this, new WaveDoneEvent(header));
}

void WaveDoneDelivery::postFailure(std::string message) {
    QCoreApplication::postEvent(this, new WaveFailureEvent(std::move(message), resets.load()));
}

void WaveDoneDelivery::dropFailures() {
    ++resets;
}

bool WaveDoneDelivery::event(QEvent* e) {
    if (e->type() == doneEventType()) {
        client->onWaveDone(static_cast<WaveDoneEvent*>(e)->header);
        return true;
    }
    if (e->type() == failureEventType()) {
        const auto* failure = static_cast<WaveFailureEvent*>(e);
        // A failure posted at count 0 and overtaken by one reset finds 1 here: it is consumed
        // without reaching the client.
        if (failure->resets == resets.load()) {
            client->onWaveFailed(failure->message);
        }
        return true;
    }
    return QObject::event(e);
}

} // namespace platform
