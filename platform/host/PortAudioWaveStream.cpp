#include "platform/host/PortAudioWaveStream.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

// PortAudio's own state is for one thread at a time: its list of open streams, which
// Pa_OpenStream and Pa_CloseStream change and Pa_Terminate closes what is left in, and its
// initialisation. Two workers closing at once, or a terminate beside a close, can leave a
// freed stream in that list. Made once and never destroyed: a worker may still be closing its
// stream while the process exits.
struct PortAudioState {
    // Held across Pa_OpenStream, Pa_CloseStream, Pa_Terminate and Pa_Initialize after the first.
    std::timed_mutex lock;
    std::atomic<int> openStreams{0}; // changed under `lock`, with PortAudio's list

    // Closed streams whose workers are still closing their PortAudio stream. A close returns
    // at once (a sound server takes tens of ms to close a stream, which the window would wait
    // out); what needs PortAudio to itself (the next open, a terminate) waits for them
    // instead, and a device that only one may open at a time is closed before it opens again.
    std::mutex closingLock;
    std::condition_variable closingDone;
    int closingStreams = 0; // under closingLock
};

PortAudioState& paState() {
    static auto* const state = new PortAudioState;
    return *state;
}

// How long an open or a terminate waits for closing workers, and then for a worker inside
// PortAudio's close, before going on without them: one stuck there closes its stream itself
// when it gets out. An open then fails; a terminate is left undone.
constexpr std::chrono::seconds kCloseWait{2};

void waitForClosingStreams() {
    PortAudioState& state = paState();
    std::unique_lock lock(state.closingLock);
    state.closingDone.wait_for(lock, kCloseWait, [&] { return state.closingStreams == 0; });
}

// Underflow and overflow are glitches PortAudio has already recovered from.
bool isGlitch(PaError e) {
    return e == paOutputUnderflowed || e == paInputOverflowed;
}

bool isStreamError(PaError e) {
    return e != paNoError && !isGlitch(e);
}

// PortAudio's words for the error, with the host API's own where it has them.
std::string errorText(PaError e) {
    std::string text = Pa_GetErrorText(e);
    if (e == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += std::string(": ") + host->errorText;
        }
    }
    return text;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Everything the UI thread and the worker share; guarded by `mutex` except where noted.
struct PortAudioWaveStream::Shared {
    std::mutex mutex;
    std::condition_variable wake; // the worker waits on it for work

    // Set before the worker starts, then read only.
    PaStream* stream = nullptr; // used by the worker only
    bool input = false;
    uint32_t frameBytes = 0;
    uint32_t chunkFrames = 0;
    uint32_t rate = 0;
    double latencyFrames = 0;   // PortAudio's output latency: written but not yet heard
    double reportedLatency = 0; // seconds: PortAudio's input or output latency

    // Output, since the opening or the last reset.
    uint64_t framesWritten = 0;
    std::chrono::steady_clock::time_point lastWrite; // when the last write returned
    uint64_t playedMost = 0;                         // the most reported: it never goes back

    // The run's timing (see WaveTiming), since the last reset; written by the worker.
    bool started = false;
    double startTime = 0;
    double firstFrameTime = 0;
    bool firstFrameBounded = false;
    uint64_t framesMoved = 0;
    double bufferFrames = 0; // output: room in PortAudio's buffer when the run started

    // Caller holds the mutex. After a transfer, with `available` frames then readable (input)
    // or writable (output), as PortAudio said just before `now`.
    void boundFirstFrame(long available, double now) {
        double crossed = 0; // frames that had crossed the buffer by `now`
        if (input) {
            crossed = static_cast<double>(framesMoved) + static_cast<double>(available);
        } else {
            crossed = static_cast<double>(framesMoved) - (bufferFrames - available);
            if (crossed <= 0) {
                return; // still filling: nothing taken yet, nothing to learn
            }
        }
        const double bound = now - crossed / rate;
        if (!firstFrameBounded || bound < firstFrameTime) {
            firstFrameTime = bound;
            firstFrameBounded = true;
        }
    }

    std::deque<WaveHeader*> held; // in hand-over order
    uint32_t doneBytes = 0;       // of held.front()
    uint64_t generation = 0;      // counts resets and the close
    bool capturing = false;       // input: begun since the last reset
    bool failed = false;
    bool closing = false;
    WaveDoneDelivery* delivery = nullptr; // null once closing
    std::atomic<uint64_t> glitches{0};    // counted by the worker, read by anyone

    // Caller holds the mutex.
    void postDone(WaveHeader* h) {
        if (delivery != nullptr) {
            delivery->post(h);
        }
    }
    void returnAllHeld() {
        for (WaveHeader* h : held) {
            postDone(h);
        }
        held.clear();
        doneBytes = 0;
    }
    // The stream failed: every held header goes back marked so (an input's first one with
    // what it captured), then the failure itself, once.
    void fail(PaError e) {
        failed = true;
        for (WaveHeader* h : held) {
            h->failed = true;
        }
        returnAllHeld();
        if (delivery != nullptr) {
            delivery->postFailure(errorText(e));
        }
    }
};

void PortAudioWaveStream::run(std::shared_ptr<Shared> s) {
    std::vector<uint8_t> scratch(static_cast<size_t>(s->chunkFrames) * s->frameBytes);
    std::unique_lock lock(s->mutex);
    bool active = false; // the PortAudio stream is started
    uint64_t seen = s->generation;
    while (!s->closing) {
        if (seen != s->generation) {
            // A reset: stop at once; the headers were returned by reset itself.
            seen = s->generation;
            if (active) {
                lock.unlock();
                Pa_AbortStream(s->stream);
                lock.lock();
                active = false;
            }
            continue;
        }
        const bool wanted = !s->failed && (s->input ? s->capturing : !s->held.empty());
        if (!wanted) {
            s->wake.wait(lock);
            continue;
        }
        if (!active) {
            lock.unlock();
            const PaError e = Pa_StartStream(s->stream);
            const double started = steadySeconds();
            const long room =
                e == paNoError && !s->input ? Pa_GetStreamWriteAvailable(s->stream) : -1;
            lock.lock();
            active = e == paNoError;
            if (active && seen == s->generation) {
                s->started = true;
                s->startTime = started;
                s->firstFrameTime = started;
                s->firstFrameBounded = false;
                s->framesMoved = 0;
                s->bufferFrames = room > 0 ? static_cast<double>(room) : s->latencyFrames;
            }
            if (!active && seen == s->generation && !s->closing) {
                s->fail(e);
            }
            continue;
        }
        if (s->held.empty()) {
            // Capturing with no buffer to fill: what arrives now is lost, as with the
            // system's wave-in.
            s->wake.wait(lock);
            continue;
        }
        WaveHeader* h = s->held.front();
        const uint32_t left = (h->bufferLength - std::min(s->doneBytes, h->bufferLength));
        const uint32_t frames = std::min(s->chunkFrames, left / s->frameBytes);
        if (frames > 0) {
            const size_t bytes = static_cast<size_t>(frames) * s->frameBytes;
            if (!s->input) {
                std::memcpy(scratch.data(), h->data + s->doneBytes, bytes);
            }
            lock.unlock();
            const PaError e = s->input ? Pa_ReadStream(s->stream, scratch.data(), frames)
                                       : Pa_WriteStream(s->stream, scratch.data(), frames);
            // How far the host has got, read right after the transfer; the time after it, so
            // that the bound it gives is never too early.
            const long available = isStreamError(e) ? -1
                                   : s->input       ? Pa_GetStreamReadAvailable(s->stream)
                                                    : Pa_GetStreamWriteAvailable(s->stream);
            const double transferred = steadySeconds();
            lock.lock();
            if (seen != s->generation || s->closing) {
                continue; // reset or closed meanwhile: `h` is no longer ours to touch
            }
            if (isStreamError(e)) {
                s->fail(e);
                continue;
            }
            if (isGlitch(e)) {
                ++s->glitches;
            }
            if (!s->input) {
                s->framesWritten += frames;
                s->lastWrite = std::chrono::steady_clock::now();
            }
            s->framesMoved += frames;
            if (available >= 0) {
                s->boundFirstFrame(available, transferred);
            }
            if (s->input) {
                std::memcpy(h->data + s->doneBytes, scratch.data(), bytes);
            }
            s->doneBytes += static_cast<uint32_t>(bytes);
            h->bytesRecorded = s->doneBytes;
            if (h->bufferLength - s->doneBytes >= s->frameBytes) {
                continue;
            }
        }
        // Whole buffer played or filled (a tail shorter than a frame is never transferred).
        s->held.pop_front();
        s->doneBytes = 0;
        s->postDone(h);
    }
    lock.unlock();
    if (active) {
        Pa_AbortStream(s->stream);
    }
    PortAudioState& state = paState();
    {
        const std::lock_guard hold(state.lock);
        Pa_CloseStream(s->stream);
        --state.openStreams;
    }
    s.reset(); // nothing of the stream is touched from here on
    // Only a close ends the loop, and it counted this stream among the closing ones.
    const std::lock_guard closed(state.closingLock);
    --state.closingStreams;
    state.closingDone.notify_all();
}

std::unique_ptr<PortAudioWaveStream> PortAudioWaveStream::open(WaveDirection direction,
                                                               int paDevice,
                                                               const WaveFormat& format,
                                                               WaveClient* client) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(paDevice);
    if (info == nullptr || format.formatTag != WaveFormat::kPcm || format.channels == 0 ||
        format.samplesPerSec == 0 || (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
        return nullptr;
    }
    const bool input = direction == WaveDirection::Input;
    PaStreamParameters params{};
    params.device = paDevice;
    params.channelCount = format.channels;
    params.sampleFormat = format.bitsPerSample == 8 ? paUInt8 : paInt16;
    // The high latency: the devices double-buffer long blocks anyway, and a larger ring
    // rides out a busy machine without gaps.
    params.suggestedLatency =
        input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    PaStream* stream = nullptr;
    waitForClosingStreams();
    PortAudioState& state = paState();
    std::unique_lock hold(state.lock, std::defer_lock);
    if (!hold.try_lock_for(kCloseWait)) {
        return nullptr; // a worker is stuck inside PortAudio's close
    }
    const PaError e = Pa_OpenStream(&stream, input ? &params : nullptr, input ? nullptr : &params,
                                    format.samplesPerSec, paFramesPerBufferUnspecified,
                                    paClipOff | paDitherOff, nullptr, nullptr);
    if (e != paNoError || stream == nullptr) {
        return nullptr;
    }
    ++state.openStreams;
    hold.unlock();
    auto shared = std::make_shared<Shared>();
    shared->stream = stream;
    shared->input = input;
    shared->rate = format.samplesPerSec;
    if (const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream); streamInfo != nullptr) {
        shared->latencyFrames = streamInfo->outputLatency * format.samplesPerSec;
        shared->reportedLatency = input ? streamInfo->inputLatency : streamInfo->outputLatency;
    }
    shared->frameBytes = static_cast<uint32_t>(format.channels) * (format.bitsPerSample / 8u);
    shared->chunkFrames = std::max<uint32_t>(64, format.samplesPerSec / 50); // 20 ms
    auto delivery = std::make_unique<WaveDoneDelivery>(client);
    shared->delivery = delivery.get();
    return std::unique_ptr<PortAudioWaveStream>(
        new PortAudioWaveStream(std::move(shared), std::move(delivery)));
}

PortAudioWaveStream::PortAudioWaveStream(std::shared_ptr<Shared> s,
                                         std::unique_ptr<WaveDoneDelivery> d)
    : shared(std::move(s)), delivery(std::move(d)), worker(run, shared) {}

PortAudioWaveStream::~PortAudioWaveStream() {
    {
        std::lock_guard lock(shared->mutex);
        shared->closing = true;
        ++shared->generation;
        shared->held.clear(); // closing: their owner reclaims them without done events
        shared->delivery = nullptr;
        shared->wake.notify_all();
        PortAudioState& state = paState();
        const std::lock_guard counted(state.closingLock);
        ++state.closingStreams;
    }
    delivery.reset(); // drops the done events not delivered yet
    // The worker touches no buffer of ours any more: it closes the PortAudio stream on its own
    // and then counts itself out of the closing streams.
    worker.detach();
}

void PortAudioWaveStream::prepare(WaveHeader* header) {
    header->flags |= WaveHeader::kPrepared;
}

void PortAudioWaveStream::unprepare(WaveHeader* header) {
    header->flags &= ~WaveHeader::kPrepared;
}

void PortAudioWaveStream::handOver(WaveHeader* header) {
    std::lock_guard lock(shared->mutex);
    header->bytesRecorded = 0;
    header->failed = false;
    shared->held.push_back(header);
    shared->wake.notify_all();
}

void PortAudioWaveStream::begin() {
    std::lock_guard lock(shared->mutex);
    if (shared->input) {
        shared->capturing = true;
        shared->wake.notify_all();
    }
}

void PortAudioWaveStream::reset() {
    std::lock_guard lock(shared->mutex);
    ++shared->generation;
    // Under the lock, so a failure the worker posts is before this (dropped) or after it.
    delivery->dropFailures();
    shared->returnAllHeld();
    shared->capturing = false;
    shared->failed = false;
    shared->framesWritten = 0;
    shared->playedMost = 0;
    shared->started = false;
    shared->framesMoved = 0;
    shared->wake.notify_all();
}

std::optional<WaveTiming> PortAudioWaveStream::timing() const {
    std::lock_guard lock(shared->mutex);
    if (!shared->started) {
        return std::nullopt;
    }
    WaveTiming t;
    t.startTime = shared->startTime;
    t.firstFrameTime = shared->firstFrameTime;
    // PortAudio's latencies here are the lengths of its own buffers, which the first frame
    // time has crossed already: only what it reports beyond the output's buffer is left.
    const double buffered = shared->input ? 0.0 : shared->bufferFrames / shared->rate;
    t.latency = shared->input ? 0.0 : std::max(0.0, shared->reportedLatency - buffered);
    t.bufferLatency = buffered;
    t.framesMoved = shared->framesMoved;
    return t;
}

std::optional<uint64_t> PortAudioWaveStream::playedFrames() const {
    std::lock_guard lock(shared->mutex);
    if (shared->input) {
        return std::nullopt;
    }
    if (shared->framesWritten == 0) {
        return 0;
    }
    // At a write's return PortAudio holds about its latency of frames still to play; from
    // then on the device plays them at its rate.
    const std::chrono::duration<double> since =
        std::chrono::steady_clock::now() - shared->lastWrite;
    const double estimate = static_cast<double>(shared->framesWritten) - shared->latencyFrames +
                            since.count() * shared->rate;
    const auto played = static_cast<uint64_t>(
        std::clamp(estimate, 0.0, static_cast<double>(shared->framesWritten)));
    shared->playedMost = std::max(shared->playedMost, played);
    return shared->playedMost;
}

uint64_t PortAudioWaveStream::glitchCount() const {
    return shared->glitches.load();
}

int PortAudioWaveStream::liveStreams() {
    waitForClosingStreams();
    return paState().openStreams.load();
}

void PortAudioWaveStream::waitUntilClosed() {
    waitForClosingStreams();
}

bool PortAudioWaveStream::withNoStreamOpen(const std::function<void()>& action) {
    waitForClosingStreams();
    PortAudioState& state = paState();
    std::unique_lock hold(state.lock, std::defer_lock);
    if (!hold.try_lock_for(kCloseWait) || state.openStreams.load() != 0) {
        return false;
    }
    action();
    return true;
}

} // namespace platform
