// What a load says about the file: read to its end, or where and why it stopped, and the
// values it had to change. The song holds what came before a fault.
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kRoot =
    R"(<zelProject beatsPerMinute="90" beatsPerMeasure="3" beatNoteType="4">)";

TEST(ProjectLoad, AFileThatCannotBeReadCompletelySaysWhereAndWhy) {
    TempDir dir;
    // The length is given because the text starts with a zero byte; built from the bare literal,
    // the string would stop there and be empty, which is another case of the table.
    const std::string utf32("\0\0\0<\0\0\0z", 8);
    const struct {
        const char* what;
        std::string text;
        std::string reason;
        size_t tracks; // read before the fault
    } cases[] = {
        {"random bytes", std::string("\x89\x12\xff\xfe\x00RIFF", 10),
         "not well-formed (invalid token) at line 1, column 1", 0},
        {"UTF-32", utf32, "not well-formed (invalid token) at line 1, column 1", 0},
        {"cut inside a segment element",
         kRoot +
             "\n<tracks><track name=\"a\"/>\n<track name=\"b\"><segment waveFile=\"zel1.wav\" pos",
         "unclosed token at line 3, column 17", 2},
        {"a DOCTYPE with an entity",
         "<!DOCTYPE zelProject [\n  <!ENTITY e \"x\">\n]>\n" + kRoot + "</zelProject>",
         "an entity is declared, which a project file never does at line 2, column 14", 0},
        {"a track without its name",
         kRoot + "<tracks><track name=\"a\"/>\n  <track volume=\"3\"/></tracks></zelProject>",
         "the track element has no name attribute at line 2, column 3", 1},
        {"no zelProject element", "<tracks><track name=\"a\"/></tracks>",
         "there is no zelProject element: this is no project file at line 1, column 35", 1},
        {"empty", "", "no element found at line 1, column 1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        takefile::writeAll(dir / "song.zelproj", c.text);
        Song song(dir / "song.zelproj");
        EXPECT_EQ(song.loadResult().outcome, ProjectLoad::Outcome::Incomplete);
        EXPECT_TRUE(song.loadResult().lostSomething());
        EXPECT_EQ(song.loadResult().reason(), c.reason);
        EXPECT_EQ(song.tracks().size(), c.tracks);
        // Stopping early is not an edit: the song must not come out of a broken load marked as
        // changed.
        EXPECT_FALSE(song.isModified());
    }
}

TEST(ProjectLoad, ANewSongAFileReadWholeAndAFileThatCannotBeOpened) {
    TempDir dir;
    Song fresh(dir / "new.zelproj");
    EXPECT_EQ(fresh.loadResult().outcome, ProjectLoad::Outcome::NoFile);
    // A path with no file is how a new song begins, so nothing counts as lost, unlike the folder
    // below, which exists but cannot be read.
    EXPECT_FALSE(fresh.loadResult().lostSomething());

    // Asserted, since the next load needs this file to exist.
    ASSERT_TRUE(fresh.save());
    Song saved(dir / "new.zelproj");
    EXPECT_EQ(saved.loadResult().outcome, ProjectLoad::Outcome::Read);
    EXPECT_EQ(saved.loadResult().reason(), "");

    fs::create_directory(dir / "folder.zelproj");
    Song folder(dir / "folder.zelproj");
    EXPECT_EQ(folder.loadResult().outcome, ProjectLoad::Outcome::Unreadable);
    EXPECT_TRUE(folder.loadResult().lostSomething());
    EXPECT_EQ(folder.loadResult().reason(), "Is a directory");
}

// Positions are read as 64 bits: a take after 2^31 ticks (6 h 12 min 49 s) stays where it was
// put. One beyond 2^60 ticks is placed at 2^60, with a warning.
TEST(ProjectLoad, PositionsBeyondThirtyTwoBitsStayAndBeyondTwoToTheSixtyAreClamped) {
    TempDir dir;
    const fs::path project = dir / "song.zelproj";
    {
        Song song(project);
        Track* track = song.addTrack();
        // The value is 0x180000000: cut to 32 bits it would be 0x80000000, a negative number when
        // signed, so a narrowing anywhere on the way to the file or back changes it.
        track->addSegment(std::make_unique<Segment>(
            TimeTicks(int64_t{3} << 31), song.takes().takeFor(song.audioFolder() / "zel1.wav")));
        ASSERT_TRUE(song.save());
    }
    const std::string saved = takefile::readAll(project);
    {
        Song again(project);
        ASSERT_EQ(again.tracks().size(), 1u);
        ASSERT_EQ(again.tracks()[0]->segments().size(), 1u);
        EXPECT_EQ(again.tracks()[0]->segments()[0]->position().count(), int64_t{3} << 31);
        EXPECT_TRUE(again.loadResult().warnings.empty());
        EXPECT_EQ(ProjectFile::text(again), saved) << "it does not move on a reload";
    }

    // The three positions are 2^60 itself, one tick more, and a number too large for 64 bits,
    // which must be clamped like the second instead of wrapping or failing the load.
    takefile::writeAll(
        project, kRoot + "<tracks><track name=\"a\">\n"
                         "<segment waveFile=\"zel1.wav\" position=\"1152921504606846976\"/>\n"
                         "<segment waveFile=\"zel2.wav\" position=\"1152921504606846977\"/>\n"
                         "<segment waveFile=\"zel3.wav\" position=\"99999999999999999999999\"/>\n"
                         "</track></tracks></zelProject>");
    Song clamped(project);
    EXPECT_EQ(clamped.loadResult().outcome, ProjectLoad::Outcome::Read);
    ASSERT_EQ(clamped.tracks().size(), 1u);
    const auto& segments = clamped.tracks()[0]->segments();
    ASSERT_EQ(segments.size(), 3u);
    for (const auto& segment : segments) {
        EXPECT_EQ(segment->position().count(), int64_t{1} << 60);
    }
    ASSERT_EQ(clamped.loadResult().warnings.size(), 2u);
    EXPECT_EQ(clamped.loadResult().warnings[0],
              "line 3: the position 1152921504606846977 is beyond the latest a song can hold; "
              "the segment is placed at 1152921504606846976 instead");
}

} // namespace
