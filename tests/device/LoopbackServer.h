// A private sound server for one test in which what is played comes back as what is
// captured: a null sink and its monitor, or output ports connected to input ports. The tests
// that play and record through one take it by this interface, so that each runs on every
// server.
#pragma once

#include <string>
#include <vector>

class LoopbackServer {
public:
    virtual ~LoopbackServer() = default;

    // For messages: "PulseAudio", "PipeWire", "JACK".
    virtual std::string name() const = 0;
    // The programs it runs: a test skips, with the reason, when one is not installed.
    virtual std::vector<std::string> programs() const = 0;
    // Starts the server and points this process's environment at it, ready for a round trip
    // once it returns: call it before PortAudio is first used. False, with the reason, when
    // the server does not come up.
    virtual bool startLoopback(std::string& error) = 0;
    // The PortAudio device, as the device lists name it, through which the loop goes.
    virtual std::u16string deviceName() const = 0;
    // Stops the server and everything started with it, and waits for them.
    virtual void stop() = 0;
    // What the server said, for a failure message.
    virtual std::string log() const = 0;
};
