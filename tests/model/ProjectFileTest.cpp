/*
 * Pins down how a song is saved to and loaded from its XML project file: the exact bytes, how odd
 * or broken input is read, and what a failed save leaves behind. Many tests build a Song on the
 * fixture's path, save it, and compare the text or load it into a second Song; others wrap
 * hand-written XML with project(), pass it through load() and look at the tracks and segments that
 * result. Tests share static state, the colour sequence of Track and the save hook of Song, so the
 * fixture resets the one before a test and clears the other after it. The save tests use that hook
 * to look at the disk, or end the process, between writing the temporary file and renaming it.
 */
#include "model/ProjectFile.h"
#include "core/ParseLong.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The exact output for a song without tracks, also used by the save tests as the recognisable old
// content. There is a blank line after the declaration and no line feed at the end, and an empty
// track list still gets a start and an end tag on separate lines.
const std::string kEmptySong = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "\n"
                               "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" "
                               "beatNoteType=\"4\">\n"
                               "    <tracks>\n"
                               "    </tracks>\n"
                               "</zelProject>";

// The default tempo and time signature. Tests that care about the root element pass their own
// start tag instead.
const std::string kRoot =
    R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4">)";

// A project file around the given elements.
std::string project(const std::string& body, const std::string& root = kRoot) {
    // The body goes in as it stands, without escaping, so a test can pass malformed XML or unknown
    // elements. A replacement root has to be a zelProject start tag, since the end tag is fixed.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + root + "<tracks>" + body +
           "</tracks></zelProject>";
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Compares raw bytes, so a name has to have the expected encoding on disk; reading it back
// correctly would not prove that.
bool contains(const std::string& haystack, const std::vector<uint8_t>& needle) {
    return haystack.find(std::string(needle.begin(), needle.end())) != std::string::npos;
}

// Gives each test a folder of its own and the helpers to fill it. The file helpers work on
// p.zelproj in that folder, with the audio folder p.Audio beside it.
class ProjectFileTest : public ::testing::Test {
protected:
    // The sequence is static and would otherwise carry on from the tracks made by the preceding
    // test.
    void SetUp() override { Track::resetColourSequence(); }
    // The hook is static too. Left in place, recordingHook would run again in the saves of later
    // tests.
    void TearDown() override { Song::setSaveHook(nullptr); }

    fs::path file() const { return dir / "p.zelproj"; }

    // Writes the text as the project file and loads a song from it.
    std::unique_ptr<Song> load(const std::string& text) {
        // Replaces whatever an earlier case of the same test left there. The Song constructor does
        // the reading and reports no error, so callers judge the result by the tracks and values
        // that arrived.
        takefile::writeAll(file(), text);
        return std::make_unique<Song>(file());
    }

    // A take of ten 16-bit frames in the song's audio folder.
    static fs::path take(Song& song) {
        // The check is an EXPECT because the ASSERT macros return without a value and so cannot be
        // used in a function that returns a path.
        const fs::path path = song.takes().makeTakePath();
        EXPECT_TRUE(takefile::write16(path, 44100, std::vector<int16_t>(10, 3)));
        return path;
    }

    // The position is in ticks, 96000 to the second. The track takes ownership of the segment, so
    // the returned pointer is borrowed. The path need not lead to an existing file.
    static Segment* addSegment(Track* track, const fs::path& path, int64_t position) {
        auto segment = std::make_unique<Segment>(TimeTicks(position));
        segment->setFile(path);
        return track->addSegment(std::move(segment));
    }

    TempDir dir;
};

TEST_F(ProjectFileTest, AnEmptySongIs151Bytes) {
    Song song(file());
    ASSERT_TRUE(song.save());
    const std::string text = takefile::readAll(file());
    // The 151 bytes are 40 for the declaration and the blank line, 71 for the root line, 13 and 14
    // for the two tracks lines, and 13 for the closing tag.
    EXPECT_EQ(text.size(), 151u);
    EXPECT_EQ(text, kEmptySong);
}

TEST_F(ProjectFileTest, OneTrackWithATakeFromTwoSecondsIs298Bytes) {
    Song song(file());
    Track* track = song.addTrack();
    // No such file is created: saving writes the name without needing the audio. The folder string
    // already ends in a separator, so the name can be appended directly.
    addSegment(track, song.audioFolder().native() + "zel1A2B.wav", 2 * 96000);
    ASSERT_TRUE(song.save());
    const std::string text = takefile::readAll(file());
    // The track adds 147 bytes to the 151 of an empty song: 66 for its start tag line, 64 for the
    // segment line and 17 for its end tag line, each with indentation and line feed.
    EXPECT_EQ(text.size(), 298u);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "\n"
                    "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" beatNoteType=\"4\">\n"
                    "    <tracks>\n"
                    "        <track name=\"Track 1\" volume=\"255\" pan=\"0\" muted=\"false\">\n"
                    "            <segment waveFile=\"zel1A2B.wav\" position=\"192000\"/>\n"
                    "        </track>\n"
                    "    </tracks>\n"
                    "</zelProject>");
    // A successful save clears the flag that addTrack and addSegment set.
    EXPECT_FALSE(song.isModified());
}

TEST_F(ProjectFileTest, ValuesAreWrittenAsTheyAre) {
    Song song(file());
    // The same 32 bits taken as unsigned are 2^32 - 1, so 4294967295 appears in the file. The
    // writer does not put values right; the reader is where unusable ones are replaced.
    song.setTempo(-1); // read as unsigned
    song.setBeatsPerMeasure(7);
    song.setBeatNoteType(16);
    Track* a = song.addTrack();
    a->setVolume(0);
    a->setPan(-20);
    a->toggleMuted();
    Track* b = song.addTrack();
    b->setPan(-128);
    addSegment(b, song.audioFolder().native() + "a.wav", 0);
    addSegment(b, song.audioFolder().native() + "b.wav", 2147483647);
    // Gives the text a save would write, without touching the disk.
    const std::string text = ProjectFile::text(song);
    EXPECT_NE(text.find(R"(<zelProject beatsPerMinute="4294967295" beatsPerMeasure="7" )"
                        R"(beatNoteType="16">)"),
              std::string::npos);
    // A track without segments is written as a start and an end tag, not as a self-closing
    // element.
    EXPECT_NE(text.find(R"(<track name="Track 1" volume="0" pan="-20" muted="true">)"
                        "\n"
                        "        </track>\n"),
              std::string::npos);
    EXPECT_NE(text.find(R"(<track name="Track 2" volume="255" pan="-128" muted="false">)"
                        "\n"
                        R"(            <segment waveFile="a.wav" position="0"/>)"
                        "\n"
                        R"(            <segment waveFile="b.wav" position="2147483647"/>)"),
              std::string::npos);
}

TEST_F(ProjectFileTest, NamesAreUtf8) {
    struct Case {
        const char* what;
        std::u16string name;
        std::vector<uint8_t> bytes;
    };
    // The cases sit on the borders between encoded lengths: U+07FF is the last to fit in two bytes
    // (DF BF) and U+0800 the first to need three (E0 A0 80). The guitar is a surrogate pair in
    // UTF-16 and must become one four-byte sequence, not two of three bytes. In the last case the
    // greater-than sign stays as it is, while the ampersand, less-than sign and quotes are
    // escaped.
    const Case cases[] = {
        {"Café", u"Café", {0x43, 0x61, 0x66, 0xC3, 0xA9}},
        {"euro sign", u"5 €", {0x35, 0x20, 0xE2, 0x82, 0xAC}},
        {"guitar beyond the BMP", u"\U0001F3B8", {0xF0, 0x9F, 0x8E, 0xB8}},
        {"last two-byte character", u"\u07FF", {0xDF, 0xBF}},
        {"first three-byte character", u"\u0800", {0xE0, 0xA0, 0x80}},
        {"escapes", u"R&B <live> \"x\"", bytesOf("R&amp;B &lt;live> &quot;x&quot;")},
    };
    for (const Case& c : cases) {
        {
            Song song(file());
            // Song(file()) loads what the preceding case saved, so its track has to go before the
            // new one is added. Removing the first until none is left avoids stepping through a
            // list that shrinks.
            while (!song.tracks().empty()) {
                song.removeTrack(song.tracks()[0].get());
            }
            song.addTrack()->setName(c.name);
            ASSERT_TRUE(song.save()) << c.what;
        }
        // The name is searched for together with the text on both sides of it, so extra bytes
        // before or after it would fail the match.
        std::vector<uint8_t> line = bytesOf("<track name=\"");
        line.insert(line.end(), c.bytes.begin(), c.bytes.end());
        const auto tail = bytesOf("\" volume=");
        line.insert(line.end(), tail.begin(), tail.end());
        EXPECT_TRUE(contains(takefile::readAll(file()), line)) << c.what;
        Song loaded(file());
        ASSERT_EQ(loaded.tracks().size(), 1u) << c.what;
        EXPECT_EQ(loaded.tracks()[0]->name(), c.name) << c.what;
    }
}

TEST_F(ProjectFileTest, NamesXmlCannotHoldStillLeaveAReadableFile) {
    struct Case {
        const char* what;
        std::u16string name;
        std::u16string loaded;
    };
    // A lone surrogate, most control characters and U+FFFF are not legal in XML, so each becomes
    // one U+FFFD. Tab, line feed and carriage return are legal, but an XML reader turns them into
    // spaces when they stand literally in an attribute, so their survival shows that they are
    // written as character references. The control character's literal is split in two because the
    // hexadecimal escape would otherwise take in the following b.
    const Case cases[] = {
        {"lone high surrogate, as a cut name leaves it", u"ab\xD83C", u"ab\uFFFD"},
        {"lone low surrogate", u"\xDF38x", u"\uFFFDx"},
        {"control character",
         u"a\x01"
         "b",
         u"a\uFFFDb"},
        {"U+FFFF", u"\uFFFF", u"\uFFFD"},
        {"tab, line feed and carriage return survive", u"a\tb\nc\rd", u"a\tb\nc\rd"},
    };
    for (const Case& c : cases) {
        {
            Song song(file());
            while (!song.tracks().empty()) {
                song.removeTrack(song.tracks()[0].get());
            }
            song.addTrack()->setName(c.name);
            // A second track with a plain name shows whether the reader got past the first. An
            // illegal character in the file would end the parse, and this track would be missing.
            song.addTrack()->setName(u"after");
            ASSERT_TRUE(song.save()) << c.what;
        }
        Song loaded(file());
        ASSERT_EQ(loaded.tracks().size(), 2u) << c.what << ": the rest of the file is read";
        EXPECT_EQ(loaded.tracks()[0]->name(), c.loaded) << c.what;
        EXPECT_EQ(loaded.tracks()[1]->name(), u"after") << c.what;
    }
}

TEST_F(ProjectFileTest, TheWrittenFileNameIsTheTakesNameInTheAudioFolder) {
    // Declared outside the block because the name is needed again after the song that made the
    // take is gone.
    fs::path takePath;
    {
        fs::create_directories(dir / "old");
        Song inFolder(dir / "old" / "demo.zelproj");
        takePath = take(inFolder);
        addSegment(inFolder.addTrack(), takePath, 96000);
        ASSERT_TRUE(inFolder.save());
        // A segment holds a full path, but the file gets just the last part of it. That is what
        // lets the pair of project and audio folder be moved.
        EXPECT_NE(takefile::readAll(dir / "old" / "demo.zelproj")
                      .find("waveFile=\"" + takePath.filename().native() + "\""),
                  std::string::npos);
    }
    // The project file and its audio folder move together.
    fs::rename(dir / "old", dir / "new");
    Song moved(dir / "new" / "demo.zelproj");
    ASSERT_EQ(moved.tracks().size(), 1u);
    const auto& segment = *moved.tracks()[0]->segments().at(0);
    // The folder is worked out anew from where the project file lies now, so nothing of the old
    // location is left in the path.
    EXPECT_EQ(segment.path().native(), (dir / "new" / "demo.Audio" / takePath.filename()).native());
    EXPECT_TRUE(segment.hasAudio());
    EXPECT_EQ(segment.length(), TimeTicks::fromFrames(10, 44100));
}

TEST_F(ProjectFileTest, AFileWrittenByThisSystemLoadsUnmodifiedAndResavesIdentically) {
    {
        Song song(file());
        // Tempo, measure and note type all differ from the defaults of 120, 4 and 4, so a value
        // that is not read would show.
        song.setTempo(93);
        song.setBeatsPerMeasure(3);
        song.setBeatNoteType(8);
        Track* a = song.addTrack();
        a->setName(u"Gitarre & Café \U0001F3B8");
        a->setVolume(200);
        a->setPan(-20);
        a->toggleMuted();
        addSegment(a, take(song), 0);
        addSegment(a, take(song), 123456789);
        song.addTrack();
        Track* c = song.addTrack();
        c->setPan(127);
        // This file does not exist. The segment must still be loaded and written again, or saving
        // a song while a take is missing would lose its place.
        addSegment(c, song.audioFolder().native() + "gone.wav", 5);
        ASSERT_TRUE(song.save());
    }
    const std::string original = takefile::readAll(file());
    Song loaded(file());
    // Filling the song from the file must not count as a change, although it adds tracks and
    // segments.
    EXPECT_FALSE(loaded.isModified());
    EXPECT_EQ(loaded.tempo(), 93);
    EXPECT_EQ(loaded.beatsPerMeasure(), 3);
    EXPECT_EQ(loaded.beatNoteType(), 8);
    ASSERT_EQ(loaded.tracks().size(), 3u);
    const Track& a = *loaded.tracks()[0];
    EXPECT_EQ(a.name(), u"Gitarre & Café \U0001F3B8");
    EXPECT_EQ(a.volume(), 200);
    EXPECT_EQ(a.pan(), -20);
    EXPECT_TRUE(a.isMuted());
    ASSERT_EQ(a.segments().size(), 2u);
    EXPECT_EQ(a.segments()[1]->position().count(), 123456789);
    EXPECT_TRUE(a.segments()[1]->hasAudio());
    EXPECT_EQ(loaded.tracks()[2]->pan(), 127);
    EXPECT_FALSE(loaded.tracks()[2]->segments().at(0)->hasAudio());
    ASSERT_TRUE(loaded.save());
    // Byte equality covers what the single checks above leave out, such as the untouched second
    // track and the order of the attributes.
    EXPECT_EQ(takefile::readAll(file()), original);
}

TEST_F(ProjectFileTest, NumbersAreReadAsTheHandheldsWcstolReadsThem) {
    struct Case {
        const char* what;
        const char* attributes;
        uint8_t volume;
        int8_t pan;
    };
    // Numbers are first clamped to 32 bits and then cut to their low 8 bits. So 200 as a pan is
    // 200 - 256 = -56, and 300 as a volume is 300 - 256 = 44. A value far too large becomes
    // 2147483647, whose low byte is FF: 255 as a volume, -1 as a pan. One far too small becomes
    // -2147483648, whose low byte is 0. A word reads as 0, while an absent attribute keeps the
    // default, 255 for volume and 0 for pan.
    const Case cases[] = {
        {"plain", R"(volume="17" pan="-20")", 17, -20},
        {"pan 200 keeps its low 8 bits", R"(pan="200")", 255, -56},
        {"volume 300", R"(volume="300")", 44, 0},
        {"volume -1", R"(volume="-1")", 255, 0},
        {"a word", R"(volume="loud" pan="left")", 0, 0},
        {"leading space and sign", R"(volume=" +12" pan="  -7")", 12, -7},
        {"digits up to the first other character", R"(volume="12abc" pan="3.9")", 12, 3},
        {"saturated above the 32-bit range", R"(volume="99999999999" pan="99999999999")", 255, -1},
        {"saturated below it", R"(volume="-99999999999")", 0, 0},
        {"absent", "", 255, 0},
    };
    for (const Case& c : cases) {
        auto song = load(project(std::string("<track name=\"t\" ") + c.attributes + "/>"));
        ASSERT_EQ(song->tracks().size(), 1u) << c.what;
        EXPECT_EQ(song->tracks()[0]->volume(), c.volume) << c.what;
        EXPECT_EQ(song->tracks()[0]->pan(), c.pan) << c.what;
        EXPECT_FALSE(song->isModified()) << c.what;
    }
}

TEST_F(ProjectFileTest, ParseLongTable) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Values beyond the range stop at its ends, and leading zeros do not count towards an
    // overflow. White space is skipped before the sign but not after it, so "- 5" has no digits
    // and gives 0. The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit in
    // an int literal.
    const Case cases[] = {
        {"0", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"3000000000", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"000000000000000000000042", 42},
        {"\t\n\v\f\r 5", 5},
        {"+", 0},
        {"-", 0},
        {"- 5", 0},
        {"", 0},
        {"x1", 0},
        {"12 34", 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLong(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST_F(ProjectFileTest, PositionsAndMutedFlags) {
    auto song = load(project(R"(<track name="a" muted="true">)"
                             R"(<segment waveFile="x.wav" position="3000000000"/>)"
                             R"(<segment waveFile="y.wav" position="96000x"/></track>)"
                             R"(<track name="b" muted="TRUE"/><track name="c" muted="1"/>)"
                             R"(<track name="d" muted=" true"/><track name="e" muted="false"/>)"));
    ASSERT_EQ(song->tracks().size(), 5u);
    const auto& segments = song->tracks()[0]->segments();
    ASSERT_EQ(segments.size(), 2u);
    // A parse like that of volume and pan would have stopped at 2147483647.
    EXPECT_EQ(segments[0]->position().count(), 3000000000) << "read as 64 bits";
    EXPECT_EQ(segments[1]->position().count(), 96000);
    EXPECT_TRUE(song->tracks()[0]->isMuted());
    // The flag is compared as a whole and with case: "TRUE", "1" and " true" with its leading
    // space all read as not muted, although numbers do allow leading space.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_FALSE(song->tracks()[i]->isMuted()) << "track " << i;
    }
}

// A soloed track is written with solo="true" after muted; a track that is not soloed has no
// solo attribute, so a song without solo is the file it always was. Only "true" reads as soloed.
TEST_F(ProjectFileTest, SoloIsWrittenAfterMutedOnlyWhenOn) {
    {
        Song song(file());
        Track* a = song.addTrack();
        song.addTrack();
        Track* c = song.addTrack();
        a->toggleSolo();
        // The third track has both flags on, which shows that they are stored independently and in
        // which order they are written.
        c->toggleMuted();
        c->toggleSolo();
        ASSERT_TRUE(song.save());
    }
    const std::string text = takefile::readAll(file());
    EXPECT_NE(text.find(R"(<track name="Track 1" volume="255" pan="0" muted="false" solo="true">)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(<track name="Track 2" volume="255" pan="0" muted="false">)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(<track name="Track 3" volume="255" pan="0" muted="true" solo="true">)"),
              std::string::npos)
        << text;
    Song loaded(file());
    ASSERT_EQ(loaded.tracks().size(), 3u);
    EXPECT_TRUE(loaded.tracks()[0]->isSoloed());
    EXPECT_FALSE(loaded.tracks()[1]->isSoloed());
    EXPECT_TRUE(loaded.tracks()[2]->isSoloed());
    EXPECT_TRUE(loaded.tracks()[2]->isMuted());
    EXPECT_TRUE(loaded.hasSoloedTrack());
    ASSERT_TRUE(loaded.save());
    EXPECT_EQ(takefile::readAll(file()), text) << "read and written again unchanged";

    loaded.tracks()[0]->toggleSolo();
    loaded.tracks()[2]->toggleSolo();
    EXPECT_FALSE(loaded.hasSoloedTrack());
    // The whole text can be searched because the default track names do not contain the word.
    // Switching solo off removes the attribute; it is not written as false.
    EXPECT_EQ(ProjectFile::text(loaded).find("solo"), std::string::npos);

    auto odd = load(project(R"(<track name="a" solo="TRUE"/><track name="b" solo="1"/>)"
                            R"(<track name="c" solo="false"/><track name="d" solo="true"/>)"));
    ASSERT_EQ(odd->tracks().size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(odd->tracks()[i]->isSoloed()) << "track " << i;
    }
    EXPECT_TRUE(odd->tracks()[3]->isSoloed());
}

TEST_F(ProjectFileTest, ReadsStartTagsOnlyByTheirLocalNames) {
    // The reader follows start tags and ignores nesting and end tags, so a segment belongs to the
    // latest track started, even after that track's end tag or inside an unknown element. Prefixes
    // and namespaces do not matter, but case does: k:track makes a track and Track does not.
    auto song = load(
        project(R"(<track name="one"></track>)"
                R"(<!-- a comment --><segment waveFile="after-end-tag.wav" position="1"/>)"
                R"(<other><segment waveFile="nested.wav" position="2"/></other>)"
                R"(<Track name="case matters"/>)"
                R"(<k:track xmlns:k="urn:elsewhere" name="prefixed"/>)"
                R"(<segment xmlns="urn:default" waveFile="in-a-namespace.wav" position="3"/>)"));
    ASSERT_EQ(song->tracks().size(), 2u);
    EXPECT_EQ(song->tracks()[0]->name(), u"one");
    const auto& first = song->tracks()[0]->segments();
    ASSERT_EQ(first.size(), 2u) << "segments after </track> go to the last track";
    EXPECT_EQ(first[0]->path().filename(), "after-end-tag.wav");
    EXPECT_EQ(first[1]->path().filename(), "nested.wav");
    EXPECT_EQ(song->tracks()[1]->name(), u"prefixed");
    ASSERT_EQ(song->tracks()[1]->segments().size(), 1u);
    EXPECT_EQ(song->tracks()[1]->segments()[0]->position().count(), 3);
}

TEST_F(ProjectFileTest, AMissingRequiredAttributeStopsTheReadThere) {
    struct Case {
        const char* what;
        std::string text;
        int32_t tempo, beatsPerMeasure, beatNoteType;
        size_t tracks;
        size_t segmentsOfLast;
    };
    // Root attributes are taken in the order tempo, measure, note type, and reading ends at the
    // first one missing. Without beatNoteType the 90 and 3 before it are kept; without
    // beatsPerMinute nothing is taken, though the other two are there. An incomplete track or
    // segment is not added, and nothing after it is read. In the segment case a.wav stays, and
    // c.wav is lost although it is complete.
    const Case cases[] = {
        {"root without beatNoteType",
         project(R"(<track name="never read"/>)",
                 R"(<zelProject beatsPerMinute="90" beatsPerMeasure="3">)"),
         90, 3, 4, 0, 0},
        {"root without beatsPerMinute",
         project("", R"(<zelProject beatsPerMeasure="3" beatNoteType="8">)"), 120, 4, 4, 0, 0},
        {"track without a name",
         project(R"(<track name="a"/><track volume="3"/><track name="never"/>)"), 120, 4, 4, 1, 0},
        {"segment without a position",
         project(R"(<track name="a"><segment waveFile="a.wav" position="1"/>)"
                 R"(<segment waveFile="b.wav"/><segment waveFile="c.wav" position="1"/>)"
                 "</track>"),
         120, 4, 4, 1, 1},
        {"segment without a file",
         project(R"(<track name="a"><segment position="1"/><segment waveFile="c.wav" )"
                 R"(position="1"/></track>)"),
         120, 4, 4, 1, 0},
        {"a prefixed attribute is not the attribute",
         project(R"(<track xmlns:k="urn:k" k:name="a"/><track name="b"/>)"), 120, 4, 4, 0, 0},
        {"not well-formed: what came before stays",
         project(R"(<track name="a"/><track name="b" <track name="c"/>)"), 120, 4, 4, 1, 0},
    };
    for (const Case& c : cases) {
        auto song = load(c.text);
        EXPECT_EQ(song->tempo(), c.tempo) << c.what;
        EXPECT_EQ(song->beatsPerMeasure(), c.beatsPerMeasure) << c.what;
        EXPECT_EQ(song->beatNoteType(), c.beatNoteType) << c.what;
        ASSERT_EQ(song->tracks().size(), c.tracks) << c.what;
        // back() must not be called on an empty vector, and several cases expect no tracks.
        if (c.tracks > 0) {
            EXPECT_EQ(song->tracks().back()->segments().size(), c.segmentsOfLast) << c.what;
        }
        // A song that was cut short still counts as unmodified.
        EXPECT_FALSE(song->isModified()) << c.what;
    }
}

TEST_F(ProjectFileTest, AMissingFileGivesAnEmptySong) {
    Song song(dir / "new.zelproj");
    EXPECT_TRUE(song.tracks().empty());
    EXPECT_EQ(song.tempo(), 120);
    EXPECT_FALSE(song.isModified());
    // Opening a song does not create its project file; that waits for a save.
    EXPECT_FALSE(fs::exists(dir / "new.zelproj"));

    // Neither does an empty file, nor a folder where the file should be.
    EXPECT_TRUE(load("")->tracks().empty());
    fs::create_directories(dir / "folder.zelproj");
    EXPECT_TRUE(Song(dir / "folder.zelproj").tracks().empty());
}

TEST_F(ProjectFileTest, ValuesTimeArithmeticCannotUseFallBackToTheDefaults) {
    struct Case {
        const char* what;
        const char* root;
        int32_t tempo, beatsPerMeasure, beatNoteType;
    };
    // With 96000 ticks to the second, a beat lasts 5760000 / tempo ticks, so a tempo of 5760000
    // gives one tick and 5760001 would give none. The measure is limited as if at tempo 1: 745
    // beats are 4291200000 ticks, which fits in 32 unsigned bits, and 746 are 4296960000, which
    // does not. That is why 746 is refused even at tempo 90. Each value falls back on its own,
    // leaving the others as read, and the note type is not checked.
    const Case cases[] = {
        {"tempo 0", R"(beatsPerMinute="0" beatsPerMeasure="3" beatNoteType="8")", 120, 3, 8},
        {"tempo negative", R"(beatsPerMinute="-60" beatsPerMeasure="3" beatNoteType="8")", 120, 3,
         8},
        {"tempo above a tick per beat",
         R"(beatsPerMinute="5760001" beatsPerMeasure="3" beatNoteType="8")", 120, 3, 8},
        {"tempo at most one tick per beat",
         R"(beatsPerMinute="5760000" beatsPerMeasure="3" beatNoteType="8")", 5760000, 3, 8},
        {"tempo a word", R"(beatsPerMinute="fast" beatsPerMeasure="3" beatNoteType="8")", 120, 3,
         8},
        {"tempo 1", R"(beatsPerMinute="1" beatsPerMeasure="3" beatNoteType="8")", 1, 3, 8},
        {"no beats", R"(beatsPerMinute="90" beatsPerMeasure="0" beatNoteType="8")", 90, 4, 8},
        {"negative beats", R"(beatsPerMinute="90" beatsPerMeasure="-3" beatNoteType="8")", 90, 4,
         8},
        {"a measure beyond 32 bits of ticks",
         R"(beatsPerMinute="90" beatsPerMeasure="746" beatNoteType="8")", 90, 4, 8},
        {"the longest measure", R"(beatsPerMinute="1" beatsPerMeasure="745" beatNoteType="8")", 1,
         745, 8},
        {"note type is kept as it is",
         R"(beatsPerMinute="90" beatsPerMeasure="3" beatNoteType="0")", 90, 3, 0},
    };
    for (const Case& c : cases) {
        auto song = load(project(R"(<track name="kept"><segment waveFile="a.wav" position="7"/>)"
                                 "</track>",
                                 std::string("<zelProject ") + c.root + ">"));
        EXPECT_EQ(song->tempo(), c.tempo) << c.what;
        EXPECT_EQ(song->beatsPerMeasure(), c.beatsPerMeasure) << c.what;
        EXPECT_EQ(song->beatNoteType(), c.beatNoteType) << c.what;
        ASSERT_EQ(song->tracks().size(), 1u) << c.what << ": the rest of the file is read";
        EXPECT_EQ(song->tracks()[0]->segments().size(), 1u) << c.what;
        // The checks above do not end the test when they fail, so this keeps a wrong zero or
        // negative value out of the unsigned arithmetic below.
        if (song->tempo() >= 1 && song->beatsPerMeasure() >= 1) {
            // What the info bar and the track view compute from them.
            const TimeTicks measure =
                TimeTicks::fromBeats(static_cast<uint32_t>(song->beatsPerMeasure()),
                                     static_cast<uint32_t>(song->tempo()));
            EXPECT_GT(measure.count(), 0) << c.what;
            char16_t text[24];
            // The text is not compared; the call just has to get through with the values that were
            // loaded.
            TimeTicks(1000).formatMeasureBeat(text, static_cast<uint32_t>(song->tempo()),
                                              static_cast<uint32_t>(song->beatsPerMeasure()));
        }
    }
}

TEST_F(ProjectFileTest, SegmentsTheSongCannotPlaceAreSkipped) {
    // Both kinds of slash separate folders, and only the part after the last one is used:
    // "..\..\etc/take.wav" becomes take.wav inside the audio folder. A segment is dropped if that
    // part is empty, "." or "..", if its position is negative, or if no track has started yet.
    // "..." is an ordinary name and stays. Unlike a missing attribute, a dropped segment does not
    // end the read, so the ones after it still arrive.
    auto song = load(project(R"(<segment waveFile="before-any-track.wav" position="1"/>)"
                             R"(<track name="a">)"
                             R"(<segment waveFile="negative.wav" position="-1"/>)"
                             R"(<segment waveFile="" position="2"/>)"
                             R"(<segment waveFile="." position="3"/>)"
                             R"(<segment waveFile=".." position="4"/>)"
                             R"(<segment waveFile="sub/.." position="5"/>)"
                             R"(<segment waveFile="sub\" position="6"/>)"
                             R"(<segment waveFile="..\..\etc/take.wav" position="7"/>)"
                             R"(<segment waveFile="C:\My Documents\x.Audio\zel0001.wav" )"
                             R"(position="8"/>)"
                             R"(<segment waveFile="..." position="9"/>)"
                             "</track>"));
    ASSERT_EQ(song->tracks().size(), 1u);
    const auto& segments = song->tracks()[0]->segments();
    ASSERT_EQ(segments.size(), 3u);
    const std::string folder = song->audioFolder().native();
    EXPECT_EQ(segments[0]->path().native(), folder + "take.wav");
    EXPECT_EQ(segments[0]->position().count(), 7);
    EXPECT_EQ(segments[1]->path().native(), folder + "zel0001.wav");
    EXPECT_EQ(segments[2]->path().native(), folder + "...");
}

TEST_F(ProjectFileTest, LongPathsHaveNoLimit) {
    // Each part stays below the 255 bytes that common file systems allow for one name; it is the
    // whole path that gets long, with 200, 100 and 204 characters in these three parts alone.
    const fs::path deep = dir / std::string(200, 'd') / std::string(100, 'e');
    fs::create_directories(deep);
    Song song(deep / "song.zelproj");
    const std::string name = std::string(200, 'n') + ".wav";
    ASSERT_TRUE(takefile::write16(song.audioFolder().native() + name, 44100, {1, 2, 3}));
    takefile::writeAll(song.path(), project(R"(<track name="a"><segment waveFile=")" + name +
                                            R"(" position="0"/></track>)"));
    Song loaded(deep / "song.zelproj");
    ASSERT_EQ(loaded.tracks().size(), 1u);
    ASSERT_EQ(loaded.tracks()[0]->segments().size(), 1u);
    const Segment& segment = *loaded.tracks()[0]->segments()[0];
    EXPECT_GT(segment.path().native().size(), 500u);
    EXPECT_TRUE(segment.hasAudio());
}

// The atomic save.

std::string seenTemporary;
// What recordingHook saw is kept in globals, since a free function has no other way to hand it to
// the test.
std::string projectDuringHook;
std::string temporaryDuringHook;
// Has to be set before a save with recordingHook installed, which reads the project file through
// it.
fs::path hookProject;

// Runs once the temporary file is complete and before the rename, the one moment when the old and
// the new content are both on disk.
void recordingHook(const fs::path& temporary) {
    seenTemporary = temporary.native();
    projectDuringHook = takefile::readAll(hookProject);
    temporaryDuringHook = takefile::readAll(temporary);
}

// _exit ends the process without running destructors or exit handlers, so no tidying up takes
// place, much as if it had been killed. The test expects this same exit code.
void crashingHook(const fs::path&) {
    ::_exit(7);
}

TEST_F(ProjectFileTest, SaveWritesATemporaryFileAndRenamesItOverTheOldOne) {
    Song song(file());
    ASSERT_TRUE(song.save());
    ::chmod(file().c_str(), 0640);
    // Makes the new text differ from the old, so the checks can tell which of the two a file
    // holds.
    song.addTrack();
    hookProject = file();
    Song::setSaveHook(recordingHook);
    ASSERT_TRUE(song.save());
    // A rename replaces the target in one step only within a single file system, which the same
    // folder ensures.
    EXPECT_EQ(fs::path(seenTemporary).parent_path(), dir.path()) << "in the same folder";
    EXPECT_NE(seenTemporary, file().native());
    EXPECT_EQ(projectDuringHook, kEmptySong) << "the old file is untouched until the rename";
    EXPECT_EQ(temporaryDuringHook, ProjectFile::text(song));
    EXPECT_EQ(takefile::readAll(file()), ProjectFile::text(song));
    // The temporary name must be gone after the save; the audio folder is expected beside the
    // project.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"p.Audio", "p.zelproj"}));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The rename puts a different file under the old name, so the mode has to be carried over to
    // it. The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the old file's permissions stay";
}

TEST_F(ProjectFileTest, AShortWriteLeavesTheOldFileAndTheSongModified) {
    Song song(file());
    ASSERT_TRUE(song.save());
    // An empty track takes at least 83 bytes, so twenty add more than 1600 and the write breaks
    // off partway at the limit of 1000.
    for (int i = 0; i < 20; ++i) {
        song.addTrack();
    }
    ASSERT_GT(ProjectFile::text(song).size(), 1000u);
    {
        // The limit lasts until the end of this block, so the second save below can succeed.
        FileSizeLimit limit(1000); // as a nearly full disk
        EXPECT_FALSE(song.save());
    }
    EXPECT_TRUE(song.isModified());
    EXPECT_EQ(takefile::readAll(file()), kEmptySong);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"p.Audio", "p.zelproj"}))
        << "no temporary file is left behind";
    // The same song object can be saved once there is room, so a failed attempt costs the user
    // nothing.
    EXPECT_TRUE(song.save());
    EXPECT_FALSE(song.isModified());
}

TEST_F(ProjectFileTest, SaveFailsWhereNoFileCanBeMade) {
    // The parent folder does not exist, and saving does not create it. The song can still be
    // constructed and edited there.
    Song song(dir / "missing" / "p.zelproj");
    song.addTrack();
    EXPECT_FALSE(song.save());
    EXPECT_TRUE(song.isModified());
}

TEST_F(ProjectFileTest, SaveOverAFolderFailsAndLeavesNoTemporaryFile) {
    // A file cannot be renamed over a folder, and the subfolder means that this one is not even
    // empty.
    fs::create_directories(dir / "folder.zelproj" / "inside");
    Song song(dir / "folder.zelproj");
    song.addTrack();
    EXPECT_FALSE(song.save());
    EXPECT_TRUE(song.isModified());
    // Whatever step the save fails at, the folder must hold no extra file afterwards.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"folder.Audio", "folder.zelproj"}));
}

TEST_F(ProjectFileTest, SaveFailsInAReadOnlyFolderAndKeepsTheOldFile) {
    Song song(file());
    ASSERT_TRUE(song.save());
    song.addTrack();
    // Comes after the first save and the edit, so there is an old file to keep and a change that
    // is still unsaved.
    ReadOnlyFolder readOnly(dir.path());
    // Without a folder that really refuses writes the failure cannot be provoked, so the test is
    // skipped and does not fail.
    if (!readOnly.ok()) {
        GTEST_SKIP() << "the song's folder cannot be made read-only: " << readOnly.error;
    }
    EXPECT_FALSE(song.save());
    readOnly.restore();
    EXPECT_TRUE(song.isModified());
    EXPECT_EQ(takefile::readAll(file()), kEmptySong);
}

TEST_F(ProjectFileTest, AProcessKilledDuringSaveLeavesTheOldFile) {
    // In this style the child process starts the test binary anew and runs this test again up to
    // the EXPECT_EXIT, so the steps before it have to be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        Song song(file());
        song.addTrack()->setName(u"old");
        ASSERT_TRUE(song.save());
    }
    const std::string old = takefile::readAll(file());
    // The block runs in the child, so the hook set there does not reach the parent. If save() came
    // back without calling the hook, the block would end normally and the expectation would fail.
    EXPECT_EXIT(
        {
            Song song(file());
            song.tracks()[0]->setName(u"new");
            Song::setSaveHook(crashingHook);
            song.save();
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(takefile::readAll(file()), old);
    Song loaded(file());
    ASSERT_EQ(loaded.tracks().size(), 1u);
    EXPECT_EQ(loaded.tracks()[0]->name(), u"old");
}

} // namespace
