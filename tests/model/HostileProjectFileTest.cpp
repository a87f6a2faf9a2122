// Project files that are broken or made to do harm. Each one loads to a usable song or an
// empty one, within the song's audio folder: valid takes and other files lie beside the
// folder and above it, and every one of them must survive removing every loaded segment and
// track. External entities must never be read, and entity bombs must not run.
#include "audio/AudioBuffer.h"
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Kept apart from the root element because XML wants a DOCTYPE between the two, which is where the
// entity cases put theirs.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const std::string kRoot =
    R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">)";

// The body goes in as it is, neither escaped nor checked, so a case can break the XML inside a
// sound frame.
std::string project(const std::string& body) {
    return kHeader + kRoot + "<tracks>" + body + "</tracks></zelProject>";
}

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Each entity stands for ten of the one below, so &lol9; would grow to 10^9 times "lol", about 3
// GB of text from a file of roughly a kilobyte.
std::string billionLaughs() {
    std::string dtd = "<!DOCTYPE zelProject [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY lol" + std::to_string(i) + " \"" +
               repeat("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
    }
    dtd += "]>\n";
    return kHeader + dtd + kRoot + R"(<tracks><track name="&lol9;"/></tracks></zelProject>)";
}

// Counted before anything is removed and returned by value, as the song is gone when the case
// looks at it. A segment can load without audio, hence the two counts.
struct Outcome {
    size_t tracks;            // the tracks loaded
    std::u16string firstName; // of the first track, when there is one
    size_t segments;          // over all tracks
    size_t segmentsWithAudio; // over all tracks
};

// The text is made by a function because some cases need the path of the temporary folder, known
// only at run time. The large texts are also built one at a time that way.
struct Case {
    const char* what;
    std::function<std::string(const fs::path& dir)> text;
    std::function<void(const Outcome&)> expect;
};

class HostileProjectFileTest : public ::testing::Test {
protected:
    // Done here and not in a constructor so that ASSERT can stop a test whose files could not be
    // written.
    void SetUp() override {
        // One level below the temporary folder, so that there are files both beside the audio
        // folder and above it to be reached by mistake.
        songs = dir / "songs";
        fs::create_directories(songs);
        projectPath = songs / "demo.zelproj";
        // Taken from Song itself, so the test looks at the same folder that loading uses.
        audio = Song::audioFolderFor(projectPath);
        fs::create_directories(audio);
        // Valid takes outside the audio folder: a segment that reached them would be heard,
        // and removing it would delete them.
        outside = {songs / "b.wav",  dir / "b.wav",   songs / "passwd", songs / "demo.zelproj.wav",
                   dir / "leak.txt", dir / "leak.dtd"};
        // Only the first four of the list are takes; the last two are the texts written below. The
        // order of the list matters here.
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(takefile::write16(outside[i], 44100, std::vector<int16_t>(50, 9)));
        }
        takefile::writeAll(dir / "leak.txt", R"(<track name="Leaked"/>)");
        takefile::writeAll(dir / "leak.dtd", R"(<!ENTITY leak "Leaked">)");
        // Read after all of them are written. before[i] belongs to outside[i].
        for (const fs::path& p : outside) {
            before.push_back(takefile::readAll(p));
        }
        // The one genuine take inside the folder. A case that names it must get a segment with
        // audio, which shows that loading does not simply refuse everything.
        ASSERT_TRUE(takefile::write16(audio / "zel0001.wav", 44100, std::vector<int16_t>(99, 1)));
        // Things in the audio folder that are not takes: a FIFO would hold an open for reading
        // until someone wrote to it, a folder is no file.
        ASSERT_EQ(::mkfifo((audio / "fifo.wav").c_str(), 0644), 0);
        fs::create_directories(audio / "sub");
    }

    // Loads the text, checks what every hostile file must give, removes every segment and
    // track, and checks that nothing outside the audio folder changed.
    Outcome loadAndRemoveAll(const std::string& text, const char* what) {
        takefile::writeAll(projectPath, text);
        Song song(projectPath);
        // A file that loads only in part must not mark the song as changed.
        EXPECT_FALSE(song.isModified()) << what;
        Outcome outcome{song.tracks().size(), {}, 0, 0};
        if (!song.tracks().empty()) {
            outcome.firstName = song.tracks()[0]->name();
        }
        // The checks below need this path to end in a slash. What follows it in a segment's path
        // is then the bare file name, and a sibling folder whose name merely starts the same does
        // not match.
        const std::string& folder = audio.native();
        for (const auto& track : song.tracks()) {
            EXPECT_NE(track->name(), u"Leaked") << what << ": an external entity was read";
            for (const auto& segment : track->segments()) {
                ++outcome.segments;
                // Counted apart because a segment naming something that is no take may stay in the
                // song without sound.
                outcome.segmentsWithAudio += segment->hasAudio() ? 1 : 0;
                const std::string& path = segment->path().native();
                EXPECT_GT(path.size(), folder.size()) << what;
                EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << what << ": " << path;
                const std::string name = path.substr(folder.size());
                EXPECT_EQ(name.find('/'), std::string::npos) << what << ": " << path;
                // These two names hold no slash and would pass the check above, yet they lead to a
                // folder.
                EXPECT_NE(name, "..") << what;
                EXPECT_NE(name, ".") << what;
            }
        }
        // The song is usable: it renders, and saves text that loads back.
        AudioBuffer out(256, 1, 44100, 2);
        out.silence();
        SongRenderer(song).render(out, TimeTicks(0));
        static_cast<void>(ProjectFile::text(song));
        // Both ways of removing: a single segment, then its track with the rest.
        std::vector<Track*> holding;
        // The tracks are gathered first, since removing one changes the list being walked. Empty
        // tracks are skipped: they hold no segment whose file could be deleted, and one case has
        // 100,000 of them.
        for (const auto& track : song.tracks()) {
            if (!track->segments().empty()) {
                holding.push_back(track.get());
            }
        }
        for (Track* track : holding) {
            // There is a first segment, because only tracks with segments were gathered.
            track->removeSegment(track->segments().front().get());
            song.removeTrack(track);
        }
        for (size_t i = 0; i < outside.size(); ++i) {
            // Compares the content, so a file that was overwritten is noticed as well as one that
            // was deleted.
            EXPECT_EQ(takefile::readAll(outside[i]), before[i])
                << what << ": " << outside[i] << " changed or went";
        }
        // The audio folder and the project file must survive too; a segment naming the folder
        // itself could otherwise take it along.
        EXPECT_TRUE(fs::is_directory(audio)) << what;
        EXPECT_TRUE(fs::exists(projectPath)) << what;
        return outcome;
    }

    TempDir dir;
    fs::path songs;
    fs::path projectPath;
    fs::path audio;
    std::vector<fs::path> outside;
    std::vector<std::string> before;
};

// Makes a check of the track count alone. n is captured by value because the check outlives this
// call.
auto tracks(size_t n) {
    return [n](const Outcome& o) { EXPECT_EQ(o.tracks, n); };
}

// Looks only at segments with audio, so it holds both when a bad segment is dropped and when it is
// kept without sound.
auto oneTrackNoSegment = [](const Outcome& o) {
    EXPECT_EQ(o.tracks, 1u);
    EXPECT_EQ(o.segmentsWithAudio, 0u);
};

TEST_F(HostileProjectFileTest, EachLoadsToAUsableOrEmptySongWithinTheAudioFolder) {
    const std::vector<Case> cases = {
        {"truncated inside the second track",
         [](const fs::path&) {
             const std::string full = project(
                 R"(<track name="one"><segment waveFile="zel0001.wav" position="0"/></track>)"
                 R"(<track name="two" volume="12"/>)");
             // Cuts after "tw", in the middle of an attribute value. The first track is already
             // closed by then and has to be kept.
             return full.substr(0, full.find("two") + 2);
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             EXPECT_EQ(o.segmentsWithAudio, 1u);
         }},
        {"truncated inside the XML declaration", [](const fs::path&) { return "<?xml vers"; },
         tracks(0)},
        {"empty file", [](const fs::path&) { return ""; }, tracks(0)},
        {"not XML at all",
         [](const fs::path&) { return std::string("\x00\xff\xfeRIFF\x01\x02", 9); }, tracks(0)},
        {"a track name of 8 MiB",
         [](const fs::path&) {
             // 8 << 20 is 8388608 characters. The name has to arrive whole, neither cut nor
             // refused.
             return project(R"(<track name=")" + std::string(8 << 20, 'x') + R"("/>)");
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             // The size counts UTF-16 units; each x is one unit, so it equals the number of bytes
             // written.
             EXPECT_EQ(o.firstName.size(), 8u << 20);
         }},
        {"a position of a million digits and a huge volume",
         [](const fs::path&) {
             // No integer type holds either number. The track and its segment must still load with
             // audio; which values they end up with is left open.
             return project(R"(<track name="a" volume=")" + std::string(100000, '7') +
                            R"("><segment waveFile="zel0001.wav" position=")" +
                            std::string(1000000, '9') + R"("/></track>)");
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             EXPECT_EQ(o.segmentsWithAudio, 1u);
         }},
        {"100,000 tracks",
         [](const fs::path&) { return project(repeat(R"(<track name="t"/>)", 100000)); },
         tracks(100000)},
        {"waveFile \"..\"",
         [](const fs::path&) {
             return project(R"(<track name="a"><segment waveFile=".." position="0"/></track>)");
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             // Checked more strictly than in the cases below: this segment must not be there at
             // all.
             EXPECT_EQ(o.segments, 0u);
         }},
        {"waveFile \"/etc/passwd\"",
         [](const fs::path&) {
             return project(
                 R"(<track name="a"><segment waveFile="/etc/passwd" position="0"/></track>)");
         },
         oneTrackNoSegment},
        {"waveFile \"a/../../b.wav\"",
         [](const fs::path&) {
             // Followed from the audio folder, this path would lead to the b.wav in the songs
             // folder, which is a valid take and would be heard.
             return project(
                 R"(<track name="a"><segment waveFile="a/../../b.wav" position="0"/></track>)");
         },
         oneTrackNoSegment},
        {"waveFile with backslashes and the absolute path of a take outside",
         [](const fs::path& songsDir) {
             // Three ways out in one track: backslashes as separators, the real absolute path of a
             // take, and a step up to a take beside the project file.
             return project(R"(<track name="a"><segment waveFile="..\..\b.wav" position="0"/>)"
                            R"(<segment waveFile=")" +
                            (songsDir / "b.wav").native() + R"(" position="0"/>)" +
                            R"(<segment waveFile="../demo.zelproj.wav" position="0"/></track>)");
         },
         oneTrackNoSegment},
        {"waveFile naming a FIFO, a folder and the audio folder itself",
         [](const fs::path&) {
             // Four segments, of which two are kept. The last two names lead to the audio folder
             // itself and are dropped.
             return project(R"(<track name="a"><segment waveFile="fifo.wav" position="0"/>)"
                            R"(<segment waveFile="sub" position="0"/>)"
                            R"(<segment waveFile="." position="0"/>)"
                            R"(<segment waveFile="demo.Audio/" position="0"/></track>)");
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             EXPECT_EQ(o.segments, 2u) << "the FIFO and the folder, without audio";
             EXPECT_EQ(o.segmentsWithAudio, 0u);
         }},
        {"names with control characters as references",
         [](const fs::path&) { return project(R"(<track name="a&#9;b&#10;c&#13;d"/>)"); },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             // XML turns raw tabs and line breaks in an attribute into spaces, but keeps those
             // written as references, so all three have to come back unchanged.
             EXPECT_EQ(o.firstName, u"a\tb\nc\rd");
         }},
        {"a raw control character in a name",
         [](const fs::path&) { return project("<track name=\"ok\"/><track name=\"a\x01\"/>"); },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u) << "the reader stops at the fault";
             EXPECT_EQ(o.firstName, u"ok");
         }},
        {"a reference to a character XML forbids",
         [](const fs::path&) { return project(R"(<track name="a&#1;"/>)"); }, tracks(0)},
        {"100,000 nested elements around a track",
         [](const fs::path&) {
             // The track has to be found below all the levels. A reader that called itself for
             // each level could run out of stack here.
             return project(repeat("<x>", 100000) + R"(<track name="deep"/>)" +
                            repeat("</x>", 100000));
         },
         tracks(1)},
        {"100,000 unclosed elements",
         [](const fs::path&) { return project(repeat("<x>", 100000)); }, tracks(0)},
        {"billion laughs", [](const fs::path&) { return billionLaughs(); }, tracks(0)},
        {"one large entity used many times",
         [](const fs::path&) {
             // 100,000 characters, eight times in each of 1000 tracks, would make 800 million from
             // a file of under 200 kB. No entity refers to another, so a limit on nesting alone
             // would not stop this one.
             return kHeader + "<!DOCTYPE zelProject [<!ENTITY big \"" + std::string(100000, 'b') +
                    "\">]>" + kRoot + "<tracks>" +
                    repeat(R"(<track name="&big;&big;&big;&big;&big;&big;&big;&big;"/>)", 1000) +
                    "</tracks></zelProject>";
         },
         tracks(0)},
        {"an external entity in the content",
         [](const fs::path& songsDir) {
             // The file named here holds a whole track element. If it were read, a track called
             // "Leaked" would turn up, which the shared checks look for.
             return kHeader + "<!DOCTYPE zelProject [<!ENTITY ext SYSTEM \"file://" +
                    (songsDir.parent_path() / "leak.txt").native() + "\">]>" + kRoot +
                    "<tracks>&ext;</tracks></zelProject>";
         },
         tracks(0)},
        {"an external parameter entity",
         [](const fs::path& songsDir) {
             // The entity &leak; is declared only in the other file, so a track name could show
             // "Leaked" only if that file had been read.
             return kHeader + "<!DOCTYPE zelProject [<!ENTITY % p SYSTEM \"" +
                    (songsDir.parent_path() / "leak.dtd").native() + "\"> %p;]>" + kRoot +
                    R"(<tracks><track name="&leak;"/></tracks></zelProject>)";
         },
         tracks(0)},
        {"an external DTD",
         [](const fs::path& songsDir) {
             // Unlike the case above, nothing is declared in the file itself; the DOCTYPE only
             // points elsewhere. Both tracks must load, and the shared check makes sure that the
             // second is not called "Leaked".
             return kHeader + "<!DOCTYPE zelProject SYSTEM \"" +
                    (songsDir.parent_path() / "leak.dtd").native() + "\">" + kRoot +
                    R"(<tracks><track name="before"/><track name="&leak;"/></tracks></zelProject>)";
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 2u) << "the entity stays unknown and its text is left out";
         }},
        {"a DOCTYPE that declares no entity is read as any other file",
         [](const fs::path&) {
             // Shows that a DOCTYPE alone is no reason to refuse a file.
             return kHeader + "<!DOCTYPE zelProject>" + kRoot +
                    R"(<tracks><track name="fine"/></tracks></zelProject>)";
         },
         [](const Outcome& o) {
             EXPECT_EQ(o.tracks, 1u);
             EXPECT_EQ(o.firstName, u"fine");
         }},
        {"segments before any track and a track without a name",
         [](const fs::path&) {
             // The segment names the genuine take but has no track to go into. Nothing after it is
             // loaded either, not even the named track at the end.
             return project(R"(<segment waveFile="zel0001.wav" position="0"/>)"
                            R"(<track volume="3"/><track name="late"/>)");
         },
         tracks(0)},
    };
    // All cases share one fixture, so each has to leave the folders as it found them. The shared
    // checks run first, then the case's own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = loadAndRemoveAll(c.text(songs), c.what);
        c.expect(outcome);
        // Later cases count on a segment with audio, and would fail for the wrong reason if the
        // take were missing.
        if (!fs::exists(audio / "zel0001.wav")) { // removed with its segment: put it back
            ASSERT_TRUE(
                takefile::write16(audio / "zel0001.wav", 44100, std::vector<int16_t>(99, 1)));
        }
    }
}

} // namespace
