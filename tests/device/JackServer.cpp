/*
 * Runs jackd as a child process, joins it as a client and wires other clients' outputs to their
 * inputs. The port registration callback only raises a flag under the mutex and wakes a connector
 * thread, which lists the ports and connects them in pairs. stop() takes things down in dependency
 * order: the thread that uses the client, then the client, then the daemon.
 */
#include "tests/device/JackServer.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* kFixtureClient = "korvalt-loopback";

// The ports of a direction that clients registered (not the driver's nor the fixture's), in
// name order: a client's ports in number order.
std::vector<std::string> clientPorts(jack_client_t* client, unsigned long direction) {
    std::vector<std::string> ports;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, direction);
    // JACK returns null, not an empty array, when no port matches.
    if (names == nullptr) {
        return ports;
    }
    for (const char** n = names; *n != nullptr; ++n) {
        jack_port_t* port = jack_port_by_name(client, *n);
        const std::string name = *n;
        // A port can vanish between the listing and the lookup, hence the null check. The colon
        // ends the client part of a port name, so a client whose name merely begins like the
        // fixture's is kept.
        if (port != nullptr && (jack_port_flags(port) & JackPortIsPhysical) == 0 &&
            !name.starts_with(std::string(kFixtureClient) + ":")) {
            ports.push_back(name);
        }
    }
    jack_free(names);
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::atomic<int> serversStarted{0};

} // namespace

JackServer::~JackServer() {
    stop();
}

bool JackServer::startLoopback(std::string& error) {
    // The process id separates test processes and the counter separates servers within one: the
    // second server of process 4321 is korvalt-4321-2.
    serverName = "korvalt-" + std::to_string(::getpid()) + "-" + std::to_string(++serversStarted);
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    const std::filesystem::path logFile = folder / "jackd.log";
    // As root too: --no-realtime needs no privileges, the dummy driver no device.
    if (!daemon.start({"jackd", "--no-realtime", "--name", serverName, "-d", "dummy", "-r", "44100",
                       "-p", std::to_string(kPeriodFrames), "-C", "2", "-P", "2"},
                      logFile, logFile)) {
        error = "cannot start jackd";
        return false;
    }
    // Each try before the server is up prints why it failed.
    jack_set_error_function([](const char*) {});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (client == nullptr) {
        // Checked before the deadline, so a daemon that exits early is reported with its log at
        // once instead of after 10 s.
        if (!daemon.running()) {
            error = "jackd ended at once:\n" + log();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "jackd did not answer within 10 s:\n" + log();
            stop();
            return false;
        }
        jack_status_t status{};
        client = jack_client_open(kFixtureClient,
                                  static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, serverName.c_str());
        if (client == nullptr) {
            std::this_thread::sleep_for(50ms);
        }
    }
    // Registered before jack_activate, since JACK does not accept callback changes on an active
    // client.
    jack_set_port_registration_callback(
        client,
        [](jack_port_id_t, int, void* self) {
            auto* server = static_cast<JackServer*>(self);
            {
                const std::lock_guard<std::mutex> hold(server->lock);
                server->portsChanged = true;
            }
            server->changed.notify_one();
        },
        this);
    if (jack_activate(client) != 0) {
        error = "cannot activate the fixture's JACK client:\n" + log();
        stop();
        return false;
    }
    quitting = false;
    connector = std::thread([this] { connectPorts(); });
    return true;
}

void JackServer::connectPorts() {
    std::unique_lock<std::mutex> hold(lock);
    while (!quitting) {
        // Woken by a registration, and now and then in case one is missed.
        changed.wait_for(hold, 20ms, [this] { return portsChanged || quitting; });
        if (quitting) {
            break;
        }
        // Cleared before the pass, so a port registered during it raises the flag again and gets
        // another pass. The lock is released because connectOnce() takes the same mutex to count.
        portsChanged = false;
        hold.unlock();
        connectOnce();
        hold.lock();
    }
}

void JackServer::connectOnce() {
    const std::vector<std::string> outputs = clientPorts(client, JackPortIsOutput);
    const std::vector<std::string> inputs = clientPorts(client, JackPortIsInput);
    // Ports pair by index up to the shorter list: with two outputs and one input, only the first
    // output is connected.
    for (size_t k = 0; k < std::min(outputs.size(), inputs.size()); ++k) {
        jack_port_t* out = jack_port_by_name(client, outputs[k].c_str());
        // Pairs already joined are skipped, so repeated passes do not count them twice.
        if (out == nullptr || jack_port_connected_to(out, inputs[k].c_str())) {
            continue;
        }
        if (jack_connect(client, outputs[k].c_str(), inputs[k].c_str()) == 0) {
            const std::lock_guard<std::mutex> count(lock);
            ++connections;
        }
    }
}

int JackServer::connectionsMade() const {
    const std::lock_guard<std::mutex> hold(lock);
    return connections;
}

void JackServer::stop() {
    if (connector.joinable()) {
        {
            // Released before the join: the connector needs this mutex to wake and see the flag.
            const std::lock_guard<std::mutex> hold(lock);
            quitting = true;
        }
        changed.notify_one();
        connector.join();
    }
    if (client != nullptr) {
        jack_client_close(client);
        // Lets a repeated stop() skip the close, and a later start enter its connection loop.
        client = nullptr;
    }
    daemon.stop();
}

std::string JackServer::log() const {
    std::ifstream in(folder / "jackd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
