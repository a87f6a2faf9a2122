// The takes of a big project checked ahead on several threads: the song loads exactly as when
// each segment's take is checked as the parse reaches it.
#include "model/Song.h"
#include "model/Take.h"
#include "model/TakeChecks.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Takes of 1..40 frames, a few names given twice, some missing, some not WAV, one a folder.
struct BigProject {
    explicit BigProject(const fs::path& folder) : project(folder / "big.zelproj") {
        const fs::path audio = folder / "big.Audio";
        fs::create_directories(audio);
        std::string body;
        for (int i = 0; i < kSegments; ++i) {
            const int file = i % 997 == 5 ? i - 1 : i; // the take before it, again
            const std::string name = "t" + std::to_string(file) + ".wav";
            if (i % 50 == 7) {
                names.push_back(name); // missing
            } else if (i % 50 == 9) {
                std::ofstream(audio / name) << "no wave file";
                names.push_back(name);
            } else if (i == 11) {
                fs::create_directory(audio / name);
                names.push_back(name);
            } else {
                if (file == i) {
                    EXPECT_TRUE(takefile::write16(audio / name, 44100,
                                                  std::vector<int16_t>(1 + i % 40, 100)));
                }
                names.push_back(name);
            }
            body += "<track name=\"T\"><segment waveFile=\"" + name + "\" position=\"" +
                    std::to_string(1000 * i) + "\"" +
                    (i % 3 == 0 ? " offset=\"1\"" : "") + "/></track>";
        }
        // A name that is the folder's parent is never checked, nor is its segment kept.
        body += R"(<track name="T"><segment waveFile="a/.." position="0"/></track>)";
        std::ofstream(project) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" )"
                                  R"(beatNoteType="4"><tracks>)"
                               << body << "</tracks></zelProject>";
    }

    static constexpr int kSegments = 2 * TakeChecks::kPathsPerThread + 100;
    fs::path project;
    std::vector<std::string> names;
};

TEST(TakeChecks, EachPathIsCheckedOnceAndTakenOnce) {
    TempDir dir;
    const BigProject big(dir.path());
    std::vector<std::string> paths;
    for (const std::string& name : big.names) {
        paths.push_back((dir / "big.Audio" / name).native());
    }
    TakeChecks checks(paths, 4);
    EXPECT_EQ(checks.threadsUsed(), 2u); // 1,124 paths: two of 512 each at most
    EXPECT_EQ(checks.size(), paths.size() - 2); // two names given twice
    for (size_t i = 0; i < paths.size(); i += 97) {
        if (i % 997 == 5) {
            continue;
        }
        const std::shared_ptr<Take> take = checks.take(paths[i]);
        ASSERT_NE(take, nullptr) << paths[i];
        const std::shared_ptr<Take> alone = Take::open(paths[i]);
        EXPECT_EQ(take->path(), alone->path());
        EXPECT_EQ(take->hasAudio(), alone->hasAudio()) << paths[i];
        EXPECT_EQ(take->frames(), alone->frames()) << paths[i];
        EXPECT_EQ(checks.take(paths[i]), nullptr) << "taken once";
    }
    EXPECT_EQ(checks.take((dir / "big.Audio" / "elsewhere.wav").native()), nullptr);
    EXPECT_EQ(TakeChecks({paths.begin(), paths.begin() + 100}, 4).threadsUsed(), 1u);
}

TEST(TakeChecks, ABigSongLoadsAsEachTakeCheckedAlone) {
    TempDir dir;
    const BigProject big(dir.path());
    const Song song(big.project);
    ASSERT_EQ(song.tracks().size(), static_cast<size_t>(BigProject::kSegments) + 1);
    const std::shared_ptr<Take>* previous = nullptr;
    for (int i = 0; i < BigProject::kSegments; ++i) {
        SCOPED_TRACE(i);
        const auto& segments = song.tracks()[static_cast<size_t>(i)]->segments();
        ASSERT_EQ(segments.size(), 1u);
        const Segment& segment = *segments[0];
        const std::shared_ptr<Take> alone = Take::open(dir / "big.Audio" / big.names[i]);
        EXPECT_EQ(segment.path(), alone->path());
        EXPECT_EQ(segment.hasAudio(), alone->hasAudio());
        EXPECT_EQ(segment.take()->frames(), alone->frames());
        EXPECT_EQ(segment.offset(), i % 3 == 0 ? 1u : 0u);
        if (i % 997 == 5) {
            // The same file as the segment before: one take, shared.
            EXPECT_EQ(segment.take(), *previous);
        }
        previous = &segment.take();
    }
    EXPECT_TRUE(song.tracks().back()->segments().empty());
    // The folder at a take's path is the one take that could not be opened.
    EXPECT_NE(song.takes().takeFailure().message().find("t11.wav"), std::string::npos)
        << song.takes().takeFailure().message();
}

} // namespace
