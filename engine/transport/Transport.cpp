#include "engine/transport/Transport.h"

#include "audio/AudioBuffer.h"
#include "engine/convert/TakeConverter.h"
#include "engine/peaks/TakePeaks.h"
#include "engine/transport/TakeRecorder.h"
#include "engine/transport/TransportListener.h"
#include "model/Song.h"
#include "model/Track.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

Transport::Transport(Song& s, RecordingJournal& j, TakeConverter& c, TakePeaks& p,
                     Settings settings, TransportListener* l)
    : song(s), renderer(s), listener(l), devices(std::move(settings)), journal(j), converter(c),
      takePeaks(p) {
    click.clear();
    setUpDevices();
    convertTakes();
}

Transport::~Transport() {
    listener = nullptr;
    // Nothing streams from here on, so no done event reaches a half-destroyed transport.
    devices.input->stop();
    devices.output->stop();
    recorder.reset(); // the file stays complete; the journal keeps naming it
    releaseDevices();
}

void Transport::convertTakes() {
    if (outputBuffers[0]) {
        converter.convertFor(song, static_cast<uint32_t>(outputBuffers[0]->sampleRate()));
    }
}

void Transport::setUpDevices() {
    devices.input->addListener(this);
    inputBuffers[0] = devices.input->createBuffer(kBufferFrames);
    inputBuffers[1] = devices.input->createBuffer(kBufferFrames);
    devices.output->addListener(this);
    outputBuffers[0] = devices.output->createBuffer(kBufferFrames);
    outputBuffers[1] = devices.output->createBuffer(kBufferFrames);
    countInSong = devices.output->createBuffer(kBufferFrames);
}

void Transport::releaseDevices() {
    // Each device goes before its buffers: a stream may hold them until it closes.
    devices.input.reset();
    inputBuffers[0].reset();
    inputBuffers[1].reset();
    devices.output.reset();
    outputBuffers[0].reset();
    outputBuffers[1].reset();
    countInSong.reset();
}

void Transport::replaceSettings(const std::function<Settings()>& makeSettings) {
    if (current != TransportState::Stopped) {
        return;
    }
    releaseDevices();
    devices = makeSettings();
    inputMeter = LevelMeter();
    outputMeter = LevelMeter();
    setUpDevices();
    convertTakes();
}

bool Transport::clickWanted() const {
    return current == TransportState::Recording ? devices.recordingMetronome
                                                : devices.playbackMetronome;
}

void Transport::fillOutput(AudioBuffer& buffer) {
    if (framesQueued < countInEnd) {
        fillCountIn(buffer, countInEnd - framesQueued);
    } else {
        // Frames queued before this buffer in the run decide its song position; truncated
        // buffer durations are never added up, so the song cannot drift against the click.
        const uint64_t runFrames = framesQueued - anchorFrames;
        if (!clickWanted()) {
            buffer.silence();
        } else if (loopsNow()) {
            renderLoopClick(buffer, runFrames);
        } else {
            click.render(buffer);
        }
        renderSong(buffer, 0, buffer.frames(), runFrames);
    }
    framesQueued += buffer.frames();
    devices.output->queue(&buffer);
}

void Transport::fillCountIn(AudioBuffer& buffer, uint64_t countInLeft) {
    // The count-in is clicked whatever the recording switch says; the song is silent.
    click.render(buffer);
    if (countInLeft >= buffer.frames()) {
        return;
    }
    // The count-in ends inside this buffer: the song starts there, from the position.
    const auto from = static_cast<uint32_t>(countInLeft);
    const uint32_t count = buffer.frames() - from;
    if (!devices.recordingMetronome) {
        buffer.silence(from, count);
    }
    countInSong->silence();
    renderSong(*countInSong, 0, countInSong->frames(), 0);
    buffer.addFrames(*countInSong, 0, from, count);
}

int64_t Transport::loopFrame(TimeTicks from, uint64_t runFrames) const {
    const auto rate = clock.rate();
    const int64_t frame = from.toNearestFrames(rate) + static_cast<int64_t>(runFrames);
    const int64_t first = loopStart().toNearestFrames(rate);
    const int64_t end = loopEnd().toNearestFrames(rate);
    if (end <= first || frame < end) {
        return frame;
    }
    return first + (frame - first) % (end - first);
}

void Transport::renderSong(AudioBuffer& buffer, uint32_t at, uint32_t count, uint64_t runFrames) {
    if (!loopsNow()) {
        if (at == 0 && count == buffer.frames()) {
            renderer.render(buffer, clock, runFrames);
        }
        return;
    }
    const auto rate = clock.rate();
    const int64_t first = loopStart().toNearestFrames(rate);
    const int64_t end = loopEnd().toNearestFrames(rate);
    if (end <= first) {
        renderer.renderFrames(buffer, at, count,
                              loopFrame(clock.start() + clock.latency(), runFrames));
        return;
    }
    // Piece by piece up to the range's end, then on from its start: no frame is lost or
    // doubled at the wrap, however short the range.
    int64_t frame = loopFrame(clock.start() + clock.latency(), runFrames);
    uint32_t done = 0;
    while (done < count) {
        const auto piece = static_cast<uint32_t>(
            std::min<int64_t>(count - done, std::max<int64_t>(end - frame, 1)));
        renderer.renderFrames(buffer, at + done, piece, frame);
        done += piece;
        frame += piece;
        if (frame >= end) {
            frame = first;
        }
    }
}

void Transport::renderLoopClick(AudioBuffer& buffer, uint64_t runFrames) {
    const auto rate = clock.rate();
    const int64_t first = loopStart().toNearestFrames(rate);
    const int64_t end = loopEnd().toNearestFrames(rate);
    int64_t frame = loopFrame(clock.start(), runFrames);
    const uint32_t count = buffer.frames();
    uint32_t done = 0;
    while (done < count) {
        const auto piece = static_cast<uint32_t>(
            std::min<int64_t>(count - done, std::max<int64_t>(end - frame, 1)));
        click.render(buffer, done, piece);
        done += piece;
        frame += piece;
        if (frame >= end) {
            frame = first;
            // On the beat grid of the song from the range's start; a click that the wrap cut
            // goes on whole after it, until the next click begins.
            const int32_t carried = click.carriedSample;
            const bool accent = click.carriedAccent;
            click.startAt(TimeTicks::fromFrames(static_cast<uint64_t>(first), rate), song.tempo(),
                          song.beatsPerMeasure(), song.beatNoteType());
            click.carriedSample = carried;
            click.carriedAccent = accent;
        }
    }
}

TimeTicks Transport::heardAt(uint64_t runFrames) const {
    if (!loopsNow()) {
        return clock.playPosition(runFrames);
    }
    return TimeTicks::fromFrames(static_cast<uint64_t>(loopFrame(clock.start(), runFrames)),
                                 clock.rate());
}

bool Transport::loopsNow() const {
    return loopRecording() || (looping && song.hasLoopRange());
}

bool Transport::loopRecording() const {
    return current == TransportState::Recording && loopTake.outputFrames > 0;
}

TimeTicks Transport::loopStart() const {
    return loopRecording() ? loopTake.start : song.loopStart();
}

TimeTicks Transport::loopEnd() const {
    return loopRecording() ? loopTake.end : song.loopEnd();
}

void Transport::setLooping(bool on) {
    // A loop recording loops over its range until it stops: its passes are that long.
    if (on == looping || loopRecording()) {
        return;
    }
    const bool wasLooping = loopsNow();
    looping = on;
    if (current != TransportState::Stopped && wasLooping && !loopsNow() && !isCountingIn()) {
        // The run counts on straight from where it is now, not from its first pass.
        clock = PlaybackClock(playPosition, clock.latency(), clock.rate());
        anchorFrames = framesReturned;
    }
    if (listener != nullptr) {
        listener->onLoopingChanged(looping);
    }
}

void Transport::setState(TransportState state) {
    current = state;
    if (listener != nullptr) {
        listener->onStateChanged(state);
    }
}

void Transport::play() {
    if (current != TransportState::Stopped) {
        return;
    }
    if (loopsNow() && (playPosition < song.loopStart() || playPosition >= song.loopEnd())) {
        playPosition = song.loopStart();
        if (listener != nullptr) {
            listener->onPositionMoved(playPosition);
        }
    }
    current = TransportState::Playing;
    startOutput(0);
    setState(TransportState::Playing);
}

void Transport::startOutput(int32_t countInMeasures) {
    startPosition = playPosition;
    convertTakes();
    const int32_t beats = song.beatsPerMeasure();
    const bool countIn = countInMeasures > 0 && song.tempo() >= 1 && beats >= 1;
    click.volume = devices.clickVolume;
    if (clickWanted() || countIn) {
        // From the position itself: a count-in of whole beats before it leaves the clicks
        // where they fall when playing from there.
        click.startAt(playPosition, song.tempo(), beats, song.beatNoteType());
    }
    const int32_t rate = outputBuffers[0]->sampleRate();
    countInEnd = countIn ? uint64_t{static_cast<uint32_t>(countInMeasures)} *
                               static_cast<uint32_t>(beats) *
                               static_cast<uint32_t>(click.samplesPerBeat(rate))
                         : 0;
    // The same time in the input's frames; the input starts with the output.
    inputToDrop = countInEnd * static_cast<uint64_t>(inputBuffers[0]->sampleRate()) /
                  static_cast<uint64_t>(rate);
    inputDropped = inputToDrop;
    clock = PlaybackClock(playPosition, devices.latency, static_cast<uint32_t>(rate));
    inputMeter.reset();
    outputMeter.reset();
    anchorFrames = countInEnd;
    framesQueued = 0;
    framesReturned = 0;
    fillOutput(*outputBuffers[0]);
    fillOutput(*outputBuffers[1]);
    devices.output->start();
}

bool Transport::record(const Track* track) {
    if (current == TransportState::Playing) {
        return punchIn(track);
    }
    if (current != TransportState::Stopped) {
        return false;
    }
    loopTake = LoopTake();
    punched = false;
    if (loopsNow()) {
        // Pass after pass from the range's start.
        if (playPosition != song.loopStart()) {
            playPosition = song.loopStart();
            if (listener != nullptr) {
                listener->onPositionMoved(playPosition);
            }
        }
        const auto rate = static_cast<uint32_t>(outputBuffers[0]->sampleRate());
        loopTake.start = song.loopStart();
        loopTake.end = song.loopEnd();
        loopTake.outputRate = rate;
        const int64_t frames =
            song.loopEnd().toNearestFrames(rate) - song.loopStart().toNearestFrames(rate);
        loopTake.outputFrames = frames > 0 ? static_cast<uint64_t>(frames) : 0;
    }
    if (!startTake(track)) {
        return false;
    }
    current = TransportState::Recording;
    devices.input->queue(inputBuffers[0].get());
    devices.input->queue(inputBuffers[1].get());
    devices.input->start();
    startOutput(std::clamp(devices.countInMeasures, 0, kMaxCountInMeasures));
    if (listener != nullptr) {
        listener->onTakeStarted(recorder->path(), recorder->position());
    }
    setState(TransportState::Recording);
    return true;
}

bool Transport::startTake(const Track* track) {
    recorder = TakeRecorder::start(song, journal, playPosition, track, *inputBuffers[0]);
    if (!recorder) {
        return false;
    }
    // Its peaks grow with every captured buffer, so that Stop draws them without reading it.
    const AudioBuffer& format = *inputBuffers[0];
    recorder->growPeaks(takePeaks.startGrowing(
        recorder->path(), static_cast<uint32_t>(format.sampleRate()),
        static_cast<uint32_t>(format.channels()), static_cast<uint32_t>(format.bytesPerSample())));
    return true;
}

bool Transport::punchIn(const Track* track) {
    if (loopsNow() || isCountingIn()) {
        return false;
    }
    if (!startTake(track)) {
        return false;
    }
    loopTake = LoopTake();
    punched = true;
    punchFrame = framesReturned;
    inputToDrop = 0;
    inputDropped = 0;
    inputMeter.reset();
    current = TransportState::Recording;
    devices.input->queue(inputBuffers[0].get());
    devices.input->queue(inputBuffers[1].get());
    devices.input->start();
    if (listener != nullptr) {
        listener->onTakeStarted(recorder->path(), recorder->position());
    }
    setState(TransportState::Recording);
    return true;
}

RecordingAlignment Transport::alignmentNow() const {
    // Read before the stop resets the streams.
    RecordingAlignment::Run run;
    run.position = recorder->position();
    run.latency = clock.latency();
    run.outputRate = static_cast<uint32_t>(outputBuffers[0]->sampleRate());
    run.inputRate = static_cast<uint32_t>(inputBuffers[0]->sampleRate());
    run.countInFrames = countInEnd;
    run.droppedFrames = inputDropped;
    run.output = devices.output->timing();
    run.input = devices.input->timing();
    run.residual = devices.latencyResidual;
    if (punched) {
        // The input started with the output's frame punchFrame, which held the position: the
        // run counts from there.
        run.countInFrames = 0;
        if (run.output) {
            run.output->firstFrameTime +=
                static_cast<double>(punchFrame) / static_cast<double>(run.outputRate);
        }
    }
    return RecordingAlignment(run);
}

void Transport::finishTake() {
    recorder->finish();
    takePeaks.finishGrowing(recorder->path());
    const RecordingAlignment::Placement placed = alignment.placement();
    recorder->placeAt(placed.position);
    if (listener != nullptr) {
        listener->onTakeFinished(recorder->path(), placed.position, placed.firstFrame);
    }
    recorder.reset();
}

bool Transport::stopRecording() {
    if (current != TransportState::Recording || !recorder || isCountingIn()) {
        return false;
    }
    alignment = alignmentNow();
    devices.input->stop();
    current = TransportState::Playing;
    inputToDrop = 0;
    finishTake();
    if (current == TransportState::Playing) {
        setState(TransportState::Playing);
    }
    return true;
}

void Transport::stop() {
    const bool wasRunning = current != TransportState::Stopped;
    if (wasRunning && recorder) {
        alignment = alignmentNow();
    }
    devices.input->stop();
    devices.output->stop();
    if (!wasRunning) {
        return;
    }
    // Stopped before anyone hears of it, so a stop from inside a listener does nothing more.
    current = TransportState::Stopped;
    playPosition = startPosition;
    if (recorder && recorder->isEmpty() && countInEnd > 0) {
        // Stopped in the count-in, before anything was recorded: nothing to keep.
        recorder->discard();
        recorder.reset();
    }
    countInEnd = 0;
    inputToDrop = 0;
    if (recorder) {
        finishTake();
    }
    if (listener != nullptr) {
        listener->onPositionMoved(playPosition);
    }
    setState(TransportState::Stopped);
}

void Transport::locate(TimeTicks position) {
    if (current != TransportState::Stopped && isCountingIn()) {
        // The take starts at the position: it stays there until the count-in is over.
        if (listener != nullptr) {
            listener->onPositionMoved(playPosition);
        }
        return;
    }
    if (current != TransportState::Stopped && position != playPosition) {
        // The run counts on from here with the next buffer the output returns.
        clock = PlaybackClock(position, clock.latency(), clock.rate());
        anchorFrames = framesReturned;
    }
    playPosition = position;
    if (listener != nullptr) {
        listener->onPositionMoved(playPosition);
    }
}

TimeTicks Transport::heardPosition() const {
    if (current == TransportState::Stopped) {
        return playPosition;
    }
    const std::optional<uint64_t> played = devices.output->playedFrames();
    if (!played) {
        return playPosition;
    }
    // A late buffer holds the line at the end of the one playing rather than letting it run on.
    const uint64_t frames = std::min(*played, framesReturned + outputBuffers[0]->frames());
    if (frames < anchorFrames) {
        return clock.start(); // still the buffers from before the locate
    }
    return heardAt(frames - anchorFrames);
}

Transport::BeatCue Transport::beatCue() const {
    BeatCue cue;
    if (current != TransportState::Recording || devices.recordingMetronome) {
        return cue;
    }
    cue.shown = true;
    const int32_t rate = outputBuffers[0]->sampleRate();
    const std::optional<uint64_t> played = devices.output->playedFrames();
    const uint64_t frames =
        std::min(played.value_or(framesReturned), framesReturned + outputBuffers[0]->frames());
    if (frames < countInEnd) {
        const auto beat = static_cast<uint64_t>(std::max(1, click.samplesPerBeat(rate)));
        cue.countIn = static_cast<int>((countInEnd - frames + beat - 1) / beat);
        cue.onBeat = frames % beat < beat / 4; // the count-in starts on a beat
        return cue;
    }
    const int64_t beat = TimeTicks::beatLength(static_cast<uint32_t>(std::max(1, song.tempo())));
    // The clicks it stands for fall on beats from where the recording started.
    const int64_t into = (heardPosition() - startPosition).count() % beat;
    cue.onBeat = (into < 0 ? into + beat : into) < beat / 4;
    return cue;
}

void Transport::takePlaced(const Track* track) {
    if (recorder) {
        recorder->journalOn(track);
    }
    convertTakes();
}

void Transport::songSaved() {
    // The project file names every take now but the one still being recorded.
    journal.clearExcept(recordingTake());
}

std::string Transport::recordingTake() const {
    return recorder ? recorder->takeName() : std::string();
}

void Transport::onDeviceStarted(AudioDevice*) {}

void Transport::onDeviceStopped(AudioDevice*) {}

void Transport::onBufferDone(AudioDevice* device, AudioBuffer* buffer) {
    if (device == devices.output.get()) {
        outputDone(*buffer);
    } else if (device == devices.input.get()) {
        inputDone(*buffer);
    }
}

void Transport::outputDone(AudioBuffer& buffer) {
    framesReturned += buffer.frames();
    // During a count-in the position waits at the start.
    playPosition =
        framesReturned < anchorFrames ? clock.start() : heardAt(framesReturned - anchorFrames);
    if (listener != nullptr) {
        listener->onPositionMoved(playPosition);
    }
    if (current == TransportState::Stopped) {
        return; // the listener stopped it: nothing more goes to the stopped output
    }
    if (&buffer == outputBuffers[0].get() || &buffer == outputBuffers[1].get()) {
        outputMeter.measure(buffer); // what was just played, before it is filled again
        fillOutput(buffer);
    }
}

bool Transport::isInputBuffer(const AudioBuffer* buffer) const {
    return buffer == inputBuffers[0].get() || buffer == inputBuffers[1].get();
}

void Transport::inputDone(AudioBuffer& buffer) {
    if (!isInputBuffer(&buffer) || !recorder) {
        return;
    }
    inputMeter.measure(buffer); // all of it: the count-in shows the input's level too
    const uint32_t bytes = dropCountIn(buffer, buffer.sizeInBytes());
    if (bytes > 0 && !recorder->append(buffer, bytes)) {
        // The disk is full: stop at once and keep what was written.
        stop();
        if (listener != nullptr) {
            listener->onDiskFull();
        }
        return;
    }
    devices.input->queue(&buffer);
}

void Transport::onPartialBuffer(AudioDevice* device, AudioBuffer* buffer, uint32_t bytes) {
    // What the input captured before it failed (the failure follows and stops the recorder), or
    // before the stop that is finishing the take.
    if (device == devices.input.get() && isInputBuffer(buffer) && recorder) {
        const uint32_t kept = dropCountIn(*buffer, bytes);
        if (kept > 0) {
            recorder->append(*buffer, kept);
        }
    }
}

uint32_t Transport::dropCountIn(AudioBuffer& buffer, uint32_t bytes) {
    if (inputToDrop == 0) {
        return bytes;
    }
    const uint32_t frameBytes =
        static_cast<uint32_t>(buffer.channels()) * static_cast<uint32_t>(buffer.bytesPerSample());
    const uint32_t frames = bytes / frameBytes;
    const auto dropped = static_cast<uint32_t>(std::min<uint64_t>(inputToDrop, frames));
    inputToDrop -= dropped;
    const uint32_t skip = dropped * frameBytes;
    // The rest moves to the buffer's start, where the take reads it; the buffer is the
    // transport's until it is queued again.
    std::memmove(buffer.data(), buffer.data() + skip, bytes - skip);
    return bytes - skip;
}

void Transport::onDeviceFailed(AudioDevice* device, const std::string& message) {
    if (current == TransportState::Stopped) {
        return;
    }
    const TransportDevice which =
        device == devices.input.get() ? TransportDevice::Input : TransportDevice::Output;
    stop();
    if (listener != nullptr) {
        listener->onDeviceFailed(which, message);
    }
}
