// The block of sleep while the transport runs, against a stand-in for logind on a private
// bus: one ask per hold, its descriptor kept until let go, an answer that comes after letting
// go is let go too, and no bus is no error.
#include "platform/host/SleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#ifndef KORVALT_FAKE_LOGIN1
#error "the test needs the path of its fake service"
#endif

namespace {

// Checks SleepInhibitor from both ends. Each test gets its own dbus-daemon with a Python service
// on it, hands the inhibitor that bus address, and compares what isHeld says with what the service
// reports over a separate connection. SetUp has to go in order, since the service needs the
// daemon's address and the checks need the service running. This function supplies the one
// QCoreApplication they share, reusing an existing one; its arguments are static because Qt keeps
// referring to them.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "korvalt_sleep_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = QCoreApplication::instance() != nullptr
                                            ? QCoreApplication::instance()
                                            : new QCoreApplication(argc, argv);
    return *instance;
}

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        }
        // Tries the imports in a separate interpreter first, so that a missing module skips the
        // test instead of failing it when the service starts.
        QProcess probe;
        probe.start("/usr/bin/python3", {"-c", "import dbus, dbus.mainloop.glib, gi"});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
            GTEST_SKIP() << "python3 with dbus and gi is missing (python3-dbus, python3-gi)";
        }
        // With --nofork the daemon stays the direct child of this QProcess, so the kill in
        // TearDown reaches it. The address is printed on descriptor 1, where readLine picks it up.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        fake.start("/usr/bin/python3", {KORVALT_FAKE_LOGIN1, address});
        ASSERT_TRUE(fake.waitForStarted());
        // Waits for the service's first output before any test calls it; if none comes, its
        // standard error explains the failure.
        ASSERT_TRUE(fake.waitForReadyRead(10000)) << fake.readAllStandardError().toStdString();
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("sleep-test-checker")));
        ASSERT_TRUE(bus->isConnected());
    }
    // Also runs after SetUp skipped or failed, so the bus may be null and either process may never
    // have started.
    void TearDown() override {
        bus.reset();
        // Qt keeps connections by name, and connecting again under a known name returns the old
        // one. Without this the next test would get a connection to a daemon already killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("sleep-test-checker"));
        QDBusConnection::disconnectFromBus(QStringLiteral("korvalt-sleep-inhibitor"));
        for (QProcess* p : {&fake, &daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    QDBusMessage ask(const char* method) const {
        return bus->call(QDBusMessage::createMethodCall("org.freedesktop.login1",
                                                        "/org/freedesktop/login1",
                                                        "org.freedesktop.login1.Manager", method));
    }
    // A reply without arguments counts as 0 here, whereas calls() returns -1 for it, so a missing
    // answer is not mistaken for no calls.
    int held() const { return ask("Held").arguments().value(0).toInt(); }
    int calls() const {
        const QDBusMessage reply = ask("Calls");
        return reply.arguments().isEmpty()
                   ? -1
                   : static_cast<int>(qdbus_cast<QList<QStringList>>(reply.arguments()[0]).size());
    }
    QStringList firstCall() const {
        const QDBusMessage reply = ask("Calls");
        const auto all = qdbus_cast<QList<QStringList>>(reply.arguments().value(0));
        return all.isEmpty() ? QStringList() : all.front();
    }

    QProcess daemon;
    QProcess fake;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
};

TEST_F(SleepInhibitorTest, HoldsOneSleepBlockWhileOnAndLetsGoAtOff) {
    SleepInhibitor inhibitor(address.toStdString());
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.hold(true);
    inhibitor.hold(true); // asked once
    inhibitor.waitForAnswer();
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(firstCall(), (QStringList{"sleep:idle", "Korvalt", "Recording or playing", "block"}));
    EXPECT_EQ(held(), 1);

    inhibitor.hold(false);
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_EQ(held(), 0) << "the descriptor is closed: the session may sleep";

    inhibitor.hold(true); // a second run asks again
    inhibitor.waitForAnswer();
    EXPECT_EQ(calls(), 2);
    EXPECT_EQ(held(), 1);
}

TEST_F(SleepInhibitorTest, AnAnswerAfterLettingGoIsLetGo) {
    SleepInhibitor inhibitor(address.toStdString());
    inhibitor.hold(true);
    inhibitor.hold(false); // stopped before logind answered
    // Waits for the late answer, so that the zero below shows its descriptor was closed, not
    // merely that it had yet to come.
    inhibitor.waitForAnswer();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_EQ(held(), 0);
}

TEST_F(SleepInhibitorTest, GoingAwayLetsGo) {
    {
        SleepInhibitor inhibitor(address.toStdString());
        inhibitor.hold(true);
        inhibitor.waitForAnswer();
        // Asserted while the inhibitor lives; otherwise the zero after its scope could mean that
        // nothing was ever held.
        ASSERT_EQ(held(), 1);
    }
    EXPECT_EQ(held(), 0);
}

TEST_F(SleepInhibitorTest, NoServiceOrNoBusIsNoError) {
    // Only the service goes; the daemon still runs, so the inhibitor can reach a bus on which
    // nobody answers for logind.
    fake.kill();
    fake.waitForFinished();
    {
        SleepInhibitor inhibitor(address.toStdString());
        inhibitor.hold(true);
        inhibitor.waitForAnswer();
        EXPECT_FALSE(inhibitor.isHeld()) << "no logind on the bus";
        inhibitor.hold(false);
    }
    // Drops the named connection to the live daemon, so that the next inhibitor has to try its own
    // unreachable address.
    QDBusConnection::disconnectFromBus(QStringLiteral("korvalt-sleep-inhibitor"));
    SleepInhibitor nowhere("unix:path=/nonexistent/korvalt-bus");
    nowhere.hold(true);
    nowhere.waitForAnswer();
    EXPECT_FALSE(nowhere.isHeld());
    // The wish to hold is kept apart from holding: it stays true although no block was obtained.
    EXPECT_TRUE(nowhere.wanted());
}

} // namespace
