// The export on its worker: the file is the song as it was when the export began, however the
// song is edited meanwhile; progress and result arrive on the thread that made the worker; a
// cancel in the middle, or the worker's end, leaves no file.
#include "engine/export/ExportWorker.h"

#include "audio/AudioBuffer.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a real export of a two-track song and watches what the worker hands back. Its two callbacks
// write into `steps`, `finished` and `heardOn` without a lock, which holds only because they run
// on the test's own thread. They are delivered while that thread processes Qt events, so each test
// starts an export and then pumps events until the state it waits for appears.
class ExportWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        for (int t = 0; t < 2; ++t) {
            const fs::path path = song.takes().makeTakePath();
            std::vector<int16_t> samples(3 * 44100);
            for (size_t i = 0; i < samples.size(); ++i) {
                // The subtraction wraps in `size_t`, and the cast brings it back: `i` = 0 gives
                // -10000. The factor is 37 for the first take and 48 for the second, so the two
                // differ.
                samples[i] = static_cast<int16_t>((i * (37 + t * 11)) % 20000 - 10000);
            }
            ASSERT_TRUE(takefile::write16(path, 44100, samples));
            // Starts at 0 and 700 ms with takes of 3 s, so the tracks overlap and the mixdown has
            // to sum them.
            auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(t * 700));
            segment->setFile(path);
            song.addTrack()->addSegment(std::move(segment));
        }
    }

    // The song's mixdown bytes with the options' settings, as a WAV export holds them.
    std::string mixdownBytes(Song& s, const Mixdown::Settings& settings) {
        Mixdown mixdown(s, settings);
        std::string bytes;
        while (const AudioBuffer* block = mixdown.nextBlocks()) {
            bytes.append(reinterpret_cast<const char*>(block->data()), block->sizeInBytes());
        }
        return bytes;
    }

    // The order of the members matters: they are destroyed in reverse, so the worker goes before
    // the results its callbacks write to, and before the song and its directory.
    TempDir dir;
    Song song{dir / "song.zelproj"};
    std::vector<std::pair<uint64_t, uint64_t>> steps;
    std::optional<ExportResult> finished;
    std::thread::id heardOn;
    ExportWorker worker{[this](uint64_t done, uint64_t total) {
                            steps.emplace_back(done, total);
                            heardOn = std::this_thread::get_id();
                        },
                        [this](const ExportResult& r) { finished = r; }};
};

TEST_F(ExportWorkerTest, TheFileIsTheSongAsItWasWhenTheExportBegan) {
    ExportOptions options;
    options.mixdown.channels = 2;
    options.output = dir / "out.wav";
    // Rendered before the edits below, since afterwards the song would give other bytes.
    const std::string want = mixdownBytes(song, options.mixdown);
    worker.start(song.snapshot(), options, dir / "cache");
    EXPECT_TRUE(worker.isRunning());
    // Edited at once: the export does not hear it.
    song.tracks()[0]->setVolume(3);
    song.removeTrack(song.tracks()[1].get());
    ASSERT_TRUE(qtevents::runUntil([this] { return finished.has_value(); }, 60s));
    EXPECT_FALSE(worker.isRunning());
    ASSERT_TRUE(finished->ok()) << finished->reason();
    // The samples follow a WAV header of 44 bytes, which the mixdown's bytes lack.
    EXPECT_EQ(takefile::readAll(options.output).substr(44), want);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().first, 0u);
    EXPECT_EQ(steps.back(), std::make_pair(finished->frames, finished->frames));
    EXPECT_EQ(heardOn, std::this_thread::get_id());
}

TEST_F(ExportWorkerTest, ACancelInTheMiddleLeavesNoFile) {
    ExportOptions options;
    // Hours of FLAC: far longer than the cancel needs to arrive.
    options.mixdown.length = TimeTicks::fromMilliseconds(3 * 3600 * 1000);
    options.format = ExportFormat::Flac16;
    options.output = dir / "out.flac";
    worker.start(song.snapshot(), options, dir / "cache");
    // Waits for progress above zero, so that the cancel meets an export under way; a result also
    // ends the wait, so an early failure doesn't use up the 60 s.
    ASSERT_TRUE(qtevents::runUntil(
        [this] { return finished.has_value() || (!steps.empty() && steps.back().first > 0); },
        60s));
    worker.cancel();
    ASSERT_TRUE(qtevents::runUntil([this] { return finished.has_value(); }, 60s));
    EXPECT_EQ(finished->outcome, ExportResult::Outcome::Cancelled);
    EXPECT_LT(steps.back().first, steps.back().second);
    // The exact list also rules out a partial file and a cache folder. The song is never saved, so
    // it has no project file here.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"song.Audio"});
}

TEST_F(ExportWorkerTest, AWorkerThatGoesLeavesNoFile) {
    {
        ExportWorker gone(
            [](uint64_t, uint64_t) {},
            [](const ExportResult&) { ADD_FAILURE() << "a result after the worker went"; });
        ExportOptions options;
        options.mixdown.length = TimeTicks::fromMilliseconds(3 * 3600 * 1000);
        options.format = ExportFormat::OggVorbis;
        options.output = dir / "out.ogg";
        gone.start(song.snapshot(), options, dir / "cache");
    }
    // Gives a result that was already queued the chance to arrive and fail the test.
    qtevents::runFor(10ms);
    const std::vector<std::string> left = folderEntries(dir.path());
    EXPECT_EQ(std::count(left.begin(), left.end(), "out.ogg"), 0);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                            [](const std::string& n) { return !n.starts_with(".partial"); }));
}

} // namespace
