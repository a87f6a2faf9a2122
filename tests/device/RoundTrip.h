// Play-and-record round trips through real devices: a listener that plays a signal and keeps
// what comes back, the test signals, and what is measured of a tone found in a capture. All
// at kRate, 16-bit.
#pragma once

#include "audio/AudioBuffer.h"
#include "device/DeviceFormat.h"
#include "device/DeviceListener.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace roundtrip {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 8192;
constexpr double kToneHz = 440.0;
constexpr double kToneAmplitude = 16384.0;

// The row of a device list whose text is `text` (as the settings show it); -1 when none is.
inline int indexOf(const std::vector<DeviceFormat>& entries, const std::u16string& text) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Plays `signal` (then silence) through the output and keeps what the input captures, both
// 16-bit and interleaved in the devices' channel counts; requeues every buffer until told to let
// the devices run dry.
class Session : public DeviceListener {
public:
    Session(InputDevice& in, OutputDevice& out, std::vector<int16_t> toPlay)
        : input(in), output(out), signal(std::move(toPlay)), uiThread(std::this_thread::get_id()) {
        input.addListener(this);
        output.addListener(this);
        for (AudioDevice* d :
             {static_cast<AudioDevice*>(&input), static_cast<AudioDevice*>(&output)}) {
            for (int i = 0; i < 2; ++i) {
                buffers[d].push_back(d->createBuffer(kFrames));
            }
        }
    }

    void start() {
        for (auto& b : buffers[&input]) {
            input.queue(b.get());
        }
        for (auto& b : buffers[&output]) {
            fill(*b);
            output.queue(b.get());
        }
        input.start();
        output.start();
    }

    void onDeviceStarted(AudioDevice*) override {}
    void onDeviceStopped(AudioDevice* d) override { ++stopped[d]; }
    void onDeviceFailed(AudioDevice* d, const std::string& message) override {
        ++failed[d];
        failure[d] = message;
    }
    void onBufferDone(AudioDevice* d, AudioBuffer* b) override {
        ++done[d];
        if (std::this_thread::get_id() != uiThread) {
            ++offThread;
        }
        if (afterStop) {
            ++doneAfterStop;
        }
        // Buffers come back in the order they were handed over: the device's two alternate.
        if (b != buffers[d][(done[d] - 1) % 2].get()) {
            ++outOfOrder;
        }
        if (d == &input) {
            const uint8_t* p = b->data();
            for (uint32_t i = 0; i < b->frames() * uint32_t(b->channels()); ++i) {
                captured.push_back(static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
            }
        } else {
            fill(*b);
        }
        if (requeue) {
            d->queue(b);
        }
    }

    InputDevice& input;
    OutputDevice& output;
    std::vector<int16_t> signal;
    size_t played = 0;
    std::vector<int16_t> captured;
    std::map<AudioDevice*, std::vector<std::unique_ptr<AudioBuffer>>> buffers;
    std::map<AudioDevice*, int> done;
    std::map<AudioDevice*, int> stopped;
    std::map<AudioDevice*, int> failed;
    std::map<AudioDevice*, std::string> failure; // the last failure's message
    std::thread::id uiThread;
    bool requeue = true;
    bool afterStop = false;
    int offThread = 0;
    int outOfOrder = 0;
    int doneAfterStop = 0;

private:
    void fill(AudioBuffer& b) {
        uint8_t* p = b.data();
        for (uint32_t i = 0; i < b.frames() * uint32_t(b.channels()); ++i, ++played) {
            const int16_t s = played < signal.size() ? signal[played] : 0;
            p[2 * i] = static_cast<uint8_t>(s & 0xFF);
            p[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
        }
    }
};

// `lead` seconds of silence, then `seconds` of a tone of `hz`.
std::vector<int16_t> tone(double lead, double seconds, double hz = kToneHz);
// Two channels interleaved, left first.
std::vector<int16_t> interleave(const std::vector<int16_t>& left,
                                const std::vector<int16_t>& right);
// Channel `c` of interleaved stereo.
std::vector<int16_t> channel(const std::vector<int16_t>& x, size_t c);

struct ToneMeasure {
    bool found = false;
    size_t first = 0; // first sample above half the peak
    size_t last = 0;  // last sample above half the peak
    double peak = 0;
    double rms = 0;            // over the tone, 100 ms in from each end
    double frequency = 0;      // from the rising zero crossings over the same span
    double quietestWindow = 0; // lowest RMS of a 10 ms window inside the tone: gaps show here
    double noiseBefore = 0;    // RMS before the tone; 0 when the capture starts inside it
};

ToneMeasure measure(const std::vector<int16_t>& x);

} // namespace roundtrip
