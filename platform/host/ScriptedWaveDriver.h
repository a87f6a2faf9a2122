// A wave driver for tests: its devices and their capabilities are whatever the test adds, and a
// handed-over buffer completes only when the test says so. Done events travel the same path as
// the real driver's (the opening thread's Qt event loop), so a test delivers them with
// QCoreApplication::sendPostedEvents().
#pragma once

#include "platform/host/WaveDriver.h"

#include <string>
#include <vector>

namespace platform {

class ScriptedWaveStream;

// Must outlive the streams it opens.
class ScriptedWaveDriver : public WaveDriver {
public:
    ScriptedWaveDriver() = default;
    ScriptedWaveDriver(const ScriptedWaveDriver&) = delete;
    ScriptedWaveDriver& operator=(const ScriptedWaveDriver&) = delete;

    // Appends a device. `capsReadable` false makes `capabilities` fail; `opens` false makes
    // `open` fail.
    void addDevice(WaveDirection direction, WaveCaps caps, bool capsReadable = true,
                   bool opens = true);

    // Makes device `deviceId` the direction's default device (none until this is called).
    void setDefaultDevice(WaveDirection direction, uint32_t deviceId);

    uint32_t deviceCount(WaveDirection direction) override;
    bool defaultDevice(WaveDirection direction, uint32_t& deviceId) override;
    bool capabilities(WaveDirection direction, uint32_t deviceId, WaveCaps& caps) override;
    std::unique_ptr<WaveStream> open(WaveDirection direction, uint32_t deviceId,
                                     const WaveFormat& format, WaveClient* client) override;

    // The streams opened so far, in open order; null once closed.
    size_t openCount() const { return streams.size(); }
    ScriptedWaveStream* stream(size_t openIndex) const;

    // Every call made on the driver and its streams, as "<in|out><id> <operation>", e.g.
    // "out0 open", "out0 prepare", "out0 write", "in0 add", "in0 start", "out0 reset",
    // "out0 unprepare", "out0 close"; a failed open is logged as "in1 open failed".
    const std::vector<std::string>& calls() const { return log; }
    void clearCalls() { log.clear(); }
    // Headers prepared and not yet unprepared, over all streams.
    int preparedHeaders() const { return prepared; }

private:
    friend class ScriptedWaveStream;

    struct Device {
        WaveCaps caps;
        bool capsReadable;
        bool opens;
    };

    std::vector<Device>& devices(WaveDirection direction) {
        return direction == WaveDirection::Input ? inputs : outputs;
    }

    std::vector<Device> inputs;
    std::vector<Device> outputs;
    int64_t defaultInput = -1; // none
    int64_t defaultOutput = -1;
    std::vector<ScriptedWaveStream*> streams;
    std::vector<std::string> log;
    int prepared = 0;
};

} // namespace platform
