// Keeps a phone or laptop awake while Korvalt records or plays: holds a "sleep:idle" block of
// the session's login manager (org.freedesktop.login1 Inhibit over D-Bus), whose answer is a
// file descriptor that blocks suspending for as long as it stays open, and closes it when let
// go. Without the bus or the service nothing happens and nothing is said: a desktop without
// them simply may sleep. The ask is answered on the event loop, so a slow bus never holds up
// the transport. UI thread.
#pragma once

#include <memory>
#include <string>

class SleepInhibitor {
public:
    // On the system bus, where logind is.
    SleepInhibitor();
    // On the bus at a D-Bus address (tests' private bus).
    explicit SleepInhibitor(const std::string& busAddress);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // On: asks for the block once (again only after being let go). Off: lets go at once, and
    // an answer still on its way is let go when it comes.
    void hold(bool on);
    bool wanted() const;
    // True while a block is held (its descriptor open).
    bool isHeld() const;
    // Tests: waits until the ask on its way, if any, is answered.
    void waitForAnswer();

    static constexpr const char* kWhat = "sleep:idle";
    static constexpr const char* kWho = "Korvalt";
    static constexpr const char* kWhy = "Recording or playing";

private:
    struct State;
    std::unique_ptr<State> state;
};
