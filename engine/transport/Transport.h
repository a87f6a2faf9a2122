// Runs a song without a window: plays it through the output device (the mix of the song and
// the metronome click) and records a take through the input device, from a play position
// that it keeps. Each device streams through two buffers of kBufferFrames frames, allocated
// once per device and reused. The take being recorded is written and journaled by a
// TakeRecorder into the song's journal, which the transport is given (a SongSession owns it).
// What happens is told to one TransportListener. Takes at another rate than the output's are
// heard through converted copies, which the given TakeConverter makes on its worker when the
// song opens, the output changes or a take comes in. UI thread only: the devices' done events
// arrive there.
//
// Where a take goes. The output's run frame n (counted from the run's start, count-in
// included) holds the song at P + L + (n - C) / Ro seconds: P the position the run started
// at, L the "Latency" setting (the song is rendered that far ahead), C the count-in's output
// frames, Ro and Ri the output's and the input's rates. Each stream tells, on the steady
// clock (CLOCK_MONOTONIC, seconds), when its run's frame 0 crossed its buffer and the latency
// beyond it (platform::WaveTiming); so output frame 0 was heard at Th = output first frame +
// output latency, and input frame 0 captured at Tc = input first frame - input latency. What
// is heard at output frame n is captured at input frame n × Ri / Ro + D, with the lag
// D = (Th - Tc) × Ri + R input frames, R the calibrated residual (Settings::latencyResidual,
// 0 when none). The take's frame 0 is the input's frame K, the K frames of the count-in
// being dropped; it was captured while the output frame (K - D) × Ro / Ri was heard, so the
// take starts at
//     P + L + (K - D) / Ri - C / Ro
// seconds, rounded to the nearest tick: L enters once, and a take lines up with what the
// player heard. Where that falls before 0 the take starts at 0 and its first
// round(-start × Ri) frames are skipped. A stream that cannot tell its timing counts as
// D = R. PortAudio's own latencies are the lengths of its buffers, which the first frame
// times have crossed already, so over it the latencies beyond are 0 but for what it reports
// past the output's buffer; R covers what no stream reports (a converter's delay, a sound
// server's). RecordingAlignment does the arithmetic.
#pragma once

#include "audio/Metronome.h"
#include "core/PlaybackClock.h"
#include "core/TimeTicks.h"
#include "device/DeviceListener.h"
#include "device/Settings.h"
#include "engine/transport/LevelMeter.h"
#include "engine/transport/RecordingAlignment.h"
#include "engine/transport/TransportState.h"
#include "model/RecordingJournal.h"
#include "model/SongRenderer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioBuffer;
class Song;
class TakeConverter;
class TakePeaks;
class TakeRecorder;
class Track;
class TransportListener;

class Transport : private DeviceListener {
public:
    static constexpr uint32_t kBufferFrames = 8192;
    static constexpr int32_t kMaxCountInMeasures = 2;

    // Runs `song` through the devices of `settings`, which become the transport's; stopped at
    // position 0. The song, the journal of its unsaved takes, the converter, the peaks and the
    // listener (may be null) are not owned and must outlive it.
    Transport(Song& song, RecordingJournal& journal, TakeConverter& converter, TakePeaks& peaks,
              Settings settings, TransportListener* listener);
    // Stops both devices before anything they call back into goes; tells the listener
    // nothing. A take being recorded stays a complete file, journaled, on no track.
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    TransportState state() const { return current; }
    bool isPlaying() const { return current != TransportState::Stopped; } // or recording
    bool isRecording() const { return current == TransportState::Recording; }
    TimeTicks position() const { return playPosition; }
    // Where the last play or record started: the position a stop returns to.
    TimeTicks runStart() const { return startPosition; }
    // The song position being heard now: from the frames the output device has played out,
    // between the positions that come a buffer at a time, never past the end of the buffer
    // playing. After a locate, the located position until the output gets there. Stopped, or
    // with an output that cannot tell: the position.
    TimeTicks heardPosition() const;

    // Looping: with the song's loop range set, play starts at the position when it lies inside
    // the range, else at the range's start, and the song frame after the range's last frame is
    // its first again, inside one buffer; the click goes on as if the song had been played
    // from its start, and the position follows. Off by default; told to the listener
    // (onLoopingChanged). Turned off while playing, the song goes on from where it is.
    bool isLooping() const { return looping; }
    void setLooping(bool on);
    // Looping with a range to loop over (a loop recording loops until it stops).
    bool loopsNow() const;

    // Stopped: plays from the position, the song rendered the latency ahead of it, the click
    // (when wanted) from the position itself. Otherwise nothing.
    void play();
    // Stopped: starts a take at the position, journaled for the track, then plays. With a
    // count-in (Settings::countInMeasures) the output first plays that many measures of
    // click alone, the song silent, ending at the position; what the input captures meanwhile
    // is dropped, so the take's first frame is the position. False, with nothing started and
    // no file left, when no take file can be made (or not stopped).
    //
    // Looping, record starts at the loop range's start and records pass after pass into one
    // take (lastLoopTake tells the passes' length). Playing (not looping, past a count-in):
    // records at once onto the track from the position heard now, with no count-in, while
    // the song plays on (a punch-in); the take lines up as every take does.
    bool record(const Track* track);
    // Recording past its count-in: the take is finished and handed to onTakeFinished as stop
    // does, and the song plays on from where it is (a punch-out). Otherwise nothing; false.
    bool stopRecording();

    // The loop range of the last recording, if it looped: each pass from the range's start to
    // its end is `outputFrames` frames of the output at `outputRate` (0: it did not loop).
    struct LoopTake {
        TimeTicks start;
        TimeTicks end;
        uint64_t outputFrames = 0;
        uint32_t outputRate = 0;
    };
    const LoopTake& lastLoopTake() const { return loopTake; }
    // The last recording began while the song played (a punch-in).
    bool lastTakePunchedIn() const { return punched; }
    // The run of the last recording and where its take went; a default one before any.
    const RecordingAlignment& lastAlignment() const { return alignment; }
    // Ends playing and recording: a take is finished and handed to onTakeFinished first (a
    // take that holds nothing, stopped in its count-in, is let go: no file, no entry);
    // the position goes back to where playing or recording started (runStart). Stopped
    // already: both devices are stopped again, nothing else changes.
    void stop();
    // Moves the play position (a tap on the measure strip); while playing, the output counts
    // on from there with the next buffer it returns. During a count-in the position stays.
    void locate(TimeTicks position);
    // The output is still playing the count-in of a recording.
    bool isCountingIn() const { return framesReturned < countInEnd; }

    // What stands in for the click while recording with it off (so that the speaker does not
    // leak into the microphone): during the count-in, the beats left counting the one heard
    // now (n down to 1); then whether the first quarter of a beat is being heard. Not shown
    // otherwise.
    struct BeatCue {
        bool shown = false;
        int countIn = 0;
        bool onBeat = false;
    };
    BeatCue beatCue() const;

    // While inside onTakeFinished: the take's segment went onto the track, which the journal
    // names from now on, until a save.
    void takePlaced(const Track* track);
    // After a successful save: the journal keeps only the take still being recorded.
    void songSaved();
    // The file name of the take being recorded; empty when none.
    std::string recordingTake() const;

    // Stopped only: the devices and their four buffers are replaced. The old devices close
    // first, so that `makeSettings` can open the same hardware again.
    void replaceSettings(const std::function<Settings()>& makeSettings);
    const Settings& settings() const { return devices; }
    AudioBuffer* outputBuffer(int i) const { return outputBuffers[i].get(); }
    AudioBuffer* inputBuffer(int i) const { return inputBuffers[i].get(); }
    const Metronome& metronome() const { return click; }
    // The level of what the input captured, measured from each buffer it fills while
    // recording (the count-in too), and of what the output played, from each buffer it hands
    // back. Both start anew with every run, keeping a clip mark until it is cleared here, and
    // with new devices, without one.
    const LevelMeter& inputLevel() const { return inputMeter; }
    const LevelMeter& outputLevel() const { return outputMeter; }
    LevelMeter& inputLevel() { return inputMeter; }
    LevelMeter& outputLevel() { return outputMeter; }
    // Sends the song's takes that the output's rate needs converted to the worker; done by the
    // transport itself at its start, on new settings, on play and record, and when a take is
    // placed or recovered. For a song changed another way (an undo bringing a take back).
    void convertTakes();
    // The peaks of the song's takes, the take being recorded growing its own buffer by buffer.
    TakePeaks& peaks() const { return takePeaks; }

private:
    void onDeviceStarted(AudioDevice* device) override;
    void onDeviceStopped(AudioDevice* device) override;
    void onBufferDone(AudioDevice* device, AudioBuffer* buffer) override;
    void onPartialBuffer(AudioDevice* device, AudioBuffer* buffer, uint32_t bytes) override;
    void onDeviceFailed(AudioDevice* device, const std::string& message) override;

    void setUpDevices();
    void releaseDevices();
    bool clickWanted() const;
    void startOutput(int32_t countInMeasures);
    void fillOutput(AudioBuffer& buffer);
    void fillCountIn(AudioBuffer& buffer, uint64_t countInLeft);
    // The song into the buffer's frames [at, at + count), the run `runFrames` frames on from
    // the clock's start there; within a loop, pass after pass.
    void renderSong(AudioBuffer& buffer, uint32_t at, uint32_t count, uint64_t runFrames);
    // The click into the whole buffer, heard `runFrames` frames on from the clock's start;
    // within a loop it starts again on the range's beat grid at each wrap.
    void renderLoopClick(AudioBuffer& buffer, uint64_t runFrames);
    // The song frame, at the output's rate, that a frame `runFrames` on from `from` plays
    // within the loop (a frame before the range plays as it is).
    int64_t loopFrame(TimeTicks from, uint64_t runFrames) const;
    // Recording pass after pass: the range stays the one Record started with.
    bool loopRecording() const;
    // The range looped over now: the song's, or a loop recording's own.
    TimeTicks loopStart() const;
    TimeTicks loopEnd() const;
    // The position heard `runFrames` frames on from the clock's start, within the loop.
    TimeTicks heardAt(uint64_t runFrames) const;
    void outputDone(AudioBuffer& buffer);
    void inputDone(AudioBuffer& buffer);
    uint32_t dropCountIn(AudioBuffer& buffer, uint32_t bytes);
    bool isInputBuffer(const AudioBuffer* buffer) const;
    void setState(TransportState state);
    // Where the take being recorded goes, from what the streams tell now.
    RecordingAlignment alignmentNow() const;
    // Finishes the take being recorded and hands it to the listener.
    void finishTake();
    // Records onto the track while playing.
    bool punchIn(const Track* track);
    // A new take file at the play position for the track (none: a new track), its peaks growing
    // as it is captured; false when the file cannot be made.
    bool startTake(const Track* track);

    Song& song;
    SongRenderer renderer;       // playback's, on the UI thread
    TransportListener* listener; // not owned; null in the destructor
    Settings devices;
    std::unique_ptr<AudioBuffer> inputBuffers[2];
    std::unique_ptr<AudioBuffer> outputBuffers[2];
    // The song for the output buffer in which a count-in ends; in the output's format.
    std::unique_ptr<AudioBuffer> countInSong;
    Metronome click{};
    LevelMeter inputMeter;
    LevelMeter outputMeter;
    TransportState current = TransportState::Stopped;
    bool looping = false;
    TimeTicks playPosition;
    TimeTicks startPosition; // of the last play or record

    // Names every take not yet in the project file, so that a crash loses none.
    RecordingJournal& journal;
    TakeConverter& converter;
    TakePeaks& takePeaks;
    std::unique_ptr<TakeRecorder> recorder; // while recording, and inside onTakeFinished

    // The run of the output: positions count from the clock's start, by the frames since
    // anchorFrames. A locate while playing starts the clock anew there.
    PlaybackClock clock{TimeTicks(), TimeTicks(), 44100};
    uint64_t anchorFrames = 0;   // frames returned when the clock was started
    uint64_t framesQueued = 0;   // frames queued to the output in this run
    uint64_t framesReturned = 0; // frames the output has handed back in this run
    // The run's first frames that play the count-in (0: none); the song's frames count from
    // there. Whole beats of the click, so that the click goes on after it as from the position.
    uint64_t countInEnd = 0;
    uint64_t inputToDrop = 0;  // input frames of the count-in not yet captured
    uint64_t inputDropped = 0; // all of them: the take's frame 0 is this input frame
    RecordingAlignment alignment;
    LoopTake loopTake;
    bool punched = false;
    uint64_t punchFrame = 0; // output frames returned when the punch-in came
};
