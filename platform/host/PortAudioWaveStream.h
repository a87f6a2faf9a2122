// One open PortAudio device behind the wave stream interface. A worker thread of its own runs
// the blocking reads or writes of the handed-over buffers, in order, and posts each done event
// to the opening thread's Qt event loop.
//
// The worker copies sample data between a held buffer and its own scratch memory only under the
// stream's lock, and only while the buffer is still held; the blocking PortAudio call itself
// works on the scratch memory. So reset and close never wait for PortAudio: they take the held
// buffers back at once, and a stuck or failing device cannot hang the UI thread.
//
// When a read or write fails (device unplugged, server gone) the worker returns every buffer it
// holds, once, marked failed, and then the failure with PortAudio's text. Buffers handed over
// later are held, silent, until the next reset, which clears the failure so that the device is
// tried again: a dead device neither hangs nor spins. Overflows and underflows are counted and
// streaming goes on.
#pragma once

#include "platform/host/WaveDoneDelivery.h"
#include "platform/host/WaveDriver.h"

#include <functional>
#include <memory>
#include <thread>

namespace platform {

class PortAudioWaveStream : public WaveStream {
public:
    // Opens PortAudio device `paDevice` (an index of Pa_GetDeviceInfo) in the format, in
    // blocking mode; null when PortAudio refuses the device or the format.
    static std::unique_ptr<PortAudioWaveStream> open(WaveDirection direction, int paDevice,
                                                     const WaveFormat& format, WaveClient* client);
    ~PortAudioWaveStream() override;

    void prepare(WaveHeader* header) override;
    void unprepare(WaveHeader* header) override;
    void handOver(WaveHeader* header) override;
    void begin() override;
    void reset() override;
    uint64_t glitchCount() const override;
    // Output: the frames written to PortAudio less its reported output latency, moving on
    // with the clock since the last write returned; never more than was written, never back.
    std::optional<uint64_t> playedFrames() const override;
    // From the start of the run and, after each transfer, how far PortAudio's buffer had got
    // (Pa_GetStreamReadAvailable, Pa_GetStreamWriteAvailable) on the steady clock; the
    // output's buffer by the room it had at the start, and as latency beyond it whatever
    // PortAudio reports past that buffer's length.
    std::optional<WaveTiming> timing() const override;

    // Streams open over the process, once the workers of those closed have closed theirs (or
    // after 2 s, for a worker stuck inside PortAudio).
    static int liveStreams();
    // Waits until the workers of the streams closed so far have closed theirs, or 2 s.
    static void waitUntilClosed();
    // Runs `action` (a terminate, an initialise) while no stream is open and none is being
    // opened or closed, once the closing workers are done (or after 2 s); false, without
    // running it, while a stream is open or a worker is still inside PortAudio's close.
    static bool withNoStreamOpen(const std::function<void()>& action);

private:
    struct Shared;
    PortAudioWaveStream(std::shared_ptr<Shared> shared, std::unique_ptr<WaveDoneDelivery> d);
    // The worker thread's loop.
    static void run(std::shared_ptr<Shared> s);

    std::shared_ptr<Shared> shared;
    std::unique_ptr<WaveDoneDelivery> delivery;
    std::thread worker;
};

} // namespace platform
