// Renders a song's audio: the mix of every heard track (Track::isHeard), each segment faded by its
// fades and then at its track's volume and, into a stereo buffer, placed by its pan. Built over a
// song it only reads, and owning what a render changes: the scratch buffer every take is read into
// and, when made for another thread, the files the takes are read through. Playback, the mixdown
// and each thread of a threaded mixdown render with one of their own, so that none shares anything
// mutable with another. The song must outlive the renderer.
#pragma once

#include "core/PlaybackClock.h"
#include "core/TimeTicks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class AudioBuffer;
class Segment;
class Song;
class TakeFiles;

class SongRenderer {
public:
    // Reads every take through the song's own set of open takes: on the song's thread only.
    explicit SongRenderer(const Song& song);
    // Reads the takes heard at the rate through files of its own, at most `files` open at a
    // time (TakeFiles): it may render on another thread while the song stays unchanged.
    SongRenderer(const Song& song, uint32_t rate, size_t files);
    ~SongRenderer();
    SongRenderer(const SongRenderer&) = delete;
    SongRenderer& operator=(const SongRenderer&) = delete;

    // Adds the audio of every heard track for the window that starts at the position and
    // lasts as long as out. out holds silence or the click already. A take of another width is
    // made out's width, a stereo take into a mono out is made mono; a take at another rate is
    // heard through its converted copy, once that is ready (Take::isHeardAt).
    void render(AudioBuffer& out, TimeTicks position);
    // The same for consecutive blocks of out: block j, out's frames from j × blockFrames on,
    // gets exactly what render gives a buffer of blockFrames frames at positions[j], with
    // each take read once for all of them. The mixdown renders eight blocks at a time so.
    void renderBlocks(AudioBuffer& out, uint32_t blockFrames, std::span<const TimeTicks> positions);
    // The buffer of a run that starts `frames` frames into it (PlaybackClock::renderPosition).
    // Its song frames are the run's: a segment begins at the frame nearest its position, where
    // ever the run started, so every run hears the same song frame alike.
    void render(AudioBuffer& out, const PlaybackClock& run, uint64_t frames);
    // Consecutive blocks of a run, block j starting frames[j] frames into it.
    void renderBlocks(AudioBuffer& out, uint32_t blockFrames, const PlaybackClock& run,
                      std::span<const uint64_t> frames);

    // Adds into out's frames [at, at + count) the song from song frame `songFrame` on (frames
    // at out's rate): a loop's pass, where the song frame after a range's last is its first.
    void renderFrames(AudioBuffer& out, uint32_t at, uint32_t count, int64_t songFrame);

    // Makes the scratch buffer hold reads of runs of `frames` frames now, so that a render on
    // another thread maps no memory while others run. Otherwise the first read that needs it
    // makes it, and a longer run than any before makes it again.
    void reserve(uint32_t frames);

    // With files of its own: gives each take whose own file could not be opened here the cause
    // (TakeFiles::reportFailures). On the song's thread, once the render is over.
    void reportFailures();

private:
    // The blocks of one call: their song positions, given or those of a run's frames.
    struct Blocks {
        std::span<const TimeTicks> positions;
        const PlaybackClock* run = nullptr;
        std::span<const uint64_t> runFrames;
        // Given by a song frame alone (positions then holds its position), into out from
        // frame outAt on.
        bool byFrame = false;
        int64_t songFrame = 0;
        uint32_t outAt = 0;

        // The first `known` blocks' positions and first frames, worked out once a render for
        // every segment (each costs a division or two): see renderTracks.
        const TimeTicks* knownAt = nullptr;
        const int64_t* knownFrames = nullptr;
        size_t known = 0;

        size_t size() const { return run != nullptr ? runFrames.size() : positions.size(); }
        TimeTicks at(size_t j) const {
            if (j < known) {
                return knownAt[j];
            }
            return run != nullptr ? run->renderPosition(runFrames[j]) : positions[j];
        }
        // The song frame a block begins at: a run's first frame is the one nearest where it
        // starts, and its frames follow on from there; a block given by position alone begins
        // at the frame nearest it.
        int64_t frameAt(size_t j, uint32_t rate) const {
            if (j < known) {
                return knownFrames[j];
            }
            return firstFrameOf(j, rate);
        }
        int64_t firstFrameOf(size_t j, uint32_t rate) const {
            if (byFrame) {
                return songFrame;
            }
            return run != nullptr ? (run->start() + run->latency()).toNearestFrames(rate) +
                                        static_cast<int64_t>(runFrames[j])
                                  : positions[j].toNearestFrames(rate);
        }
    };
    void renderTracks(AudioBuffer& out, uint32_t blockFrames, const Blocks& blocks);
    void renderSegment(const Segment& segment, AudioBuffer& out, uint32_t blockFrames,
                       const Blocks& blocks, uint8_t gain, int8_t pan);

    const Song& song;
    std::unique_ptr<TakeFiles> files;     // none: the song's own set of open takes
    std::unique_ptr<AudioBuffer> scratch; // bytes only, shared by takes of every format
    std::unique_ptr<AudioBuffer> faded;   // as large: faded copies of frames read into scratch
};
