#include "platform/host/SleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

struct SleepInhibitor::State {
    QDBusConnection bus{QString()};
    bool wanted = false;
    QDBusUnixFileDescriptor block;                    // valid while held
    std::unique_ptr<QDBusPendingCallWatcher> pending; // the ask on its way

    explicit State(QDBusConnection connection) : bus(std::move(connection)) {}

    void ask() {
        if (!bus.isConnected()) {
            return; // no bus: nothing to ask, nothing to say
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QString::fromLatin1(kWhat) << QString::fromLatin1(kWho) << QString::fromLatin1(kWhy)
             << QStringLiteral("block");
        pending = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
        QObject::connect(pending.get(), &QDBusPendingCallWatcher::finished, pending.get(),
                         [this](QDBusPendingCallWatcher*) { answered(); });
    }

    void answered() {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
        // Dropped later, not inside its own signal; its message holds a copy of the
        // descriptor until then (a moment, on the event loop).
        pending.release()->deleteLater();
        if (reply.isError() || !wanted) {
            return; // refused, no such service, or let go meanwhile (the descriptor closes)
        }
        block = reply.value();
    }
};

namespace {

QDBusConnection connectTo(const std::string& address) {
    return QDBusConnection::connectToBus(QString::fromStdString(address),
                                         QStringLiteral("korvalt-sleep-inhibitor"));
}

} // namespace

SleepInhibitor::SleepInhibitor() : state(std::make_unique<State>(QDBusConnection::systemBus())) {}

SleepInhibitor::SleepInhibitor(const std::string& busAddress)
    : state(std::make_unique<State>(connectTo(busAddress))) {}

SleepInhibitor::~SleepInhibitor() {
    state->wanted = false;
    state->pending.reset();
}

void SleepInhibitor::hold(bool on) {
    if (on == state->wanted) {
        return;
    }
    state->wanted = on;
    if (!on) {
        state->block = QDBusUnixFileDescriptor(); // closes it: the session may sleep again
        return;
    }
    if (!state->block.isValid() && !state->pending) {
        state->ask();
    }
}

bool SleepInhibitor::wanted() const {
    return state->wanted;
}

bool SleepInhibitor::isHeld() const {
    return state->block.isValid();
}

void SleepInhibitor::waitForAnswer() {
    if (state->pending) {
        state->pending->waitForFinished();
        if (state->pending) {
            state->answered();
        }
    }
    // The answered call goes now, with its message's copy of the descriptor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
