// exportMixdown called directly: the file holds the mixdown's blocks, the progress hears every
// step, a cancel or a failure leaves no file of its own and an older output as it was, and a
// failure says what was being done and why.
#include "engine/export/ExportMixdown.h"
#include "audio/AudioBuffer.h"
#include "engine/export/ExportProgress.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSpanFrames = Mixdown::kSpanBlocks * Mixdown::kBlockFrames;

// Hears the export; cancels when asked for the `cancelAt`-th time (counting from 1), never
// with 0.
class RecordedProgress : public ExportProgress {
public:
    explicit RecordedProgress(int cancelAt = 0) : cancelAt(cancelAt) {}
    void onProgress(uint64_t done, uint64_t total) override { steps.emplace_back(done, total); }
    bool isCancelled() override { return ++asked == cancelAt; }

    std::vector<std::pair<uint64_t, uint64_t>> steps;
    int asked = 0;

private:
    int cancelAt;
};

class ExportMixdownTest : public ::testing::Test {
protected:
    // A saved song of two tracks with three 16-bit takes at 44100 Hz (the longest ends at
    // 3.5 s + 1 s), loaded anew.
    std::unique_ptr<Song> makeSong() {
        {
            Song song(project());
            song.setTempo(100);
            Track* a = song.addTrack();
            Track* b = song.addTrack();
            b->setVolume(99);
            const struct {
                Track* track;
                int64_t atMs;
                uint32_t frames;
            } takes[] = {{a, 0, 3 * 44100}, {a, 3500, 44100}, {b, 777, 2 * 44100}};
            for (const auto& t : takes) {
                const fs::path take = song.takes().makeTakePath();
                std::vector<int16_t> samples(t.frames);
                for (uint32_t i = 0; i < t.frames; ++i) {
                    samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
                }
                EXPECT_TRUE(takefile::write16(take, 44100, samples));
                auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(t.atMs));
                segment->setFile(take);
                t.track->addSegment(std::move(segment));
            }
            EXPECT_TRUE(song.save());
        }
        return std::make_unique<Song>(project());
    }

    fs::path project() const { return dir / "song.zelproj"; }
    fs::path output() const { return dir / "out.wav"; }

    // Everything in the folder but the song's files.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "song.zelproj" && name != "song.Audio") {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

// Every block of a mixdown of the song with the settings, one after the other.
std::vector<uint8_t> mixdownBytes(Song& song, const Mixdown::Settings& settings) {
    Mixdown mixdown(song, settings);
    std::vector<uint8_t> bytes;
    while (const AudioBuffer* block = mixdown.nextBlocks()) {
        bytes.insert(bytes.end(), block->data(), block->data() + block->sizeInBytes());
    }
    return bytes;
}

Mixdown::Settings settingsOf(uint32_t rate, uint32_t bytesPerSample, bool click, int64_t startMs,
                             std::optional<int64_t> lengthMs) {
    Mixdown::Settings settings;
    settings.sampleRate = rate;
    settings.bytesPerSample = bytesPerSample;
    settings.click = click;
    settings.start = TimeTicks::fromMilliseconds(startMs);
    if (lengthMs) {
        settings.length = TimeTicks::fromMilliseconds(*lengthMs);
    }
    return settings;
}

TEST_F(ExportMixdownTest, TheFileHoldsTheMixdownsBlocks) {
    const struct {
        const char* what;
        Mixdown::Settings settings;
    } cases[] = {
        {"defaults: to the last end in whole blocks", settingsOf(44100, 2, false, 0, {})},
        {"the click from 1.25 s", settingsOf(44100, 2, true, 1250, {})},
        {"8-bit 22050 with the click, 2.5 s", settingsOf(22050, 1, true, 0, 2500)},
        {"one frame", settingsOf(44100, 2, false, 0, 1)},
        {"nothing at all", settingsOf(44100, 2, false, 0, 0)},
    };
    std::unique_ptr<Song> song = makeSong();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ExportResult result = exportMixdown(*song, {c.settings, output()}, nullptr);
        ASSERT_TRUE(result.ok()) << result.reason();
        EXPECT_EQ(result.reason(), "");
        const std::vector<uint8_t> want = mixdownBytes(*song, c.settings);
        EXPECT_EQ(result.frames, want.size() / c.settings.bytesPerSample);

        auto reader = WaveReader::open(output());
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate(), c.settings.sampleRate);
        EXPECT_EQ(reader->bytesPerSample(), c.settings.bytesPerSample);
        EXPECT_EQ(fs::file_size(output()), 44 + want.size());
        std::vector<uint8_t> got(want.size());
        EXPECT_EQ(reader->read(got.data(), static_cast<uint32_t>(got.size()), 0), got.size());
        EXPECT_EQ(got, want);
        EXPECT_EQ(strayFiles(), std::vector<std::string>{"out.wav"});
    }
}

TEST_F(ExportMixdownTest, AnOlderOutputIsReplacedAndKeepsItsPermissions) {
    std::unique_ptr<Song> song = makeSong();
    takefile::writeAll(output(), "an older mixdown");
    fs::permissions(output(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Mixdown::Settings settings = settingsOf(44100, 2, false, 0, 100);
    ASSERT_TRUE(exportMixdown(*song, {settings, output()}, nullptr).ok());
    EXPECT_EQ(fs::file_size(output()), 44 + 2 * 4410u);
    EXPECT_EQ(fs::status(output()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// From 0 of the total, up by a span at a time, to the total; asked to stop before each span and
// once more before learning that none is left.
TEST_F(ExportMixdownTest, TheProgressHearsEverySpan) {
    std::unique_ptr<Song> song = makeSong();
    for (const std::optional<int64_t> lengthMs :
         std::initializer_list<std::optional<int64_t>>{{}, 4000, 0}) {
        SCOPED_TRACE(lengthMs ? std::to_string(*lengthMs) + " ms" : "the default length");
        RecordedProgress progress;
        const ExportResult result =
            exportMixdown(*song, {settingsOf(44100, 2, false, 0, lengthMs), output()}, &progress);
        ASSERT_TRUE(result.ok()) << result.reason();
        const uint64_t total = result.frames;
        const uint64_t spans = (total + kSpanFrames - 1) / kSpanFrames;
        ASSERT_EQ(progress.steps.size(), spans + 1);
        for (size_t i = 0; i < progress.steps.size(); ++i) {
            EXPECT_EQ(progress.steps[i].first, std::min<uint64_t>(i * kSpanFrames, total)) << i;
            EXPECT_EQ(progress.steps[i].second, total) << i;
        }
        EXPECT_EQ(progress.asked, static_cast<int>(spans) + 1);
    }
}

TEST_F(ExportMixdownTest, ACancelLeavesNoFileAndTheOlderOutputAsItWas) {
    std::unique_ptr<Song> song = makeSong();
    const Mixdown::Settings settings = settingsOf(44100, 2, true, 0, 10000); // 7 spans
    for (const bool older : {false, true}) {
        for (const int cancelAt : {1, 3, 8}) { // before the first span, in between, at the end
            SCOPED_TRACE(testing::Message() << "asked " << cancelAt << (older ? ", older" : ""));
            if (older) {
                takefile::writeAll(output(), "an older mixdown");
            }
            RecordedProgress progress(cancelAt);
            const ExportResult result = exportMixdown(*song, {settings, output()}, &progress);
            EXPECT_EQ(result.outcome, ExportResult::Outcome::Cancelled);
            EXPECT_EQ(result.reason(), "cancelled");
            EXPECT_EQ(progress.asked, cancelAt);
            EXPECT_EQ(progress.steps.size(), static_cast<size_t>(cancelAt));
            if (older) {
                EXPECT_EQ(takefile::readAll(output()), "an older mixdown");
                EXPECT_EQ(strayFiles(), std::vector<std::string>{"out.wav"});
                fs::remove(output());
            } else {
                EXPECT_EQ(strayFiles(), std::vector<std::string>{});
            }
        }
    }
}

// What clashes with the song is refused before anything is written; what the system refuses
// comes back with its error number and the step that failed.
TEST_F(ExportMixdownTest, FailuresSayWhatWasBeingDoneAndWhy) {
    std::unique_ptr<Song> song = makeSong();
    const fs::path take = song->tracks()[0]->segments()[0]->path();
    const std::string takeBefore = takefile::readAll(take);
    const std::string projectBefore = takefile::readAll(project());
    fs::create_directory(dir / "a folder");
    // A take recorded since the last save, which the journal will put back on the song.
    RecordingJournal journal(project());
    RecordingJournal::Entry unsaved;
    unsaved.takeName = "zelBEEF.wav";
    ASSERT_TRUE(journal.add(unsaved));
    const fs::path unsavedTake = song->audioFolder() / unsaved.takeName;
    takefile::writeAll(unsavedTake, "an unsaved take");
    // One whose file is not there (yet): only its path can clash.
    RecordingJournal::Entry notThere;
    notThere.takeName = "zelF00D.wav";
    ASSERT_TRUE(journal.add(notThere));
    // The take's file by other names: a symbolic link and a second hard link.
    fs::create_symlink(take, dir / "a folder" / "link to a take.wav");
    fs::create_hard_link(take, dir / "a folder" / "hard link to a take.wav");
    // The audio folder by another name.
    fs::create_directory_symlink(song->audioFolder(), dir / "a folder" / "audio");
    const std::string journalBefore = takefile::readAll(journal.path());
    const Mixdown::Settings settings = settingsOf(44100, 2, false, 0, {});
    const struct {
        const char* what;
        fs::path output;
        ExportResult::Outcome outcome;
        const char* reason;
    } clashes[] = {
        {"the project file", project(), ExportResult::Outcome::OutputIsProject,
         "the output is the project file itself"},
        {"one of its takes", take, ExportResult::Outcome::OutputIsTake,
         "the output is one of the song's takes"},
        {"a folder", dir / "a folder", ExportResult::Outcome::OutputNotRegular,
         "not a regular file"},
        {"the journal", journal.path(), ExportResult::Outcome::OutputIsJournal,
         "the output is the song's crash-recovery journal"},
        {"an unsaved take the journal names", unsavedTake, ExportResult::Outcome::OutputIsTake,
         "the output is one of the song's takes"},
        {"the project by another path", dir / "a folder" / ".." / "song.zelproj",
         ExportResult::Outcome::OutputIsProject, "the output is the project file itself"},
        {"a missing take the journal names, by another path",
         dir / "a folder" / ".." / fs::relative(song->audioFolder(), dir.path()) /
             notThere.takeName,
         ExportResult::Outcome::OutputIsTake, "the output is one of the song's takes"},
        {"a missing take the journal names, through a link to its folder",
         dir / "a folder" / "audio" / notThere.takeName, ExportResult::Outcome::OutputIsTake,
         "the output is one of the song's takes"},
        {"a link to a take", dir / "a folder" / "link to a take.wav",
         ExportResult::Outcome::OutputIsTake, "the output is one of the song's takes"},
        {"a hard link to a take", dir / "a folder" / "hard link to a take.wav",
         ExportResult::Outcome::OutputIsTake, "the output is one of the song's takes"},
    };
    for (const auto& c : clashes) {
        SCOPED_TRACE(c.what);
        RecordedProgress progress;
        const ExportResult result = exportMixdown(*song, {settings, c.output}, &progress);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.reason(), c.reason);
        EXPECT_FALSE(result.error.failed());
        EXPECT_TRUE(progress.steps.empty());
    }
    EXPECT_EQ(takefile::readAll(take), takeBefore);
    EXPECT_EQ(takefile::readAll(project()), projectBefore);
    EXPECT_EQ(takefile::readAll(journal.path()), journalBefore);
    EXPECT_EQ(takefile::readAll(unsavedTake), "an unsaved take");
    journal.clear();

    // 48,700 s of 16-bit frames: more bytes than the header's 32-bit sizes can count.
    const ExportResult tooLong =
        exportMixdown(*song, {settingsOf(44100, 2, false, 0, 48'700'000), output()}, nullptr);
    EXPECT_EQ(tooLong.outcome, ExportResult::Outcome::TooLong);
    EXPECT_EQ(tooLong.frames, 2'147'670'000u);
    EXPECT_EQ(tooLong.reason(), "2147670000 frames are more than a WAV file can hold");

    const fs::path nowhere = dir / "no such folder" / "out.wav";
    const ExportResult missing = exportMixdown(*song, {settings, nowhere}, nullptr);
    EXPECT_EQ(missing.outcome, ExportResult::Outcome::Failed);
    EXPECT_EQ(missing.error.code, ENOENT);
    EXPECT_EQ(missing.error.action, "creating a new file beside " + nowhere.native());
    EXPECT_EQ(missing.reason(), std::string(std::strerror(ENOENT)) +
                                    " (creating a new file beside " + nowhere.native() + ")");

    takefile::writeAll(output(), "an older mixdown");
    ExportResult full;
    {
        const FileSizeLimit limit(100000); // as a disk that fills up: the song needs 0.8 MB
        full = exportMixdown(*song, {settings, output()}, nullptr);
    }
    EXPECT_EQ(full.outcome, ExportResult::Outcome::Failed);
    EXPECT_EQ(full.error.code, EFBIG);
    char partialName[64];
    std::snprintf(partialName, sizeof partialName, ".partial-%08x-0000",
                  static_cast<unsigned>(::getpid()));
    const std::string partial = (output().parent_path() / partialName).native();
    EXPECT_EQ(full.error.action, "writing " + partial);
    EXPECT_EQ(takefile::readAll(output()), "an older mixdown");
    EXPECT_EQ(strayFiles(), (std::vector<std::string>{"a folder", "out.wav"}));
}

// The name of the file an export in process `pid` writes before renaming it over the output.
std::string partialName(pid_t pid, unsigned attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".partial-%08x-%04x", static_cast<unsigned>(pid), attempt);
    return name;
}

// A process that has ended and been waited for: its id names no process now.
pid_t goneProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

// A process that waits until it is killed, as another render at work would.
class LiveProcess {
public:
    LiveProcess() : id(::fork()) {
        if (id == 0) {
            for (;;) {
                ::pause();
            }
        }
    }
    ~LiveProcess() {
        ::kill(id, SIGKILL);
        ::waitpid(id, nullptr, 0);
    }
    const pid_t id;
};

// Partial files that renders killed before their rename left beside the output: the next
// export into that folder removes those whose process is gone. Files of a live process, of
// another name, of another kind or in another folder stay.
TEST_F(ExportMixdownTest, PartialFilesOfGoneProcessesAreRemovedFromTheOutputsFolder) {
    std::unique_ptr<Song> song = makeSong();
    const pid_t gone = goneProcess();
    const LiveProcess live;
    ASSERT_GT(live.id, 0);
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    const std::vector<std::string> removed = {partialName(gone, 0), partialName(gone, 0x1a2)};
    const std::vector<std::string> kept = {
        partialName(live.id, 0),       // another render at work
        partialName(::getpid(), 7),    // this process's own
        partialName(gone, 1) + ".wav", // not a name of ours
        ".partial-0000zzzz-0000",      // nor this
        ".partial-1234567-0000",       // nor this
        "partial-" + partialName(gone, 2).substr(9),
        ".saving-" + partialName(gone, 3).substr(9), // a project file's, not a render's
    };
    for (const std::string& name : removed) {
        takefile::writeAll(dir / name, "left by a killed render");
    }
    for (const std::string& name : kept) {
        takefile::writeAll(dir / name, "not to be removed");
    }
    fs::create_directory(dir / partialName(gone, 4));
    fs::create_symlink(elsewhere, dir / partialName(gone, 5));
    takefile::writeAll(elsewhere / partialName(gone, 0), "in another folder");

    ASSERT_TRUE(
        exportMixdown(*song, {settingsOf(44100, 2, false, 0, 100), output()}, nullptr).ok());
    std::vector<std::string> want = kept;
    want.insert(want.end(), {partialName(gone, 4), partialName(gone, 5), "elsewhere", "out.wav"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(strayFiles(), want);
    for (const std::string& name : kept) {
        EXPECT_EQ(takefile::readAll(dir / name), "not to be removed") << name;
    }
    EXPECT_TRUE(fs::exists(elsewhere / partialName(gone, 0)));

    // An output that is a link is written beside the file it links to: that folder is tidied.
    fs::create_symlink(elsewhere / "linked.wav", dir / "link.wav");
    ASSERT_TRUE(
        exportMixdown(*song, {settingsOf(44100, 2, false, 0, 100), dir / "link.wav"}, nullptr)
            .ok());
    EXPECT_EQ(folderEntries(elsewhere), std::vector<std::string>{"linked.wav"});
}

// Memory the mixdown cannot have: a failure with its cause and no file left, never an abort.
// In a child process, whose data may not grow.
TEST_F(ExportMixdownTest, NoMemoryForTheMixdownIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more memory than any limit this test could set";
#endif
    std::unique_ptr<Song> song = makeSong();
    const pid_t child = ::fork();
    if (child == 0) {
        ::malloc_trim(0); // what the heap holds free goes back, so the mixdown must ask anew
        std::ifstream status("/proc/self/status");
        std::string line;
        uint64_t dataKiB = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("VmData:")) {
                dataKiB = std::stoull(line.substr(7));
            }
        }
        const rlim_t bytes = dataKiB * 1024;
        const rlimit data{bytes, bytes};
        ::setrlimit(RLIMIT_DATA, &data);
        const ExportResult result =
            exportMixdown(*song, {settingsOf(44100, 2, false, 0, {}), output()}, nullptr);
        const bool failed =
            result.outcome == ExportResult::Outcome::Failed && result.error.code == ENOMEM;
        ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not reported as out of memory";
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

} // namespace
