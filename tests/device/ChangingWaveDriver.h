// A wave driver whose devices a test changes as if plugged in or out, as a host does; it counts
// how often its devices are read and re-read, so a test sees how many scans were made. No
// device opens: the devices made from it are silent.
#pragma once

#include "platform/host/WaveDriver.h"

#include <atomic>
#include <vector>

class ChangingWaveDriver : public platform::WaveDriver {
public:
    // What the driver reports from its next refreshDevices on, as a host that keeps its own
    // copy of the list does.
    std::vector<platform::WaveCaps> pluggedInputs;
    std::vector<platform::WaveCaps> pluggedOutputs;

    // Plugged in and reported at once, from the start.
    ChangingWaveDriver(std::vector<platform::WaveCaps> inputs,
                       std::vector<platform::WaveCaps> outputs)
        : pluggedInputs(inputs), pluggedOutputs(outputs), inputs(std::move(inputs)),
          outputs(std::move(outputs)) {}

    uint32_t deviceCount(platform::WaveDirection d) override {
        return static_cast<uint32_t>(list(d).size());
    }
    bool capabilities(platform::WaveDirection d, uint32_t id, platform::WaveCaps& caps) override {
        ++capsRead;
        if (id >= list(d).size()) {
            return false;
        }
        caps = list(d)[id];
        return true;
    }
    std::unique_ptr<platform::WaveStream> open(platform::WaveDirection, uint32_t,
                                               const platform::WaveFormat&,
                                               platform::WaveClient*) override {
        return nullptr;
    }
    void refreshDevices() override {
        ++refreshes;
        inputs = pluggedInputs;
        outputs = pluggedOutputs;
    }

    std::atomic<int> capsRead{0}; // from the scan's worker too
    int refreshes = 0;

private:
    const std::vector<platform::WaveCaps>& list(platform::WaveDirection d) const {
        return d == platform::WaveDirection::Input ? inputs : outputs;
    }
    std::vector<platform::WaveCaps> inputs;
    std::vector<platform::WaveCaps> outputs;
};
