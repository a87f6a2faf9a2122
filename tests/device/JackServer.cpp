/*
 * Runs a private jackd and feeds what clients play back into what they capture. startLoopback
 * clears leftovers of gone test processes, starts the daemon, opens a client on it and starts a
 * connector thread. JACK's port registration callback sets a flag under the mutex and wakes that
 * thread, which pairs output with input ports while the mutex is released. stop undoes this in a
 * fixed order: thread, client, PortAudio's streams, daemon. The leftovers are found by the PID
 * that each server name carries, in JACK's registry and in the file names under /dev/shm.
 */
#include "tests/device/JackServer.h"

#include "platform/host/PortAudioWaveStream.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/types.h>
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
    if (names == nullptr) {
        return ports;
    }
    for (const char** n = names; *n != nullptr; ++n) {
        jack_port_t* port = jack_port_by_name(client, *n);
        const std::string name = *n;
        // A port can vanish between the listing and the lookup, hence the null check. JACK's full
        // port names are "client:port", so the colon keeps the match to exactly this client.
        if (port != nullptr && (jack_port_flags(port) & JackPortIsPhysical) == 0 &&
            !name.starts_with(std::string(kFixtureClient) + ":")) {
            ports.push_back(name);
        }
    }
    jack_free(names);
    // connectOnce pairs ports by index, so both directions need the same order; zero-padded
    // numbers sort as text just as they count.
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::atomic<int> serversStarted{0};

const std::filesystem::path kShmFolder = "/dev/shm";
constexpr const char* kOurPrefix = "korvalt-";

// The PID in a name "korvalt-PID-N"; 0 for another name.
pid_t pidOf(const std::string& name) {
    if (!name.starts_with(kOurPrefix)) {
        return 0;
    }
    const std::string rest = name.substr(std::strlen(kOurPrefix));
    const size_t dash = rest.find('-');
    // Requires digits, one dash, digits. "korvalt-1234-2" leaves "1234-2" with the dash at 4 and
    // gives 1234; "korvalt-loopback" gives 0. At most nine PID digits are accepted, so the number
    // fits a 32-bit pid_t.
    if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

bool processGone(pid_t pid) {
    // Signal 0 probes without sending anything. EPERM would mean a live process of another user,
    // so ESRCH alone counts as gone. The 0 that pidOf gives for foreign names is never gone, which
    // keeps their servers and files untouched.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The server of ours that a /dev/shm file is named after: "jack_sem.UID_NAME_..." (a semaphore),
// "jack_NAME_..." (a socket); empty for another file.
std::string serverOfFile(const std::string& file) {
    size_t at = std::string::npos;
    // Tested before "jack_", which these names start with too. In "jack_sem.1000_korvalt-1234-2_x"
    // the name starts after the underscore that ends the UID.
    if (file.starts_with("jack_sem.")) {
        at = file.find('_', std::strlen("jack_sem."));
        at = at == std::string::npos ? at : at + 1;
    } else if (file.starts_with("jack_")) {
        at = std::strlen("jack_");
    }
    if (at == std::string::npos || file.compare(at, std::strlen(kOurPrefix), kOurPrefix) != 0) {
        return {};
    }
    const size_t end = file.find('_', at);
    const std::string name = file.substr(at, end == std::string::npos ? end : end - at);
    return pidOf(name) != 0 ? name : std::string();
}

} // namespace

std::vector<std::string> JackServer::registeredServers() {
    // Each entry holds JACK's prefix of the server, "jack-UID:NAME:".
    std::ifstream in(kShmFolder / "jack-shm-registry", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string uid = "jack-" + std::to_string(::getuid()) + ":";
    std::vector<std::string> names;
    for (size_t at = bytes.find(uid); at != std::string::npos; at = bytes.find(uid, at + 1)) {
        const size_t start = at + uid.size();
        // The explicit length 2 keeps the NUL in the search set. A name ended by NUL rather than a
        // colon is dropped, so a cut-off entry cannot run on into the bytes after it.
        const size_t end = bytes.find_first_of(std::string(":\0", 2), start);
        if (end != std::string::npos && bytes[end] == ':' && end > start) {
            names.push_back(bytes.substr(start, end - start));
        }
    }
    return names;
}

// `name` must not be empty: serverOfFile answers empty for foreign files, and they would match. A
// folder that cannot be read gives an empty list.
std::vector<std::filesystem::path> JackServer::filesOf(const std::string& name) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kShmFolder, error)) {
        if (serverOfFile(entry.path().filename().string()) == name) {
            files.push_back(entry.path());
        }
    }
    return files;
}

void JackServer::clearGoneServers(const std::filesystem::path& folder) {
    for (const std::string& name : registeredServers()) {
        if (!processGone(pidOf(name))) {
            continue;
        }
        // jackd reclaims the entry of a gone server of its own name, and stopped, removes it.
        ChildProcess daemon;
        jack_client_t* client = nullptr;
        std::string ignored;
        // A failed start is passed over, since clearing is a best effort, but the daemon may be
        // running even then and is stopped below either way.
        if (startDaemon(daemon, name, folder / ("clear-" + name + ".log"), client, ignored)) {
            jack_client_close(client);
        }
        daemon.stop();
    }
    // Collected after the daemons above have stopped, so files those left under the same names are
    // included, and removed afterwards so that the folder does not change while it is listed.
    std::vector<std::filesystem::path> left;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kShmFolder, error)) {
        const std::string name = serverOfFile(entry.path().filename().string());
        if (!name.empty() && processGone(pidOf(name))) {
            left.push_back(entry.path());
        }
    }
    for (const auto& file : left) {
        std::filesystem::remove(file, error);
    }
}

// `client` must be null on entry, or the wait loop is skipped. After a timeout the daemon is still
// running, so the caller has to stop it on failure too.
bool JackServer::startDaemon(ChildProcess& daemon, const std::string& name,
                             const std::filesystem::path& logFile, jack_client_t*& client,
                             std::string& error) {
    // As root too: --no-realtime needs no privileges, the dummy driver no device.
    if (!daemon.start({"jackd", "--no-realtime", "--name", name, "-d", "dummy", "-r", "44100", "-p",
                       std::to_string(kPeriodFrames), "-C", "2", "-P", "2"},
                      logFile, logFile)) {
        error = "cannot start jackd";
        return false;
    }
    // Each try before the server is up prints why it failed.
    jack_set_error_function([](const char*) {});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (client == nullptr) {
        // Checked on each round so that a daemon that died is reported at once instead of after
        // the full 10 s.
        if (!daemon.running()) {
            error = "jackd ended at once";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "jackd did not answer within 10 s";
            return false;
        }
        jack_status_t status{};
        // JackNoStartServer keeps the library from launching a server itself while ours is coming
        // up; JackServerName makes it read the name passed last.
        client = jack_client_open(kFixtureClient,
                                  static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, name.c_str());
        if (client == nullptr) {
            std::this_thread::sleep_for(50ms);
        }
    }
    return true;
}

JackServer::~JackServer() {
    stop();
}

bool JackServer::startLoopback(std::string& error) {
    clearGoneServers(folder.path());
    // The counter gives each server in this process its own name: the first ends in "-1", the next
    // in "-2".
    serverName = "korvalt-" + std::to_string(::getpid()) + "-" + std::to_string(++serversStarted);
    ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    if (!startDaemon(daemon, serverName, folder / "jackd.log", client, error)) {
        error += ":\n" + log();
        stop();
        return false;
    }
    // Set before jack_activate, as JACK takes callbacks only from an inactive client. The callback
    // just raises a flag, leaving the connecting to the connector thread.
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
    // An earlier stop leaves this true, and the new thread would end at once. No connector runs
    // yet, so no lock is needed.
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
        // Cleared before the pass, so a port registered during connectOnce raises it again and the
        // next wait returns immediately.
        portsChanged = false;
        // connectOnce locks this mutex itself to count, and the registration callback needs it
        // too; holding it here would deadlock.
        hold.unlock();
        connectOnce();
        hold.lock();
    }
}

void JackServer::connectOnce() {
    const std::vector<std::string> outputs = clientPorts(client, JackPortIsOutput);
    const std::vector<std::string> inputs = clientPorts(client, JackPortIsInput);
    // Surplus ports stay unpaired: with three outputs and two inputs, the third output waits for a
    // later pass.
    for (size_t k = 0; k < std::min(outputs.size(), inputs.size()); ++k) {
        jack_port_t* out = jack_port_by_name(client, outputs[k].c_str());
        // Skipping pairs already connected lets the pass repeat every 20 ms without counting a
        // connection twice.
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

// Can be called again, as the destructor does after a test's own stop: a joined thread and a null
// client are skipped.
void JackServer::stop() {
    if (connector.joinable()) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            quitting = true;
        }
        changed.notify_one();
        // Joined before the client is closed, because connectOnce uses it, and outside the lock,
        // which the thread needs to see `quitting`.
        connector.join();
    }
    if (client != nullptr) {
        jack_client_close(client);
        client = nullptr;
    }
    // Every stream of Korvalt's is a client of the server, closed on its stream's worker: told
    // to stop while one closes, jackd waits on it and is killed before it unregisters.
    platform::PortAudioWaveStream::waitUntilClosed();
    daemon.stop();
}

std::string JackServer::log() const {
    std::ifstream in(folder / "jackd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
