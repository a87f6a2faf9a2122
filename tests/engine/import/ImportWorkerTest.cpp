// The import worker: its progress and result come back on the thread that runs the event loop,
// and a worker that goes before its result was handed back leaves no take file.
#include "engine/import/ImportWorker.h"

#include "tests/model/TakeFile.h"
#include "tests/support/QtEvents.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ImportWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtevents::ensureApp();
        ASSERT_TRUE(takefile::write16(source, 44100, std::vector<int16_t>(200000, 7)));
    }

    TempDir dir;
    fs::path source = dir / "source.wav";
    fs::path take = dir / "zel0001.wav";
};

TEST_F(ImportWorkerTest, ProgressAndTheResultArriveOnTheEventLoopsThread) {
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<uint64_t> progress;
    bool done = false;
    AudioImport::Result result;
    ImportWorker worker(
        source, take, {44100, 1, 2},
        [&](uint64_t frames, uint64_t total) {
            EXPECT_EQ(std::this_thread::get_id(), ui);
            EXPECT_EQ(total, 200000u);
            progress.push_back(frames);
        },
        [&](const AudioImport::Result& r) {
            EXPECT_EQ(std::this_thread::get_id(), ui);
            EXPECT_TRUE(progress.empty() || progress.back() == 200000u) << "progress comes first";
            result = r;
            done = true;
        });
    ASSERT_TRUE(qtevents::runUntil([&] { return done; }, 10s));
    EXPECT_TRUE(worker.isFinished());
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.frames, 200000u);
    EXPECT_EQ(takefile::readAll(take), takefile::readAll(source));
}

// Cancelled from the first progress it hands back: whether the worker had ended by then or
// not, the result says cancelled and the take is gone.
TEST_F(ImportWorkerTest, ACancelFromTheFirstProgressLeavesNoTake) {
    std::unique_ptr<ImportWorker> worker;
    bool done = false;
    AudioImport::Result result;
    worker = std::make_unique<ImportWorker>(
        source, take, AudioImport::Format{48000, 2, 2},
        [&](uint64_t, uint64_t) { worker->cancel(); },
        [&](const AudioImport::Result& r) {
            result = r;
            done = true;
        });
    ASSERT_TRUE(qtevents::runUntil([&] { return done; }, 10s));
    EXPECT_EQ(result.failure, AudioImport::Failure::Cancelled);
    EXPECT_FALSE(fs::exists(take));
}

TEST_F(ImportWorkerTest, AWorkerThatGoesBeforeItsResultLeavesNoTake) {
    bool heard = false;
    {
        ImportWorker worker(source, take, {44100, 1, 2}, {},
                            [&](const AudioImport::Result&) { heard = true; });
        // Whether the worker has ended by then (its take complete, its result never delivered)
        // or is cancelled now, no take stays.
        std::this_thread::sleep_for(200ms);
    }
    qtevents::deliverPosted();
    EXPECT_FALSE(heard);
    EXPECT_FALSE(fs::exists(take));
}

} // namespace
