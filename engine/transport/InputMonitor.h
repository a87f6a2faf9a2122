// Listens to one input device on its own, so that its level shows before anything is
// recorded: two buffers go round while it lives, each measured into a LevelMeter as it comes
// back and queued again; nothing is kept. It owns the device: made, it starts it; destroyed,
// it stops and closes it. UI thread only: the device's done events arrive there.
#pragma once

#include "device/DeviceListener.h"
#include "device/InputDevice.h"
#include "engine/transport/LevelMeter.h"

#include <cstdint>
#include <functional>
#include <memory>

class InputMonitor : private DeviceListener {
public:
    // About 46 ms at 44100 Hz: the level moves with the input, not once a recording buffer.
    static constexpr uint32_t kBufferFrames = 2048;

    // Starts `device` at once. `measured` (may be empty) is called after each buffer measured
    // and after a failure of the device, which leaves it stopped and the level at nothing.
    InputMonitor(std::unique_ptr<InputDevice> device, std::function<void()> measured);
    ~InputMonitor() override;
    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    const LevelMeter& level() const { return meter; }
    LevelMeter& level() { return meter; }
    const InputDevice& device() const { return *input; }

private:
    void onDeviceStarted(AudioDevice* device) override;
    void onDeviceStopped(AudioDevice* device) override;
    void onBufferDone(AudioDevice* device, AudioBuffer* buffer) override;
    void onDeviceFailed(AudioDevice* device, const std::string& message) override;

    // The buffers outlive the device, which may hold them until it closes.
    std::unique_ptr<AudioBuffer> buffers[2];
    std::unique_ptr<InputDevice> input;
    LevelMeter meter;
    std::function<void()> measured;
};
