// For tests whose objects talk through Qt's event loop (the wave drivers' done events): one
// QCoreApplication for the process, and ways to run its loop. Header only; the test links Qt.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace qtevents {

inline void ensureApp() {
    static int argc = 1;
    static char name[] = "korvalt-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Delivers the events posted so far on this thread; those posted meanwhile wait for the
// next call.
inline void deliverPosted() {
    QCoreApplication::sendPostedEvents();
}

// Runs the event loop until `done` holds or the time is up; returns `done()`.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
}

} // namespace qtevents
