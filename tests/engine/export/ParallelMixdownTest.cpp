// The mixdown rendered on several threads is byte for byte the one-thread mixdown: for every
// format, with and without the click, from any start and for any length, with takes of other
// formats and rates, and with a click cut at the end of one thread's span and carried into
// another's. Where the process may not open enough files or start a thread, fewer threads
// render it, never none; a take that a thread cannot open is reported as on one thread.
#include "engine/export/ParallelMixdown.h"
#include "engine/export/ExportMixdown.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A sample pattern loud enough that the tracks' sum clips now and then.
int16_t sampleAt(uint32_t i, uint32_t seed) {
    return static_cast<int16_t>(((i * (31 + seed)) ^ (i >> 3) * seed) % 52000 - 26000);
}

// "" for the same bytes; else where they first differ, rather than every byte of both.
std::string difference(const std::string& got, const std::string& want) {
    if (got == want) {
        return "";
    }
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        ++at;
    }
    return std::to_string(got.size()) + " bytes against " + std::to_string(want.size()) +
           ", the first difference at byte " + std::to_string(at);
}

Mixdown::Settings settingsOf(uint32_t rate, uint32_t bytesPerSample, uint32_t channels, bool click,
                             int64_t startMs, std::optional<int64_t> lengthMs) {
    Mixdown::Settings settings;
    settings.sampleRate = rate;
    settings.bytesPerSample = bytesPerSample;
    settings.channels = channels;
    settings.click = click;
    settings.start = TimeTicks::fromMilliseconds(startMs);
    if (lengthMs) {
        settings.length = TimeTicks::fromMilliseconds(*lengthMs);
    }
    return settings;
}

class ParallelMixdownTest : public ::testing::Test {
protected:
    // A saved song of 21 s over five tracks, loaded anew: mono and stereo 16-bit takes, an
    // 8-bit one and one at 22050 Hz, whole and in part, panned, at several volumes, and a
    // muted track.
    std::unique_ptr<Song> makeSong() {
        {
            Song song(project());
            song.setTempo(137);
            song.setBeatsPerMeasure(3);
            const struct {
                uint8_t volume;
                int8_t pan;
                bool muted;
            } tracks[] = {{255, -80, false},
                          {180, 60, false},
                          {200, 0, false},
                          {230, 127, false},
                          {255, 0, true}};
            for (const auto& t : tracks) {
                Track* track = song.addTrack();
                track->setVolume(t.volume);
                track->setPan(t.pan);
                if (t.muted) {
                    track->toggleMuted();
                }
            }
            const auto& all = song.tracks();
            const fs::path mono = addTake(song, 44100, 1, 2, 6 * 44100, 1);
            place(*all[0], mono, 0, 0, 0);
            place(*all[0], mono, 7300, 1000, 3 * 44100, 64, 64); // a part of the same take
            place(*all[0], addTake(song, 44100, 1, 2, 3 * 44100, 2), 15800, 0, 0);
            place(*all[1], addTake(song, 44100, 2, 2, 4 * 44100, 3), 1234, 0, 0, 0, 44100);
            place(*all[1], addTake(song, 44100, 2, 2, 5 * 44100, 4), 12000, 0, 0);
            place(*all[2], addTake(song, 44100, 1, 1, 3 * 44100, 5), 2500, 0, 0, 1000, 0);
            // Faded, and converted at every other rate.
            place(*all[3], addTake(song, 22050, 1, 2, 5 * 22050, 6), 500, 0, 0, 3001, 501);
            place(*all[3], addTake(song, 48000, 2, 2, 4 * 48000, 7), 9100, 0, 0);
            place(*all[4], addTake(song, 44100, 1, 2, 20 * 44100, 8), 0, 0, 0);
            EXPECT_TRUE(song.save());
        }
        return std::make_unique<Song>(project());
    }

    fs::path addTake(Song& song, uint32_t rate, uint32_t channels, uint32_t width, uint32_t frames,
                     uint32_t seed) {
        const fs::path take = song.takes().makeTakePath();
        std::vector<uint8_t> bytes(size_t{frames} * channels * width);
        for (uint32_t i = 0; i < frames * channels; ++i) {
            const int16_t s = sampleAt(i, seed);
            if (width == 2) {
                bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
                bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
            } else {
                bytes[i] = static_cast<uint8_t>(128 + s / 256);
            }
        }
        EXPECT_TRUE(takefile::writeBytes(take, rate, channels, width, bytes));
        return take;
    }

    static void place(Track& track, const fs::path& take, int64_t atMs, uint32_t offset,
                      uint32_t frames, uint32_t fadeIn = 0, uint32_t fadeOut = 0) {
        auto segment =
            std::make_unique<Segment>(TimeTicks::fromMilliseconds(atMs), Take::open(take), offset,
                                      frames == 0 ? UINT32_MAX : frames);
        segment->setFades(fadeIn, fadeOut);
        track.addSegment(std::move(segment));
    }

    // The export's file with the settings on that many threads, in spans of that many blocks
    // (those of the one-thread mixdown unless told); how many threads rendered it.
    std::string exported(Song& song, const Mixdown::Settings& settings, unsigned threads,
                         unsigned* rendering = nullptr,
                         uint32_t spanBlocks = Mixdown::kSpanBlocks) {
        const fs::path out = dir / ("out-" + std::to_string(threads) + ".wav");
        const ExportResult result = exportMixdown(
            song,
            {.mixdown = settings, .output = out, .threads = threads, .spanBlocks = spanBlocks},
            nullptr, dir / "converted");
        EXPECT_TRUE(result.ok()) << result.reason();
        EXPECT_TRUE(result.unconverted.empty());
        if (rendering != nullptr) {
            *rendering = result.threads;
        }
        return takefile::readAll(out);
    }

    fs::path project() const { return dir / "song.zelproj"; }

    TempDir dir;
};

uint64_t spansOf(const std::string& wave, const Mixdown::Settings& settings) {
    const uint64_t frames = (wave.size() - 44) / (settings.bytesPerSample * settings.channels);
    return (frames + Mixdown::kSpanFrames - 1) / Mixdown::kSpanFrames;
}

TEST_F(ParallelMixdownTest, EveryThreadCountGivesTheOneThreadBytes) {
    const struct {
        const char* what;
        Mixdown::Settings settings;
    } cases[] = {
        {"mono 16-bit 44100, to the end", settingsOf(44100, 2, 1, false, 0, {})},
        {"stereo 16-bit 44100 with the click", settingsOf(44100, 2, 2, true, 0, {})},
        {"stereo 16-bit 48000, takes converted", settingsOf(48000, 2, 2, false, 0, {})},
        {"mono 8-bit 22050 with the click from 3.3 s", settingsOf(22050, 1, 1, true, 3300, {})},
        {"stereo 8-bit 11025, 13.7 s from 1.1 s", settingsOf(11025, 1, 2, false, 1100, 13700)},
        {"mono 16-bit 48000 with the click, 10.01 s", settingsOf(48000, 2, 1, true, 0, 10010)},
        {"stereo 16-bit 44100 with the click past the end",
         settingsOf(44100, 2, 2, true, 500, 30000)},
        {"one span and a frame", settingsOf(44100, 2, 1, true, 0, 1486 + 1)},
    };
    std::unique_ptr<Song> song = makeSong();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string one = exported(*song, c.settings, 1);
        ASSERT_GT(one.size(), 44u);
        const uint64_t spans = spansOf(one, c.settings);
        ASSERT_GE(spans, 2u);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            unsigned rendering = 0;
            EXPECT_EQ(difference(exported(*song, c.settings, threads, &rendering), one), "");
            EXPECT_EQ(rendering, std::min<uint64_t>(threads, spans));
        }
    }
}

// A soloed song, on one thread or several, is the song with every track muted that solo leaves
// unheard: the second track and the fourth soloed, the fifth soloed but muted.
TEST_F(ParallelMixdownTest, ASoloedSongIsTheSongWithTheOthersMuted) {
    const Mixdown::Settings settings = settingsOf(44100, 2, 2, true, 0, {});
    std::unique_ptr<Song> whole = makeSong();
    const std::string everyTrack = exported(*whole, settings, 1);
    ASSERT_EQ(whole->tracks().size(), 5u);
    auto others = std::make_unique<Song>(project());
    for (const size_t t : {0u, 2u}) {
        others->tracks()[t]->toggleMuted();
    }
    const std::string want = exported(*others, settings, 1);
    ASSERT_NE(difference(want, everyTrack), "");

    auto soloed = std::make_unique<Song>(project());
    for (const size_t t : {1u, 3u, 4u}) {
        soloed->tracks()[t]->toggleSolo();
    }
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        EXPECT_EQ(difference(exported(*soloed, settings, threads), want), "");
    }
}

// Spans of any size give the same bytes: one block, an odd number, the threads' default, the
// most.
TEST_F(ParallelMixdownTest, EverySpanSizeGivesTheOneThreadBytes) {
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(44100, 2, 2, true, 700, {});
    const std::string one = exported(*song, settings, 1);
    ASSERT_GT(one.size(), 44u);
    for (const uint32_t blocks : {1u, 3u, ParallelMixdown::kSpanBlocks, Mixdown::kMostSpanBlocks}) {
        SCOPED_TRACE(testing::Message() << blocks << " blocks a span");
        EXPECT_EQ(difference(exported(*song, settings, 3, nullptr, blocks), one), "");
    }
}

// By default as many threads as the cores, at most four, but none given less than 2^23 frames
// to mix: a short song renders on one, eight tracks of a minute on two, sixteen on four.
TEST_F(ParallelMixdownTest, TheDefaultGivesEachThreadWorkEnough) {
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(44100, 2, 1, false, 0, {});
    unsigned rendering = 0;
    const std::string one = exported(*song, settings, 1);
    EXPECT_EQ(difference(exported(*song, settings, 0, &rendering), one), "");
    EXPECT_EQ(rendering, 1u);

    const struct {
        int tracks;
        unsigned threads;
    } cases[] = {
        {8, 2},  // 8 × 60 s × 44100 frames: 2.5 times 2^23
        {16, 4}, // 5.0 times
        {30, 4}, // 9.5 times: no more than four
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracks);
        const fs::path big = dir / ("tracks" + std::to_string(c.tracks) + ".zelproj");
        {
            Song made(big);
            const fs::path take = addTake(made, 44100, 1, 2, 60 * 44100, 9);
            for (int t = 0; t < c.tracks; ++t) {
                Track* track = made.addTrack();
                track->setVolume(8);
                place(*track, take, 0, 0, 0);
            }
            ASSERT_TRUE(made.save());
        }
        Song loaded(big);
        const std::string alone = exported(loaded, settings, 1);
        EXPECT_EQ(difference(exported(loaded, settings, 0, &rendering), alone), "");
        EXPECT_EQ(rendering, std::min(c.threads, ParallelMixdown::defaultThreads()));
    }
}

// A click that starts just before the end of a span goes on at the start of the next, which
// another thread renders: that thread starts with the rest of the click, as one thread does.
TEST_F(ParallelMixdownTest, AClickCutAtASpansEndGoesOnInTheNext) {
    const fs::path empty = dir / "click.zelproj";
    {
        Song song(empty);
        song.setTempo(1000); // a click of 25 ms every 60 ms: most span ends cut one
        ASSERT_TRUE(song.save());
    }
    Song song(empty);
    for (const uint32_t channels : {1u, 2u}) {
        for (const uint32_t width : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << width << " bytes");
            const Mixdown::Settings settings = settingsOf(44100, width, channels, true, 250, 20000);
            const std::string one = exported(song, settings, 1);
            // The precondition: some span ends inside a click.
            const size_t frameBytes = size_t{width} * channels;
            const uint8_t silence = width == 1 ? 0x80 : 0;
            int cut = 0;
            for (uint64_t end = Mixdown::kSpanFrames; 44 + (end + 1) * frameBytes <= one.size();
                 end += Mixdown::kSpanFrames) {
                const auto before =
                    static_cast<uint8_t>(one[44 + (end - 1) * frameBytes + width - 1]);
                const auto after = static_cast<uint8_t>(one[44 + end * frameBytes + width - 1]);
                cut += before != silence && after != silence ? 1 : 0;
            }
            ASSERT_GT(cut, 0);
            for (const unsigned threads : {2u, 5u, 8u}) {
                EXPECT_EQ(difference(exported(song, settings, threads), one), "")
                    << threads << " threads";
            }
        }
    }
}

// Once the threads have started, neither they nor the writer's pulls allocate anything.
TEST_F(ParallelMixdownTest, TheThreadsAllocateNothingOnceStarted) {
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(48000, 2, 2, true, 0, {});
    exported(*song, settings, 1); // the takes at other rates get their copies
    ParallelMixdown mixdown(*song, settings, 4, Mixdown::kSpanBlocks);
    ASSERT_NE(mixdown.nextBlocks(), nullptr);
    EXPECT_EQ(mixdown.threadsRendering(), 4u);
    const uint64_t before = allocations.load();
    uint64_t spans = 1;
    while (mixdown.nextBlocks() != nullptr) {
        ++spans;
    }
    EXPECT_EQ(allocations.load() - before, 0u);
    EXPECT_EQ(spans, (mixdown.frameCount() + Mixdown::kSpanFrames - 1) / Mixdown::kSpanFrames);
}

// Each case in a child process, whose limits may be set as the case needs: `body` returns
// kPassed when the export succeeded with the thread count the case wants, and leaves its
// output; the child's verdict.
constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCannotTell = 2;
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status);
        return kFailed;
    }
    return WEXITSTATUS(status);
}

TEST_F(ParallelMixdownTest, TooFewOpenFilesForMoreThreadsRendersOnOne) {
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(44100, 2, 2, true, 0, {});
    const std::string one = exported(*song, settings, 1);
    const fs::path out = dir / "limited.wav";
    const int verdict = inChild([&] {
        // Room for the song and its output, not for the threads' own descriptors as well.
        const rlimit files{48, 48};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
            return kFailed;
        }
        const ExportResult result = exportMixdown(
            *song, {.mixdown = settings, .output = out, .threads = 8}, nullptr, dir / "converted");
        return result.ok() && result.threads == 1 ? kPassed : kFailed;
    });
    EXPECT_EQ(verdict, kPassed);
    EXPECT_EQ(difference(takefile::readAll(out), one), "");
}

// A soft limit too low for the threads is raised within the hard one.
TEST_F(ParallelMixdownTest, ALowSoftLimitOfOpenFilesIsRaised) {
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(44100, 2, 1, false, 0, {});
    const std::string one = exported(*song, settings, 1);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 200) {
        GTEST_SKIP() << "the hard limit of open files, " << before.rlim_max << ", is too low";
    }
    const OpenFileLimit low(40);
    ASSERT_TRUE(low.holds());
    unsigned rendering = 0;
    EXPECT_EQ(difference(exported(*song, settings, 4, &rendering), one), "");
    EXPECT_EQ(rendering, 4u);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_GT(after.rlim_cur, 40u);
}

// No memory for a thread's stack: the calling thread renders the mixdown itself.
TEST_F(ParallelMixdownTest, AThreadThatCannotStartLeavesTheMixdownToTheCaller) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "AddressSanitizer reserves more address space than any limit this test could set";
#endif
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(44100, 2, 1, true, 0, {});
    const std::string one = exported(*song, settings, 1);
    const fs::path out = dir / "nostack.wav";
    const int verdict = inChild([&] {
        std::ifstream status("/proc/self/status");
        std::string line;
        uint64_t sizeKiB = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("VmSize:")) {
                sizeKiB = std::stoull(line.substr(7));
            }
        }
        // Room for the buffers of the mixdown in spans of 8 blocks (a few MiB), not for a
        // thread's stack of 8 MiB.
        const rlim_t bytes = (sizeKiB + 5 * 1024) * 1024;
        const rlimit space{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &space) != 0) {
            return kFailed;
        }
        const ExportResult result = exportMixdown(
            *song,
            {.mixdown = settings, .output = out, .threads = 4, .spanBlocks = Mixdown::kSpanBlocks},
            nullptr, dir / "converted");
        if (!result.ok()) {
            std::fprintf(stderr, "the child's export: %s\n", result.reason().c_str());
            return kFailed;
        }
        // The C library keeps the stacks of threads that ended for new ones: after threads of
        // earlier tests in this process, new ones start without memory of their own.
        return result.threads == 1 ? kPassed : kCannotTell;
    });
    if (verdict == kCannotTell) {
        GTEST_SKIP() << "threads of earlier tests left stacks that new threads take";
    }
    EXPECT_EQ(verdict, kPassed);
    EXPECT_EQ(difference(takefile::readAll(out), one), "");
}

// A take that a thread cannot open when it reads it (its permissions changed since the song
// loaded) fails the export with the same cause as on one thread.
TEST_F(ParallelMixdownTest, ATakeTheThreadsCannotOpenIsReportedAsOnOneThread) {
    makeSong();
    // The song's files become the user's who runs the child, so that it can change their modes.
    const bool root = ::geteuid() == 0;
    ::chmod(dir.path().c_str(), 0777);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (root) {
            ASSERT_EQ(::chown(entry.path().c_str(), unprivileged::kNobody, unprivileged::kNobody),
                      0);
        }
    }
    const int verdict = inChild([&] {
        if (!unprivileged::become()) {
            return kFailed;
        }
        const fs::path take = Song(project()).tracks()[1]->segments()[0]->path();
        const Mixdown::Settings settings = settingsOf(44100, 2, 1, false, 0, {});
        std::vector<std::string> reasons;
        for (const unsigned threads : {1u, 4u}) {
            // Loaded while the take can be read; read when it no longer can.
            ::chmod(take.c_str(), 0666);
            Song loaded(project());
            if (::chmod(take.c_str(), 0) != 0) {
                return kFailed;
            }
            const ExportOptions options{
                .mixdown = settings, .output = dir / "denied.wav", .threads = threads};
            const ExportResult result = exportMixdown(loaded, options, nullptr, dir / "converted");
            if (result.outcome != ExportResult::Outcome::TakeUnreadable ||
                fs::exists(dir / "denied.wav")) {
                std::fprintf(stderr, "the child's export on %u threads: %s\n", threads,
                             result.ok() ? "written" : result.reason().c_str());
                return kFailed;
            }
            reasons.push_back(result.reason());
        }
        const bool same = reasons[0] == reasons[1] &&
                          reasons[0] == "Permission denied (opening " + take.native() + ")";
        return same ? kPassed : kFailed;
    });
    EXPECT_EQ(verdict, kPassed);
}

} // namespace
