// Learns when a device has started, has stopped, has finished with a buffer, or has failed.
// One listener may listen to several devices and tells them apart by the device pointer.
#pragma once

#include <cstdint>
#include <string>

class AudioBuffer;
class AudioDevice;

class DeviceListener {
public:
    virtual ~DeviceListener() = default;
    virtual void onDeviceStarted(AudioDevice* device) = 0;
    virtual void onDeviceStopped(AudioDevice* device) = 0;
    // The buffer as it was queued: played (output) or filled (input), and the caller's again.
    virtual void onBufferDone(AudioDevice* device, AudioBuffer* buffer) = 0;
    // Input only, just before a failure or inside `stop`: the stream failed or was stopped
    // while filling the buffer, whose first `bytes` bytes hold what was captured until then
    // (the rest is stale). The buffer is the caller's again.
    virtual void onPartialBuffer(AudioDevice* device, AudioBuffer* buffer, uint32_t bytes) {
        (void)device, (void)buffer, (void)bytes;
    }
    // The device's stream ended with an error (`message`: the host's text, UTF-8). The device
    // has stopped by itself and said so through onDeviceStopped just before; every buffer is
    // the caller's again. A `start` tries the device anew.
    virtual void onDeviceFailed(AudioDevice* device, const std::string& message) {
        (void)device, (void)message;
    }
};
