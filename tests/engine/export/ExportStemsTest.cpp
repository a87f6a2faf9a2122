// exportStems called directly: the stems' names, and a cancel at any point leaving none of the
// files of that export behind.
#include "engine/export/ExportStems.h"
#include "engine/export/ExportProgress.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for a listener that stops an export at one chosen question; asked stays readable
// afterwards, so one run's count can pick the cancel points of later runs.
class CancelAt : public ExportProgress {
public:
    explicit CancelAt(int at) : at(at) {}
    void onProgress(uint64_t, uint64_t total) override { totals.push_back(total); }
    // The count rises before the comparison, so the first question is number 1 and an at of 0
    // never matches. Only that one question gets true; a later one would hear false again.
    bool isCancelled() override { return ++asked == at; }
    int asked = 0;
    std::vector<uint64_t> totals;

private:
    int at;
};

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting is what lets callers compare against
    // a fixed list. Folders directly inside are listed too, but not their contents.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExportStemsTest, NamesAreMadeSafeAndRepeatsNumbered) {
    TempDir dir;
    Song song(dir / "s.zelproj");
    const std::u16string longName(300, u'\u00e9'); // 600 bytes of UTF-8
    for (const std::u16string& name :
         {std::u16string(u"Drums"), std::u16string(u"Drums"), std::u16string(u"a/b\tc"),
          std::u16string(u".hidden"), std::u16string(u"  "), std::u16string(u"mix"),
          std::u16string(u"Drums 2"), longName}) {
        song.addTrack()->setName(name);
    }
    // Names come back in track order. The list passed last holds names already taken, which is why
    // the track called mix cannot become mix.flac.
    const std::vector<std::string> names = stemFileNames(song, ExportFormat::Flac16, {"mix.flac"});
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "Drums.flac");
    EXPECT_EQ(names[1], "Drums 2.flac");
    EXPECT_EQ(names[2], "a_b_c.flac");
    EXPECT_EQ(names[3], "_hidden.flac");
    EXPECT_EQ(names[4], "Track.flac") << "a name of spaces only";
    EXPECT_EQ(names[5], "mix 2.flac") << "the mix's own name is taken";
    // The second Drums already took "Drums 2", so this track gets a number after its own full
    // name.
    EXPECT_EQ(names[6], "Drums 2 2.flac");
    EXPECT_LE(names[7].size(), 255u);
    // Each é is two bytes, so whole characters give an even count and the five bytes of ".flac"
    // make it odd: 125 characters give 250 + 5 = 255. An even size would mean half a character was
    // kept.
    EXPECT_EQ(names[7].size() % 2, 1u) << "cut between characters, then \".flac\"";
}

TEST(ExportStemsTest, ACancelAtAnyPointLeavesNoFileOfTheExport) {
    TempDir dir;
    {
        Song song(dir / "s.zelproj");
        for (int t = 0; t < 2; ++t) {
            const fs::path take = song.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(3 * 44100, 1000)));
            auto segment = std::make_unique<Segment>(TimeTicks());
            segment->setFile(take);
            song.addTrack()->addSegment(std::move(segment));
        }
        ASSERT_TRUE(song.save());
    }
    Song song(dir / "s.zelproj");
    const fs::path stems = dir / "stems";
    fs::create_directory(stems);
    ExportOptions options;
    options.output = dir / "mix.wav";
    options.threads = 1;
    // Asked a few times for each of the three files: cancelled in each of them in turn.
    CancelAt counting(0);
    // With 0 this run goes to its end, and its number of questions gives the range of cancel
    // points used below.
    ASSERT_TRUE(exportStems(song, options, stems, &counting).ok());
    EXPECT_EQ(filesIn(stems), (std::vector<std::string>{"Track 1.wav", "Track 2.wav"}));
    const int asks = counting.asked;
    // Three or more keeps asks / 2 at 1 or above; a 0 there would never cancel.
    ASSERT_GE(asks, 3);
    // The finished files must go first, or the checks below would find them instead of what a
    // cancelled run left.
    fs::remove_all(stems);
    fs::remove(options.output);
    fs::create_directory(stems);
    for (const int at : {1, asks / 2, asks}) {
        SCOPED_TRACE(at);
        CancelAt cancel(at);
        EXPECT_EQ(exportStems(song, options, stems, &cancel).outcome,
                  ExportResult::Outcome::Cancelled);
        EXPECT_TRUE(filesIn(stems).empty());
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"s.Audio", "s.zelproj", "stems"}));
    }
    EXPECT_FALSE(song.isModified()) << "the song itself is not changed";
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> samplesOf(const fs::path& wav) {
    const std::string bytes = takefile::readAll(wav);
    const size_t data = bytes.find("data");
    std::vector<int16_t> out;
    // Samples start 8 bytes after the chunk's name: four for the name, four for the size. Without
    // a data chunk the npos test ends the loop before any byte is read, and an odd last byte is
    // dropped.
    for (size_t i = data + 8; data != std::string::npos && i + 1 < bytes.size(); i += 2) {
        // The low byte comes first. Going through uint8_t stops sign extension: 2000 is stored as
        // D0 07, and a negative D0 would fill the high bits and give -48.
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    return out;
}

// A solo and a mute shape the mix, never a stem: each stem is its own track heard alone.
TEST(ExportStemsTest, EachStemIsItsTrackAloneWhateverIsSoloedOrMuted) {
    TempDir dir;
    Song song(dir / "s.zelproj");
    // No sum of these values equals one of them, so a single sample tells which track is heard and
    // whether another was mixed in.
    const std::vector<int16_t> values = {1000, 2000, 4000};
    for (const int16_t value : values) {
        const fs::path take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(44100, value)));
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(take);
        song.addTrack()->addSegment(std::move(segment));
    }
    song.tracks()[1]->toggleSolo();
    song.tracks()[2]->toggleSolo();
    song.tracks()[2]->toggleMuted();
    const fs::path stems = dir / "stems";
    fs::create_directory(stems);
    ExportOptions options;
    options.output = dir / "mix.wav";
    options.threads = 1;
    CancelAt never(0);
    ASSERT_TRUE(exportStems(song, options, stems, &never).ok());
    struct Case {
        fs::path file;
        int16_t heard;
    };
    const std::vector<Case> cases = {
        {options.output, 2000}, // the mix: only the soloed track that is not muted
        {stems / "Track 1.wav", 1000},
        {stems / "Track 2.wav", 2000},
        {stems / "Track 3.wav", 4000},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> samples = samplesOf(c.file);
        // Reading index 22050, the middle of a 44100-sample take, needs at least 22051 samples.
        ASSERT_GT(samples.size(), 22050u) << c.file;
        EXPECT_EQ(samples[22050], c.heard) << c.file;
    }
    EXPECT_TRUE(song.tracks()[1]->isSoloed()) << "the song itself keeps its flags";
    EXPECT_TRUE(song.tracks()[2]->isMuted());
}

} // namespace
