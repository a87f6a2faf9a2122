// Streams PCM audio between its owner and one wave device, opened once in a fixed format when
// the device is made. The owner creates buffers in that format, queues them, starts and stops
// the device, and hears through its listeners when a buffer is done and when the device's
// stream fails (it then stops by itself). The device never fills,
// reads or frees audio itself: it moves buffers through the driver and back, at most two in the
// driver at a time, so latency stays at two buffers' length.
//
// Everything runs on the thread that made the device, which must run a Qt event loop: the
// driver's done events arrive there between user events, one at a time. Listeners may call any
// operation of this or another device from inside their notifications, but must not destroy
// the device that is notifying them.
#pragma once

#include "audio/AudioBuffer.h"
#include "device/DeviceListener.h"
#include "platform/host/WaveDriver.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioDevice : private platform::WaveClient {
public:
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Listeners are told in the order they were added; not owned, never removed.
    void addListener(DeviceListener* listener);

    // A new buffer of `frames` frames in the device's format; the caller owns it.
    std::unique_ptr<AudioBuffer> createBuffer(uint32_t frames) const;

    // Appends the buffer to the pending list; it reaches the driver on `start` or when a done
    // event makes room. The buffer stays the caller's and must live until it comes back
    // through onBufferDone, or until `stop` or the device's destruction.
    void queue(AudioBuffer* buffer);
    // With something pending: running, onDeviceStarted, hands up to two buffers to the driver
    // (input also starts capturing). With nothing pending: nothing at all.
    void start();
    // Running no more; the driver is reset and pending buffers are dropped; onDeviceStopped,
    // also when the device was not running. Buffers the driver held come back unreported.
    void stop();

    // From `start` until `stop`, or until the last buffer came back with nothing pending.
    bool isRunning() const { return running; }
    // False for a device the driver could not open, or one made silent: it never delivers a
    // buffer and stays running after `start` until `stop`, but every operation is safe.
    bool isOpen() const { return handle != nullptr; }
    const platform::WaveFormat& format() const { return waveFormat; }
    // Input overflows or output underflows the stream rode out since it was opened.
    uint64_t glitchCount() const { return handle != nullptr ? handle->glitchCount() : 0; }
    // Output: the frames of this run's buffers that the device has played out by now, counted
    // from `start`: what is heard, which lags what came back by the device's own latency.
    // None for an input, a device that is not open, or a driver that cannot tell.
    std::optional<uint64_t> playedFrames() const;
    // How this run's frames met the host's clock (platform::WaveTiming): from `start` until
    // `stop`, once the stream has started. None for a device that is not open, or a driver
    // that cannot tell.
    std::optional<platform::WaveTiming> timing() const {
        return handle != nullptr ? handle->timing() : std::nullopt;
    }

    size_t pendingCount() const { return pending.size(); }
    uint32_t inDriverCount() const { return static_cast<uint32_t>(inDriver.size()); }

protected:
    // Opens device `deviceId` of `driver` in `format`; a null driver makes a silent device.
    AudioDevice(platform::WaveDirection direction, platform::WaveDriver* driver, uint32_t deviceId,
                const platform::WaveFormat& format);

private:
    void onWaveDone(platform::WaveHeader* header) override;
    void onWaveFailed(const std::string& message) override;
    void handOverPending();
    void tellStarted();
    void tellStopped();
    // A header pending or handed over in this run carries the buffer.
    bool queuedAgain(const void* buffer) const;

    const platform::WaveDirection direction;
    const platform::WaveFormat waveFormat; // copied at construction, never changed
    std::vector<DeviceListener*> listeners;
    std::unique_ptr<platform::WaveStream> handle; // null when not open
    bool running = false;
    uint64_t playedAtStart = 0; // the stream's count when this run started
    // Prepared headers not yet handed to the driver, first in first out.
    std::deque<std::unique_ptr<platform::WaveHeader>> pending;
    // Handed to the driver, done event not yet handled, in hand-over order. At most two
    // through the device's own operations.
    std::deque<std::unique_ptr<platform::WaveHeader>> inDriver;
    // Those of inDriver that a stop's reset gave back, done events still to come: the driver
    // holds them no more, and they hold nothing of a later run.
    std::vector<const platform::WaveHeader*> returning;
};
