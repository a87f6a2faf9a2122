/*
 * Runs the cycle from device to meter: a returned buffer is measured, queued again and then
 * announced through the callback, which the destructor silences before it stops the device.
 */
#include "engine/transport/InputMonitor.h"

#include "audio/AudioBuffer.h"

#include <utility>

InputMonitor::InputMonitor(std::unique_ptr<InputDevice> device, std::function<void()> told)
    : input(std::move(device)), measured(std::move(told)) {
    input->addListener(this);
    for (std::unique_ptr<AudioBuffer>& buffer : buffers) {
        buffer = input->createBuffer(kBufferFrames);
        input->queue(buffer.get());
    }
    input->start();
}

InputMonitor::~InputMonitor() {
    measured = nullptr; // nothing is told from here on
    input->stop();
    input.reset();
}

void InputMonitor::onDeviceStarted(AudioDevice*) {}

void InputMonitor::onDeviceStopped(AudioDevice*) {}

void InputMonitor::onBufferDone(AudioDevice*, AudioBuffer* buffer) {
    meter.measure(*buffer);
    // Only after measuring: once queued, the device may overwrite the samples.
    input->queue(buffer);
    if (measured) {
        measured();
    }
}

void InputMonitor::onDeviceFailed(AudioDevice*, const std::string&) {
    // Zeroes the level, but a clip mark already set survives.
    meter.reset();
    if (measured) {
        measured();
    }
}
