// The mixdown of a song rendered on several threads: the song is split by time into spans
// (kSpanBlocks blocks each, unless told otherwise), which worker threads render in any order, each
// with its own renderer (SongRenderer), with descriptors of its own for the takes and its own
// scratch buffer, into a ring of span buffers; nextBlocks hands them out in song order, and renders
// the next itself, through the song's own set of open takes, when no worker has taken it yet. Every
// span starts from the state the one-thread mixdown has there (the click's, a click cut short at
// the end of the span before), so the blocks are byte for byte those of Mixdown. The workers start
// at the first nextBlocks. When the process may not open enough files for them (after raising its
// soft limit, within the hard one) fewer threads render, and where not even two can, or a thread
// cannot be started, the mixdown runs on the calling thread as Mixdown alone does. The song must
// stay unchanged until the mixdown is destroyed; nextBlocks is called from one thread.
#pragma once

#include "audio/Metronome.h"
#include "model/Mixdown.h"
#include "model/MixdownSource.h"
#include "model/SongRenderer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioBuffer;
class Song;

class ParallelMixdown : public MixdownSource {
public:
    // Blocks in a span the threads render: each take is read once a span, in reads of 512 KiB
    // of 16-bit mono, so that reads alternating among many files cost fewer lookups in the page
    // cache (with 8 blocks a span, 64 takes of 600 s took 2 to 6 % more processor time).
    static constexpr uint32_t kSpanBlocks = 32;

    // `threads`: how many threads render at most (no more than the song has spans); 0, as many
    // as the machine has cores, but no more than four, nor one for each 2^25 frames of takes to
    // mix. `spanBlocks`: blocks in a span, 1 to Mixdown::kMostSpanBlocks; a render on the
    // calling thread alone hands out the spans of Mixdown instead.
    ParallelMixdown(const Song& song, const Mixdown::Settings& settings, unsigned threads,
                    uint32_t spanBlocks = kSpanBlocks);
    // Stops the workers after the spans they are rendering.
    ~ParallelMixdown() override;
    ParallelMixdown(const ParallelMixdown&) = delete;
    ParallelMixdown& operator=(const ParallelMixdown&) = delete;

    uint64_t frameCount() const override { return lead.frameCount(); }
    uint64_t framesDone() const override { return doneFrames; }
    const AudioBuffer* nextBlocks() override;

    // The threads that render the spans, the calling one among them, once nextBlocks has been
    // called: 1 when the calling thread renders them alone.
    unsigned threadsRendering() const { return running; }

    // The threads given 0: the machine's cores, at least 1.
    static unsigned defaultThreads();
    // How many threads, of those wanted, may render: the calling one with the song's own set of
    // open takes, and each other holding `files` takes open of its own besides what the process
    // holds already, within its limit of open files, which is raised first (the soft limit, up
    // to the hard one) when that lets more of them run. 1 when no other can.
    static unsigned threadsForFiles(unsigned wanted, size_t files);

private:
    struct Worker;
    void start();
    void work(Worker& worker);
    void stop();

    const Song& song;
    Mixdown::Settings settings;
    // The frame count and the click's states; what the workers render spans of; the whole
    // mixdown when the calling thread renders it alone.
    Mixdown lead;
    unsigned wanted;
    bool byDefault; // as many as the cores, and no more than the song gives work to
    uint32_t spanBlocks;
    uint32_t spanFrames; // spanBlocks blocks
    bool started = false;
    bool alone = false; // the calling thread renders: lead is the whole mixdown
    unsigned running = 0;
    uint64_t spans = 0;
    uint64_t doneFrames = 0;
    std::vector<Metronome> clicks;             // at the start of each span; empty without the click
    std::unique_ptr<AudioBuffer> tail;         // the last, shorter span, when there is one
    std::unique_ptr<AudioBuffer> callersClick; // the calling thread's click block
    SongRenderer callersRenderer;              // the calling thread's: the song's own set

    std::vector<std::unique_ptr<Worker>> workers;
    // The ring: span n is rendered into ring[n % ring.size()].
    std::vector<std::unique_ptr<AudioBuffer>> ring;
    std::mutex lock;
    std::condition_variable spanReady; // a worker finished a span
    std::condition_variable spanFreed; // the writer let one go, or the workers must stop
    std::vector<uint64_t> readySpan;   // under lock: the span each ring slot holds, when done
    uint64_t nextToRender = 0;         // under lock: the next span a worker takes
    uint64_t freed = 0;                // under lock: spans handed out and let go
    bool stopping = false;             // under lock
    bool workerFailed = false;         // under lock: a worker had no memory for its span
    bool holding = false;              // a span handed out and not yet let go
};
