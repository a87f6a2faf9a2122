// Learns when a device has started, has stopped, or has finished with a buffer. One listener
// may listen to several devices and tells them apart by the device pointer.
#pragma once

class AudioBuffer;
class AudioDevice;

class DeviceListener {
public:
    virtual ~DeviceListener() = default;
    virtual void onDeviceStarted(AudioDevice* device) = 0;
    virtual void onDeviceStopped(AudioDevice* device) = 0;
    // The buffer as it was queued: played (output) or filled (input), and the caller's again.
    virtual void onBufferDone(AudioDevice* device, AudioBuffer* buffer) = 0;
};
