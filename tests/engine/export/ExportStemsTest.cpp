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

class CancelAt : public ExportProgress {
public:
    explicit CancelAt(int at) : at(at) {}
    void onProgress(uint64_t, uint64_t total) override { totals.push_back(total); }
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
    const std::vector<std::string> names = stemFileNames(song, ExportFormat::Flac16, {"mix.flac"});
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "Drums.flac");
    EXPECT_EQ(names[1], "Drums 2.flac");
    EXPECT_EQ(names[2], "a_b_c.flac");
    EXPECT_EQ(names[3], "_hidden.flac");
    EXPECT_EQ(names[4], "Track.flac") << "a name of spaces only";
    EXPECT_EQ(names[5], "mix 2.flac") << "the mix's own name is taken";
    EXPECT_EQ(names[6], "Drums 2 2.flac");
    EXPECT_LE(names[7].size(), 255u);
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
    ASSERT_TRUE(exportStems(song, options, stems, &counting).ok());
    EXPECT_EQ(filesIn(stems), (std::vector<std::string>{"Track 1.wav", "Track 2.wav"}));
    const int asks = counting.asked;
    ASSERT_GE(asks, 3);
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

} // namespace
