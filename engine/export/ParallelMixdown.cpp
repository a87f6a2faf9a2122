#include "engine/export/ParallelMixdown.h"

#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/TakeFiles.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace {

// Descriptors a thread of the mixdown holds open at most, as the song's own set does.
constexpr size_t kFilesPerThread = 256;
// Descriptors left free for the rest of the process (the window, the devices, the output).
constexpr size_t kSpareFiles = 64;
// A thread costs about a millisecond to start (its descriptors, its buffers' first touch, its
// stack): by default each is given at least this many frames of takes to mix, some 4 ms of
// work (190 track-seconds), so that a song with little to mix is not spread thinner than that.
// 16 tracks of 60 s get four threads, which take 0.6 of one thread's wall clock.
constexpr uint64_t kFramesPerThread = uint64_t{1} << 23;
// Reading the takes is most of a mixdown's work, and past four readers they share the memory's
// bandwidth: each frame then costs more processor time (a 64-track song: 1.24 × `cat`'s at four
// threads, 1.41 × at eight) for little less wall time. By default no more than this many.
constexpr unsigned kMostThreadsByDefault = 4;

// Frames of takes heard at the rate that the song's heard tracks mix, at that rate.
uint64_t framesToMix(const Song& song, uint32_t rate) {
    uint64_t frames = 0;
    const bool anySoloed = song.hasSoloedTrack();
    for (const auto& track : song.tracks()) {
        if (!track->isHeard(anySoloed) || track->volume() == 0) {
            continue;
        }
        for (const auto& segment : track->segments()) {
            const Take* take = segment->take().get();
            if (take != nullptr && take->isHeardAt(rate) && !segment->isAlternative()) {
                frames += uint64_t{segment->frameCount()} * rate / take->sampleRate();
            }
        }
    }
    return frames;
}

// The process's open descriptors now; none known, 0.
size_t openDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 0;
    }
    size_t count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(folder);
    return count > 0 ? count - 1 : 0; // not the folder's own
}

// Makes the process's table of descriptors hold at least `count` of them, within its limit.
void reserveDescriptors(size_t count) {
    rlimit limit{};
    if (count == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const size_t highest = std::min<size_t>(count, limit.rlim_cur) - 1;
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0) {
        return;
    }
    if (static_cast<size_t>(any) < highest) {
        const int probe = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(highest));
        if (probe >= 0) {
            ::close(probe);
        }
    }
    ::close(any);
}

} // namespace

struct ParallelMixdown::Worker {
    Worker(const Song& song, uint32_t rate, size_t files) : renderer(song, rate, files) {}

    SongRenderer renderer;                   // with files of its own
    std::unique_ptr<AudioBuffer> clickBlock; // with the click
    std::thread thread;
};

ParallelMixdown::ParallelMixdown(const Song& s, const Mixdown::Settings& mixdownSettings,
                                 unsigned threads, uint32_t blocks)
    : song(s), settings(mixdownSettings), lead(s, mixdownSettings),
      wanted(threads == 0 ? defaultThreads() : threads), byDefault(threads == 0),
      spanBlocks(std::clamp<uint32_t>(blocks, 1, Mixdown::kMostSpanBlocks)),
      spanFrames(spanBlocks * Mixdown::kBlockFrames), callersRenderer(s) {}

ParallelMixdown::~ParallelMixdown() {
    stop();
}

unsigned ParallelMixdown::defaultThreads() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ParallelMixdown::threadsForFiles(unsigned threads, size_t files) {
    if (threads < 2) {
        return 1;
    }
    const unsigned workers = threads - 1;
    if (files == 0) {
        return threads;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1;
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return threads;
    }
    const size_t held = openDescriptors() + kSpareFiles;
    const size_t needed = held + files * workers;
    if (needed > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                              ? needed
                              : std::min<rlim_t>(static_cast<rlim_t>(needed), limit.rlim_max);
        if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    const size_t room = limit.rlim_cur > held ? static_cast<size_t>(limit.rlim_cur) - held : 0;
    return 1 + static_cast<unsigned>(std::min<size_t>(workers, room / files));
}

void ParallelMixdown::start() {
    started = true;
    const uint64_t total = lead.frameCount();
    spans = (total + spanFrames - 1) / spanFrames;
    uint64_t upTo = std::min<uint64_t>(wanted, spans);
    if (byDefault) {
        upTo = std::min(
            {upTo, uint64_t{kMostThreadsByDefault},
             std::max<uint64_t>(1, framesToMix(song, settings.sampleRate) / kFramesPerThread)});
    }
    if (upTo < 2) {
        alone = true;
        running = 1;
        return;
    }
    const size_t files =
        std::min(TakeFiles::heardTakes(song, settings.sampleRate).size(), kFilesPerThread);
    const unsigned threads = threadsForFiles(static_cast<unsigned>(upTo), files);
    if (threads < 2) {
        alone = true;
        running = 1;
        return;
    }
    clicks = lead.clickAtSpans(spanBlocks);
    callersRenderer.reserve(spanFrames + 1);
    if (settings.click) {
        callersClick = lead.makeClickBlock();
    }
    const auto channels = static_cast<int32_t>(settings.channels);
    const auto rate = static_cast<int32_t>(settings.sampleRate);
    const auto width = static_cast<int32_t>(settings.bytesPerSample);
    // A span for each thread to render, one the writer holds and one ready to go.
    ring.resize(size_t{threads} + 2);
    for (auto& slot : ring) {
        slot = std::make_unique<AudioBuffer>(spanFrames, channels, rate, width);
    }
    readySpan.assign(ring.size(), UINT64_MAX);
    if (const auto tailFrames = static_cast<uint32_t>(total % spanFrames)) {
        tail = std::make_unique<AudioBuffer>(tailFrames, channels, rate, width);
    }
    // The descriptor table grown at once, while no worker shares it: grown under running
    // threads, the kernel waits out a grace period of its own each time (tens of ms).
    const unsigned helpers = threads - 1; // besides the calling thread
    reserveDescriptors(openDescriptors() + kSpareFiles + files * helpers);
    // Everything a worker needs is made here, before any starts: the scratch buffer as large
    // as a span's reads make it, so that no worker maps memory while the others run.
    workers.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        auto worker =
            std::make_unique<Worker>(song, settings.sampleRate, std::max<size_t>(files, 1));
        if (settings.click) {
            worker->clickBlock = lead.makeClickBlock();
        }
        worker->renderer.reserve(spanFrames + 1);
        workers.push_back(std::move(worker));
    }
    for (size_t i = 0; i < workers.size(); ++i) {
        try {
            workers[i]->thread = std::thread(&ParallelMixdown::work, this, std::ref(*workers[i]));
        } catch (const std::system_error&) {
            // No thread to be had (the system's limit of threads, or memory for its stack):
            // those started render every span.
            workers.resize(i);
            break;
        }
    }
    if (workers.empty()) {
        alone = true;
        ring.clear();
        running = 1;
        return;
    }
    running = static_cast<unsigned>(workers.size()) + 1;
}

void ParallelMixdown::work(Worker& worker) {
    const uint64_t slots = ring.size();
    for (;;) {
        uint64_t n = 0;
        {
            std::unique_lock<std::mutex> held(lock);
            spanFreed.wait(held, [&] {
                return stopping || nextToRender >= spans || nextToRender < freed + slots;
            });
            if (stopping || nextToRender >= spans) {
                return;
            }
            n = nextToRender++;
        }
        try {
            lead.renderSpan(n, spanBlocks, clicks.empty() ? Metronome() : clicks[n],
                            worker.clickBlock.get(), *ring[n % slots], worker.renderer);
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> held(lock);
            workerFailed = true;
            spanReady.notify_all();
            return;
        }
        {
            const std::lock_guard<std::mutex> held(lock);
            readySpan[n % slots] = n;
        }
        spanReady.notify_all();
    }
}

void ParallelMixdown::stop() {
    {
        const std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    spanFreed.notify_all();
    for (auto& worker : workers) {
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
    // On the song's thread again: what the workers' reads met becomes the takes'.
    for (auto& worker : workers) {
        worker->renderer.reportFailures();
    }
    workers.clear();
}

const AudioBuffer* ParallelMixdown::nextBlocks() {
    if (!started) {
        start();
    }
    if (alone) {
        const AudioBuffer* blocks = lead.nextBlocks();
        doneFrames = lead.framesDone();
        return blocks;
    }
    const uint64_t slots = ring.size();
    if (holding) {
        holding = false;
        {
            const std::lock_guard<std::mutex> held(lock);
            ++freed;
        }
        spanFreed.notify_all();
    }
    const uint64_t total = lead.frameCount();
    if (doneFrames >= total) {
        stop();
        return nullptr;
    }
    const uint64_t n = doneFrames / spanFrames;
    {
        // While the span is not ready, this thread renders the next one no worker has taken,
        // through the song's own set of open takes, as Mixdown reads.
        std::unique_lock<std::mutex> held(lock);
        while (readySpan[n % slots] != n) {
            if (workerFailed) {
                held.unlock();
                stop();
                throw std::bad_alloc();
            }
            if (nextToRender < spans && nextToRender < freed + slots) {
                const uint64_t m = nextToRender++;
                held.unlock();
                lead.renderSpan(m, spanBlocks, clicks.empty() ? Metronome() : clicks[m],
                                callersClick.get(), *ring[m % slots], callersRenderer);
                held.lock();
                readySpan[m % slots] = m;
                continue;
            }
            spanReady.wait(held);
        }
    }
    holding = true;
    const AudioBuffer& span = *ring[n % slots];
    if (total - doneFrames >= spanFrames) {
        doneFrames += spanFrames;
        return &span;
    }
    // The last block was rendered whole, as playback would, and is cut to the frames wanted.
    std::memcpy(tail->data(), span.data(), tail->sizeInBytes());
    doneFrames = total;
    return tail.get();
}
