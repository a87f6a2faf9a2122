#include "device/AudioDevice.h"

#include <algorithm>

namespace {

// The driver never holds more than this many buffers of one device.
constexpr size_t kMaxInDriver = 2;

} // namespace

AudioDevice::AudioDevice(platform::WaveDirection dir, platform::WaveDriver* driver,
                         uint32_t deviceId, const platform::WaveFormat& format)
    : direction(dir), waveFormat(format) {
    if (driver != nullptr) {
        handle = driver->open(direction, deviceId, format, this);
    }
}

AudioDevice::~AudioDevice() {
    if (running) {
        stop();
    }
    // The reset has given back every header the driver held; their done events are dropped
    // with the stream, so the headers are reclaimed here, with the ones still pending.
    if (handle != nullptr) {
        for (auto& h : pending) {
            handle->unprepare(h.get());
        }
        for (auto& h : inDriver) {
            handle->unprepare(h.get());
        }
    }
    // The stream closes before the members free the headers it held.
    handle.reset();
}

void AudioDevice::addListener(DeviceListener* listener) {
    listeners.push_back(listener);
}

std::unique_ptr<AudioBuffer> AudioDevice::createBuffer(uint32_t frames) const {
    return std::make_unique<AudioBuffer>(frames, waveFormat.channels,
                                         static_cast<int32_t>(waveFormat.samplesPerSec),
                                         waveFormat.bitsPerSample / 8);
}

void AudioDevice::queue(AudioBuffer* buffer) {
    auto h = std::make_unique<platform::WaveHeader>();
    h->data = buffer->data();
    h->bufferLength = buffer->sizeInBytes();
    h->user = buffer;
    if (handle != nullptr) {
        handle->prepare(h.get());
    }
    pending.push_back(std::move(h));
}

void AudioDevice::start() {
    if (pending.empty()) {
        return;
    }
    running = true;
    // Runs start after a reset or the opening, where the count is 0; after running dry it
    // goes on from what the last run played.
    playedAtStart = handle != nullptr ? handle->playedFrames().value_or(0) : 0;
    tellStarted();
    handOverPending();
    if (direction == platform::WaveDirection::Input && handle != nullptr) {
        handle->begin();
    }
}

void AudioDevice::stop() {
    const bool wasRunning = running;
    running = false;
    if (handle != nullptr) {
        // The held headers come back as done events, which free them without telling anyone.
        handle->reset();
        for (auto& h : pending) {
            handle->unprepare(h.get());
        }
        // An input's buffers still hold what was captured into them before the stop (the
        // driver touches them no more after the reset): handed on in order, so that a stop
        // loses nothing that was recorded.
        if (wasRunning && direction == platform::WaveDirection::Input) {
            for (auto& h : inDriver) {
                if (!h->failed && h->bytesRecorded > 0) {
                    auto* buffer = static_cast<AudioBuffer*>(h->user);
                    const size_t count = listeners.size();
                    for (size_t i = 0; i < count; ++i) {
                        listeners[i]->onPartialBuffer(this, buffer, h->bytesRecorded);
                    }
                }
            }
        }
        // What a failure left in the returned headers ended with this run: never reported,
        // also when the device runs again before they arrive.
        for (auto& h : inDriver) {
            h->bytesRecorded = 0;
            if (std::find(returning.begin(), returning.end(), h.get()) == returning.end()) {
                returning.push_back(h.get());
            }
        }
    }
    pending.clear();
    tellStopped();
}

std::optional<uint64_t> AudioDevice::playedFrames() const {
    if (handle == nullptr || direction != platform::WaveDirection::Output) {
        return std::nullopt;
    }
    const std::optional<uint64_t> played = handle->playedFrames();
    if (!played) {
        return std::nullopt;
    }
    return *played > playedAtStart ? *played - playedAtStart : 0;
}

void AudioDevice::handOverPending() {
    // A device that could not be opened counts the headers as handed over all the same; no
    // done event ever comes for them, so it stays running, silent, until stopped.
    while (!pending.empty() && inDriver.size() - returning.size() < kMaxInDriver) {
        std::unique_ptr<platform::WaveHeader> h = std::move(pending.front());
        pending.pop_front();
        if (handle != nullptr) {
            handle->handOver(h.get());
        }
        inDriver.push_back(std::move(h));
    }
}

bool AudioDevice::queuedAgain(const void* buffer) const {
    const auto holds = [buffer](const auto& h) { return h->user == buffer; };
    if (std::any_of(pending.begin(), pending.end(), holds)) {
        return true;
    }
    return std::any_of(inDriver.begin(), inDriver.end(), [&](const auto& h) {
        return h->user == buffer &&
               std::find(returning.begin(), returning.end(), h.get()) == returning.end();
    });
}

void AudioDevice::onWaveDone(platform::WaveHeader* header) {
    const auto it = std::find_if(inDriver.begin(), inDriver.end(),
                                 [&](const auto& h) { return h.get() == header; });
    if (it == inDriver.end()) {
        return;
    }
    std::unique_ptr<platform::WaveHeader> done = std::move(*it);
    inDriver.erase(it);
    handle->unprepare(done.get());

    if (const auto r = std::find(returning.begin(), returning.end(), done.get());
        r != returning.end()) {
        returning.erase(r);
        // Given back by a stop's reset, its buffer already queued again for a run started
        // since: freed unreported, as reporting it would hand that run's buffer back as played
        // or filled before it was.
        if (queuedAgain(done->user)) {
            done.reset();
            if (running) {
                handOverPending();
            }
            return;
        }
    }

    if (done->failed) {
        // Not played or filled to its end: only what an input captured before the failure is
        // handed on. The failure itself follows and stops the device, so this never runs dry.
        auto* buffer = static_cast<AudioBuffer*>(done->user);
        const uint32_t bytes = std::min(done->bytesRecorded, done->bufferLength);
        if (running && direction == platform::WaveDirection::Input && bytes > 0) {
            const size_t count = listeners.size();
            for (size_t i = 0; i < count; ++i) {
                listeners[i]->onPartialBuffer(this, buffer, bytes);
            }
        }
        done.reset();
        // From a run stopped since, the room it leaves goes to the new run's buffers.
        if (running) {
            handOverPending();
        }
        return;
    }

    if (running) {
        auto* buffer = static_cast<AudioBuffer*>(done->user);
        const size_t count = listeners.size();
        for (size_t i = 0; i < count; ++i) {
            listeners[i]->onBufferDone(this, buffer);
        }
    }
    done.reset();

    // Read again: a listener may have stopped the device, so a header coming back after
    // `stop` is neither reported nor followed by another.
    if (!running) {
        return;
    }
    if (!pending.empty()) {
        handOverPending();
        return;
    }
    if (!inDriver.empty()) {
        return; // the other buffer is still in the driver
    }
    // Run dry: nothing more to play or fill. The driver is not reset.
    running = false;
    tellStopped();
}

void AudioDevice::onWaveFailed(const std::string& message) {
    if (!running) {
        return; // stopped meanwhile: the run the failure ended is over
    }
    running = false;
    // Returns what was handed over since the failure and clears it, so that a later start
    // tries the device again.
    handle->reset();
    for (auto& h : pending) {
        handle->unprepare(h.get());
    }
    pending.clear();
    tellStopped();
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        listeners[i]->onDeviceFailed(this, message);
    }
}

void AudioDevice::tellStarted() {
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        listeners[i]->onDeviceStarted(this);
    }
}

void AudioDevice::tellStopped() {
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        listeners[i]->onDeviceStopped(this);
    }
}
