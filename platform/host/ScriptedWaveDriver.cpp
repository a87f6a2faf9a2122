/*
 * Keeps two device lists, one per direction, which a test fills and the driver's queries read
 * back. A device's id is its position in its list, so ids start at 0 in each direction and follow
 * the order of adding. Opening builds a stream that enters itself in the driver's stream list and
 * call log.
 */
#include "platform/host/ScriptedWaveDriver.h"

#include "platform/host/ScriptedWaveStream.h"

namespace platform {

void ScriptedWaveDriver::addDevice(WaveDirection direction, WaveCaps caps, bool capsReadable,
                                   bool opens) {
    devices(direction).push_back(Device{std::move(caps), capsReadable, opens});
}

void ScriptedWaveDriver::setDefaultDevice(WaveDirection direction, uint32_t deviceId) {
    (direction == WaveDirection::Input ? defaultInput : defaultOutput) = deviceId;
}

bool ScriptedWaveDriver::defaultDevice(WaveDirection direction, uint32_t& deviceId) {
    // The ids are held in 64 bits so that -1 can mean no default without taking away a valid
    // 32-bit id.
    const int64_t id = direction == WaveDirection::Input ? defaultInput : defaultOutput;
    if (id < 0) {
        return false;
    }
    deviceId = static_cast<uint32_t>(id);
    return true;
}

uint32_t ScriptedWaveDriver::deviceCount(WaveDirection direction) {
    return static_cast<uint32_t>(devices(direction).size());
}

bool ScriptedWaveDriver::capabilities(WaveDirection direction, uint32_t deviceId, WaveCaps& caps) {
    const auto& list = devices(direction);
    if (deviceId >= list.size() || !list[deviceId].capsReadable) {
        return false;
    }
    caps = list[deviceId].caps;
    return true;
}

std::unique_ptr<WaveStream> ScriptedWaveDriver::open(WaveDirection direction, uint32_t deviceId,
                                                     const WaveFormat& format, WaveClient* client) {
    const auto& list = devices(direction);
    if (deviceId >= list.size() || !list[deviceId].opens) {
        // No stream exists here to record the call, so the driver logs it itself; a successful
        // open is logged by the stream's constructor.
        log.push_back((direction == WaveDirection::Input ? "in" : "out") +
                      std::to_string(deviceId) + " open failed");
        return nullptr;
    }
    return std::make_unique<ScriptedWaveStream>(*this, direction, deviceId, format, client);
}

ScriptedWaveStream* ScriptedWaveDriver::stream(size_t openIndex) const {
    return openIndex < streams.size() ? streams[openIndex] : nullptr;
}

} // namespace platform
