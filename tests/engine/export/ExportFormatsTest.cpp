// The formats an export writes besides the plain WAV: each file, read back by sox (a program we
// did not write), holds the 16-bit mix exactly (24-bit files the mix shifted left by 8), and
// Ogg Vorbis holds it closely; a cancel leaves no file in any format; a song with nothing to
// hear is refused.
#include "audio/AudioBuffer.h"
#include "engine/export/ExportMixdown.h"
#include "engine/export/ExportProgress.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CancelAt : public ExportProgress {
public:
    explicit CancelAt(int n) : n(n) {}
    void onProgress(uint64_t, uint64_t) override {}
    bool isCancelled() override { return ++asked == n; }

private:
    int n;
    int asked = 0;
};

class ExportFormatsTest : public ::testing::Test {
protected:
    // Two tracks, the second panned left at volume 200, with 16-bit takes at 44100 Hz of a
    // ramp and a chord, 2.5 s long in all.
    std::unique_ptr<Song> makeSong(bool muteAll = false) {
        {
            Song song(project());
            Track* a = song.addTrack();
            Track* b = song.addTrack();
            b->setVolume(200);
            b->setPan(-90);
            const struct {
                Track* track;
                int64_t atMs;
                uint32_t frames;
                bool chord;
            } takes[] = {{a, 0, 2 * 44100, false}, {b, 500, 2 * 44100, true}};
            for (const auto& t : takes) {
                const fs::path take = song.takes().makeTakePath();
                std::vector<int16_t> samples(t.frames);
                for (uint32_t i = 0; i < t.frames; ++i) {
                    samples[i] = t.chord ? static_cast<int16_t>(9000 * std::sin(i * 0.031) +
                                                                5000 * std::sin(i * 0.047))
                                         : static_cast<int16_t>((i * 37) % 20000 - 10000);
                }
                EXPECT_TRUE(takefile::write16(take, 44100, samples));
                auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(t.atMs));
                segment->setFile(take);
                t.track->addSegment(std::move(segment));
                if (muteAll) {
                    t.track->toggleMuted();
                }
            }
            EXPECT_TRUE(song.save());
        }
        return std::make_unique<Song>(project());
    }

    fs::path project() const { return dir / "song.zelproj"; }

    TempDir dir;
};

// The mix's 16-bit samples, interleaved.
std::vector<int16_t> mixSamples(Song& song, const Mixdown::Settings& settings) {
    Mixdown mixdown(song, settings);
    std::vector<int16_t> samples;
    while (const AudioBuffer* block = mixdown.nextBlocks()) {
        const auto* s = reinterpret_cast<const int16_t*>(block->data());
        samples.insert(samples.end(), s, s + block->frames() * block->channels());
    }
    return samples;
}

// The file's samples as sox decodes them, as 32-bit integers (a 16-bit sample << 16).
std::vector<int32_t> decodedBySox(const fs::path& file, const fs::path& raw) {
    const auto r = externaltool::run("sox", {file.string(), "-t", "raw", "-e", "signed-integer",
                                             "-b", "32", "-L", raw.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string bytes = takefile::readAll(raw);
    std::vector<int32_t> samples(bytes.size() / 4);
    if (!samples.empty()) { // memcpy takes no null pointer, even for 0 bytes
        std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    }
    return samples;
}

std::string soxInfo(const char* what, const fs::path& file) {
    std::string out = externaltool::run("soxi", {what, file.string()}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

TEST_F(ExportFormatsTest, SoxReadsEachFormatAsTheMix) {
    KORVALT_REQUIRE_TOOL("sox");
    KORVALT_REQUIRE_TOOL("soxi");
    std::unique_ptr<Song> song = makeSong();
    const struct {
        ExportFormat format;
        const char* name;
        const char* bits; // as soxi tells them
        const char* type;
    } formats[] = {
        {ExportFormat::Wav, "out.wav", "16", "wav"},
        {ExportFormat::Wav24, "out24.wav", "24", "wav"},
        {ExportFormat::Flac16, "out.flac", "16", "flac"},
        {ExportFormat::Flac24, "out24.flac", "24", "flac"},
        {ExportFormat::OggVorbis, "out.ogg", "0", "vorbis"},
    };
    for (const uint32_t channels : {1u, 2u}) {
        for (const uint32_t rate : {44100u, 48000u}) {
            Mixdown::Settings settings;
            settings.channels = channels;
            settings.sampleRate = rate;
            std::vector<int16_t> mix;
            for (const auto& f : formats) {
                SCOPED_TRACE(testing::Message()
                             << f.name << ", " << channels << " channels, " << rate << " Hz");
                ExportOptions options;
                options.mixdown = settings;
                options.output = dir / f.name;
                options.format = f.format;
                const ExportResult result = exportMixdown(*song, options, nullptr, dir / "cache");
                ASSERT_TRUE(result.ok()) << result.reason();
                if (mix.empty()) {
                    // Once the export has converted the takes to the rate.
                    mix = mixSamples(*song, settings);
                }
                EXPECT_EQ(soxInfo("-t", options.output), f.type);
                EXPECT_EQ(soxInfo("-r", options.output), std::to_string(rate));
                EXPECT_EQ(soxInfo("-c", options.output), std::to_string(channels));
                EXPECT_EQ(soxInfo("-b", options.output), f.bits);
                const std::vector<int32_t> got = decodedBySox(options.output, dir / "got.raw");
                ASSERT_EQ(got.size(), mix.size());
                if (f.format != ExportFormat::OggVorbis) {
                    size_t differ = 0;
                    for (size_t i = 0; i < mix.size(); ++i) {
                        differ += got[i] != static_cast<int32_t>(mix[i]) * 65536 ? 1 : 0;
                    }
                    EXPECT_EQ(differ, 0u);
                    continue;
                }
                double signal = 0;
                double noise = 0;
                for (size_t i = 0; i < mix.size(); ++i) {
                    const double want = mix[i];
                    const double error = got[i] / 65536.0 - want;
                    signal += want * want;
                    noise += error * error;
                }
                const double snr = 10 * std::log10(signal / noise);
                EXPECT_GT(snr, 25.0) << "signal to noise ratio in dB";
            }
        }
    }
}

TEST_F(ExportFormatsTest, ACancelOrAFullDiskLeavesNoFileInAnyFormat) {
    std::unique_ptr<Song> song = makeSong();
    for (const ExportFormat format : {ExportFormat::Wav24, ExportFormat::Flac16,
                                      ExportFormat::Flac24, ExportFormat::OggVorbis}) {
        SCOPED_TRACE(static_cast<int>(format));
        ExportOptions options;
        options.mixdown.channels = 2;
        options.mixdown.length = TimeTicks::fromMilliseconds(10000);
        options.output = dir / ("out" + std::string(extensionOf(format)));
        options.format = format;
        CancelAt cancel(3);
        const ExportResult cancelled = exportMixdown(*song, options, &cancel);
        EXPECT_EQ(cancelled.outcome, ExportResult::Outcome::Cancelled);
        EXPECT_EQ(folderEntries(dir.path()),
                  (std::vector<std::string>{"song.Audio", "song.zelproj"}));

        takefile::writeAll(options.output, "an older mixdown");
        ExportResult full;
        {
            const FileSizeLimit limit(20000); // far less than 10 s of any of them
            full = exportMixdown(*song, options, nullptr);
        }
        EXPECT_EQ(full.outcome, ExportResult::Outcome::Failed);
        EXPECT_EQ(full.error.code, EFBIG) << full.reason();
        EXPECT_EQ(full.error.reason(), std::strerror(EFBIG));
        EXPECT_EQ(takefile::readAll(options.output), "an older mixdown");
        fs::remove(options.output);
        EXPECT_EQ(folderEntries(dir.path()),
                  (std::vector<std::string>{"song.Audio", "song.zelproj"}));
    }
}

// Only a WAV file's header counts in 32 bits, by the bytes of its own width: 32,500 s fit a
// 16-bit WAV but not a 24-bit one, and FLAC and Ogg Vorbis have no such limit (the export
// starts, and is cancelled at once here).
TEST_F(ExportFormatsTest, OnlyWavHasALengthLimit) {
    std::unique_ptr<Song> song = makeSong();
    const struct {
        ExportFormat format;
        ExportResult::Outcome outcome;
    } cases[] = {
        {ExportFormat::Wav, ExportResult::Outcome::Cancelled},
        {ExportFormat::Wav24, ExportResult::Outcome::TooLong},
        {ExportFormat::Flac24, ExportResult::Outcome::Cancelled},
        {ExportFormat::OggVorbis, ExportResult::Outcome::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        ExportOptions options;
        options.mixdown.length = TimeTicks::fromMilliseconds(32'500'000);
        options.output = dir / ("long" + std::string(extensionOf(c.format)));
        options.format = c.format;
        CancelAt cancel(1);
        const ExportResult result = exportMixdown(*song, options, &cancel);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason();
        EXPECT_EQ(result.frames, 1'433'250'000u);
        EXPECT_FALSE(fs::exists(options.output));
    }
}

// A mixdown of no frames that the caller asked for (a length of 0, or a start after the song
// with the silence asked for) is a file of its format holding no samples, which sox opens.
TEST_F(ExportFormatsTest, NoFramesToWriteMakeAnEmptyFileOfTheFormat) {
    KORVALT_REQUIRE_TOOL("sox");
    KORVALT_REQUIRE_TOOL("soxi");
    std::unique_ptr<Song> song = makeSong();
    const struct {
        ExportFormat format;
        const char* type; // as soxi tells it
    } formats[] = {
        {ExportFormat::Wav, "wav"},          {ExportFormat::Wav24, "wav"},
        {ExportFormat::Flac16, "flac"},      {ExportFormat::Flac24, "flac"},
        {ExportFormat::OggVorbis, "vorbis"},
    };
    const struct {
        const char* what;
        int64_t startMs;
        std::optional<int64_t> lengthMs;
    } ranges[] = {{"a length of 0", 0, 0}, {"from after the song", 3000, std::nullopt}};
    for (const auto& f : formats) {
        for (const auto& r : ranges) {
            SCOPED_TRACE(testing::Message()
                         << f.type << " " << static_cast<int>(f.format) << ", " << r.what);
            ExportOptions options;
            options.mixdown.channels = 2;
            options.mixdown.sampleRate = 48000;
            options.mixdown.start = TimeTicks::fromMilliseconds(r.startMs);
            if (r.lengthMs) {
                options.mixdown.length = TimeTicks::fromMilliseconds(*r.lengthMs);
            }
            options.nothingToExport = ExportOptions::NothingToExport::WriteSilence;
            options.output = dir / ("empty" + std::string(extensionOf(f.format)));
            options.format = f.format;
            const ExportResult result = exportMixdown(*song, options, nullptr, dir / "cache");
            ASSERT_TRUE(result.ok()) << result.reason();
            EXPECT_EQ(result.frames, 0u);
            EXPECT_EQ(soxInfo("-t", options.output), f.type);
            EXPECT_EQ(soxInfo("-r", options.output), "48000");
            EXPECT_EQ(soxInfo("-c", options.output), "2");
            EXPECT_TRUE(decodedBySox(options.output, dir / "got.raw").empty());
            fs::remove(options.output);
        }
    }
}

// No take heard from the start on (a muted track, or one not soloed while another is) and no
// click: refused and nothing written, unless the caller
// asks for the silence. With the click there is something to hear.
TEST_F(ExportFormatsTest, NothingToHearIsRefused) {
    std::unique_ptr<Song> muted = makeSong(true);
    Song empty(dir / "empty.zelproj", Song::AudioFolder::LeaveAlone);
    std::unique_ptr<Song> song = makeSong();
    // The saved song holds the muted pair of tracks, then the heard pair: the heard first track
    // soloed alone (its take ends at 2 s), and only a muted track soloed.
    auto firstSoloed = std::make_unique<Song>(song->path());
    ASSERT_EQ(firstSoloed->tracks().size(), 4u);
    ASSERT_FALSE(firstSoloed->tracks()[2]->isMuted());
    firstSoloed->tracks()[2]->toggleSolo();
    auto soloedMuted = std::make_unique<Song>(song->path());
    ASSERT_TRUE(soloedMuted->tracks()[0]->isMuted());
    soloedMuted->tracks()[0]->toggleSolo();
    const struct {
        const char* what;
        Song* song;
        int64_t startMs;
        bool click;
        ExportOptions::NothingToExport nothing;
        ExportResult::Outcome outcome;
    } cases[] = {
        {"no tracks", &empty, 0, false, ExportOptions::NothingToExport::Refuse,
         ExportResult::Outcome::NothingToExport},
        {"every track muted", muted.get(), 0, false, ExportOptions::NothingToExport::Refuse,
         ExportResult::Outcome::NothingToExport},
        {"from after the last take", song.get(), 2500, false,
         ExportOptions::NothingToExport::Refuse, ExportResult::Outcome::NothingToExport},
        {"from inside the last take", song.get(), 2400, false,
         ExportOptions::NothingToExport::Refuse, ExportResult::Outcome::Written},
        {"no tracks, with the click", &empty, 0, true, ExportOptions::NothingToExport::Refuse,
         ExportResult::Outcome::Written},
        {"the soloed track ends before the start", firstSoloed.get(), 2100, false,
         ExportOptions::NothingToExport::Refuse, ExportResult::Outcome::NothingToExport},
        {"the soloed track from inside its take", firstSoloed.get(), 1900, false,
         ExportOptions::NothingToExport::Refuse, ExportResult::Outcome::Written},
        {"the only soloed track muted", soloedMuted.get(), 0, false,
         ExportOptions::NothingToExport::Refuse, ExportResult::Outcome::NothingToExport},
        {"muted, silence asked for", muted.get(), 0, false,
         ExportOptions::NothingToExport::WriteSilence, ExportResult::Outcome::Written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportOptions options;
        options.mixdown.start = TimeTicks::fromMilliseconds(c.startMs);
        options.mixdown.click = c.click;
        options.nothingToExport = c.nothing;
        options.output = dir / "out.flac";
        options.format = ExportFormat::Flac16;
        const ExportResult result = exportMixdown(*c.song, options, nullptr);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason();
        EXPECT_EQ(fs::exists(options.output), c.outcome == ExportResult::Outcome::Written);
        if (c.outcome == ExportResult::Outcome::NothingToExport) {
            EXPECT_EQ(result.reason(),
                      "nothing to export: no take is heard in that range and the metronome is "
                      "off");
        }
        fs::remove(options.output);
    }
}

// The copy a worker renders is the song as it was: the same mix, while the song goes on
// being edited.
TEST_F(ExportFormatsTest, ASnapshotMixesAsTheSongDidWhenItWasTaken) {
    std::unique_ptr<Song> song = makeSong();
    Mixdown::Settings settings;
    settings.channels = 2;
    const std::vector<int16_t> before = mixSamples(*song, settings);
    std::unique_ptr<Song> copy = song->snapshot();
    song->tracks()[1]->setVolume(10);
    song->tracks()[0]->toggleMuted();
    song->removeTrack(song->tracks()[0].get());
    EXPECT_EQ(mixSamples(*copy, settings), before);
    EXPECT_NE(mixSamples(*song, settings), before);
    EXPECT_EQ(copy->path(), song->path());
    EXPECT_FALSE(copy->isModified());
}

} // namespace
