/*
 * Builds songs in a temporary folder and checks what a Song keeps: its audio folder, its track
 * names and colours, its modified flag and the life of its take files. Several tests save a song
 * and open another on the same path to see what the file holds, or look into the audio folder to
 * see which takes are left. The colour sequence and the colour table are shared by the whole
 * process, so the fixture resets them before each of its tests. Edits, saves and destroying a song
 * leave the takes on disk; closing the history removes those that nothing names any more.
 */
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "platform/core/ColourTable.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::Colour;

class SongTest : public ::testing::Test {
protected:
    // The expected colours need a known start, whichever tests ran before in the same process.
    void SetUp() override {
        Track::resetColourSequence();
        platform::ColourTable::resetToDefaults();
    }
    void TearDown() override { platform::ColourTable::resetToDefaults(); }

    TempDir dir;
};

TEST(AudioFolder, IsThePathUpToItsLastDotThenAudio) {
    struct Case {
        const char* project;
        const char* folder;
    };
    // The path is kept through its last dot and "Audio/" is added; with no dot after the first
    // character, just that character is kept. So "/Songs.old/demo" is cut inside the folder's
    // name, and ".zelproj" keeps its dot as the first character. Ö is two bytes in UTF-8, and both
    // have to be kept.
    const Case cases[] = {
        {"/My Documents/demo.zelproj", "/My Documents/demo.Audio/"},
        {"/Songs.old/demo", "/Songs.Audio/"}, // the whole path is searched
        {"/demo", "/Audio/"},                 // no '.' at all: the first character
        {"/a/b.c.zelproj", "/a/b.c.Audio/"},
        {".zelproj", ".Audio/"}, // index 0 is not searched
        {"x", "xAudio/"},
        {"", "Audio/"},
        {"/Lieder/Öl", "/Audio/"},
        {"Öl", "ÖAudio/"}, // the first character, whole
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Song::audioFolderFor(c.project).native(), c.folder) << c.project;
    }
}

TEST_F(SongTest, ConstructionCreatesTheAudioFolderAndIsNotModified) {
    Song song(dir / "demo.zelproj");
    EXPECT_EQ(song.path(), dir / "demo.zelproj");
    EXPECT_EQ(song.audioFolder().native(), (dir / "demo.Audio/").native());
    EXPECT_TRUE(fs::is_directory(dir / "demo.Audio"));
    // Making the folder is not an edit, so the flag stays clear.
    EXPECT_FALSE(song.isModified());
    EXPECT_EQ(song.tempo(), 120);
    EXPECT_EQ(song.beatsPerMeasure(), 4);
    EXPECT_EQ(song.beatNoteType(), 4);
    EXPECT_TRUE(song.tracks().empty());
    EXPECT_FALSE(fs::exists(dir / "demo.zelproj")) << "nothing is saved unasked";

    // An existing folder and its takes are left as they are.
    takefile::writeAll(dir / "demo.Audio" / "old.wav", "keep");
    Song again(dir / "demo.zelproj");
    EXPECT_EQ(takefile::readAll(dir / "demo.Audio" / "old.wav"), "keep");
}

TEST_F(SongTest, AnUnusableFolderIsIgnored) {
    // The parent folder is missing, so the audio folder cannot be made. The constructor neither
    // throws nor creates the parent, and makeTakePath answers with an empty path.
    Song song(dir / "no-such-folder" / "demo.zelproj");
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    EXPECT_TRUE(song.tracks().empty());
    EXPECT_TRUE(song.takes().makeTakePath().empty());
}

// A new track is "Track n" with the smallest n from 1 on that no track of the song is named:
// a removed track's number comes back, a loaded song never repeats a name it has, and other
// names (and "Track 07", "Track x") take no number.
TEST_F(SongTest, ANewTrackTakesTheSmallestFreeNumber) {
    Song song(dir / "a.zelproj");
    EXPECT_EQ(song.addTrack()->name(), u"Track 1");
    Track* second = song.addTrack();
    EXPECT_EQ(second->name(), u"Track 2");
    EXPECT_EQ(song.addTrack()->name(), u"Track 3");
    song.removeTrack(second);
    ASSERT_EQ(song.tracks().size(), 2u);
    // Track 1 and Track 3 are left, so the next two tracks take 2 and then 4.
    EXPECT_EQ(song.addTrack()->name(), u"Track 2") << "the free number";
    EXPECT_EQ(song.addTrack()->name(), u"Track 4");
    // The undos take back Track 4 and Track 2, and the redo brings Track 2 back at the end, so the
    // song now reads 1, 3, 2.
    song.history().undo();
    song.history().undo();
    song.history().redo();
    EXPECT_EQ(song.tracks().back()->name(), u"Track 2") << "a redone track keeps its name";

    Song other(dir / "b.zelproj");
    EXPECT_EQ(other.addTrack()->name(), u"Track 1") << "every song counts from 1";

    // Loaded: "Track 1", "Track 3" and "Track 2" are taken.
    ASSERT_TRUE(song.save());
    Song loaded(dir / "a.zelproj");
    ASSERT_EQ(loaded.tracks().size(), 3u);
    EXPECT_EQ(loaded.addTrack()->name(), u"Track 4");
    loaded.tracks()[0]->setName(u"Bass");
    EXPECT_EQ(loaded.addTrack()->name(), u"Track 1");
    for (const char16_t* odd :
         {u"Track 07", u"Track x", u"Track ", u"track 5", u"Track 99999999999"}) {
        // Each name replaces the one before, so the last one is still there in the check below.
        // Its number is larger than 32 bits can hold and must not upset the search.
        loaded.tracks()[0]->setName(odd);
    }
    // Now the odd names, "Track 2", "Track 4" and "Track 1".
    loaded.tracks()[1]->setName(u"Track 07");
    // Renaming the second track, which was Track 3, is what frees the 3; 1, 2 and 4 are taken.
    EXPECT_EQ(loaded.freeTrackName(), u"Track 3");
}

TEST_F(SongTest, TrackDefaults) {
    Song song(dir / "a.zelproj");
    Track* track = song.addTrack();
    EXPECT_EQ(track->volume(), 255);
    EXPECT_EQ(track->pan(), 0);
    EXPECT_FALSE(track->isMuted());
    EXPECT_TRUE(track->segments().empty());
}

// A track's colour is its place's in the song: red, green, blue, red, ... from the first, in
// every song alike, the same after a save and a new opening, and moving up when a track before
// it goes.
TEST_F(SongTest, TrackColoursFollowTheirPlaceAndStayAcrossOpenings) {
    const Colour red{255, 128, 128}, green{128, 255, 128}, blue{128, 128, 255};
    Song first(dir / "a.zelproj");
    Song second(dir / "b.zelproj");
    EXPECT_EQ(first.addTrack()->brush(), red);
    EXPECT_EQ(second.addTrack()->brush(), red);
    Track* two = first.addTrack();
    EXPECT_EQ(two->brush(), green);
    EXPECT_EQ(first.addTrack()->brush(), blue);
    EXPECT_EQ(first.addTrack()->brush(), red);
    std::vector<Colour> before;
    for (const auto& t : first.tracks()) {
        before.push_back(t->brush());
    }
    ASSERT_TRUE(first.save());
    Song(dir / "b.zelproj").addTrack(); // other songs opened in between change nothing
    // Opened twice because a colour taken from a running count would shift: four tracks with three
    // colours leave such a count one place further on each time.
    for (int opening = 0; opening < 2; ++opening) {
        Song again(dir / "a.zelproj");
        ASSERT_EQ(again.tracks().size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(again.tracks()[i]->brush(), before[i])
                << "opening " << opening << ", track " << i;
        }
    }
    first.removeTrack(first.tracks()[0].get());
    // The same Track object moved from the second place to the first, so its colour has to follow
    // the place and not stay as first given.
    EXPECT_EQ(two->brush(), red) << "now the first";
}

TEST_F(SongTest, ThePaleColourIsTheAverageWithTheWindowColour) {
    Song song(dir / "a.zelproj");
    Track* red = song.addTrack();
    EXPECT_EQ(red->paleBrush(), (Colour{255, 191, 191})) << "with the default white window";
    platform::ColourTable::setColour(platform::SystemColour::Window, Colour{0, 10, 255});
    Track* green = song.addTrack();
    // Green is 128, 255, 128; averaged with 0, 10, 255 this is 64, 132.5 and 191.5, with the
    // halves dropped.
    EXPECT_EQ(green->paleBrush(), (Colour{64, 132, 191}));
    EXPECT_EQ(red->paleBrush(), (Colour{255, 191, 191})) << "taken when the track was made";
}

// A song saved with one track holding one take, loaded again: nothing unsaved.
class ModifiedFlag : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        loadFreshSong();
    }

    // One Song writes the file and a second one opens it, so the flag starts from what a load
    // leaves and not from the edits that built the song. The old song and its files go first, so
    // nothing carries over from an earlier case. An ASSERT that fails in here ends just this
    // method, which is why a caller that goes on has to ask HasFatalFailure.
    void loadFreshSong() {
        song.reset();
        fs::remove(dir / "demo.zelproj");
        fs::remove_all(dir / "demo.Audio");
        {
            Song original(dir / "demo.zelproj");
            Track* track = original.addTrack();
            const fs::path take = original.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(100, 5)));
            auto segment = std::make_unique<Segment>(TimeTicks(0));
            segment->setFile(take);
            track->addSegment(std::move(segment));
            ASSERT_TRUE(original.save());
        }
        song = std::make_unique<Song>(dir / "demo.zelproj");
        ASSERT_EQ(song->tracks().size(), 1u);
        ASSERT_EQ(song->tracks()[0]->segments().size(), 1u);
    }

    std::unique_ptr<Song> song;
};

TEST_F(ModifiedFlag, EveryEditOfWhatTheFileStoresSetsIt) {
    struct Case {
        const char* what;
        std::function<void(Song&)> edit;
    };
    // Setting the tempo to the 120 it already has counts as an edit too. Some rows remove the
    // track or its segment, which other rows need, so each row gets a song of its own.
    const Case cases[] = {
        {"setTempo", [](Song& s) { s.setTempo(90); }},
        {"setTempo, same value", [](Song& s) { s.setTempo(120); }},
        {"setBeatsPerMeasure", [](Song& s) { s.setBeatsPerMeasure(3); }},
        {"setBeatNoteType", [](Song& s) { s.setBeatNoteType(8); }},
        {"addTrack", [](Song& s) { s.addTrack(); }},
        {"removeTrack", [](Song& s) { s.removeTrack(s.tracks()[0].get()); }},
        {"setName", [](Song& s) { s.tracks()[0]->setName(u"Bass"); }},
        {"setVolume", [](Song& s) { s.tracks()[0]->setVolume(7); }},
        {"setPan", [](Song& s) { s.tracks()[0]->setPan(-3); }},
        {"toggleMuted", [](Song& s) { s.tracks()[0]->toggleMuted(); }},
        {"toggleSolo", [](Song& s) { s.tracks()[0]->toggleSolo(); }},
        {"addSegment",
         [](Song& s) { s.tracks()[0]->addSegment(std::make_unique<Segment>(TimeTicks(5))); }},
        {"removeSegment",
         [](Song& s) {
             Track& t = *s.tracks()[0];
             t.removeSegment(t.segments()[0].get());
         }},
        {"clearSegments", [](Song& s) { s.tracks()[0]->clearSegments(); }},
        {"markModified", [](Song& s) { s.markModified(); }},
    };
    for (const Case& c : cases) {
        loadFreshSong(); // a fresh copy of the song for every edit
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(song->isModified()) << "loaded: " << c.what;
        c.edit(*song);
        EXPECT_TRUE(song->isModified()) << c.what;
        EXPECT_TRUE(song->save()) << c.what;
        EXPECT_FALSE(song->isModified()) << "saved after " << c.what;
    }
}

TEST_F(ModifiedFlag, RenderingNamingATakeAndReadingLeaveItClear) {
    AudioBuffer out(64, 1, 44100, 2);
    out.silence();
    SongRenderer(*song).render(out, TimeTicks(0));
    // Naming a take puts an empty file into the audio folder, but no segment refers to it, so
    // there is nothing new to save.
    EXPECT_FALSE(song->takes().makeTakePath().empty());
    (void)song->tracks()[0]->segments()[0]->length();
    EXPECT_FALSE(song->isModified());
}

TEST_F(ModifiedFlag, AFailedSaveKeepsIt) {
    song->setTempo(100);
    // With the whole folder gone the save has nowhere to write, and the new tempo must still count
    // as unsaved.
    fs::remove_all(dir.path());
    EXPECT_FALSE(song->save());
    EXPECT_TRUE(song->isModified());
}

// No edit deletes a file: a removed track's takes stay until a save and the closing of the song
// leave nothing that names them.
TEST_F(SongTest, RemovingATrackDeletesItsTakesOnlyWhenNothingNamesThem) {
    Song song(dir / "demo.zelproj");
    Track* keep = song.addTrack();
    Track* gone = song.addTrack();
    std::vector<fs::path> takes;
    // keep gets the first take and gone the other two, so takes[0] has to outlast the closing
    // below while takes[1] and takes[2] go. 96000 ticks are one second, which puts the segments at
    // 1, 2 and 3 seconds.
    for (Track* track : {keep, gone, gone}) {
        takes.push_back(song.takes().makeTakePath());
        ASSERT_TRUE(takefile::write16(takes.back(), 22050, std::vector<int16_t>(10, 1)));
        auto segment = std::make_unique<Segment>(TimeTicks(96000 * takes.size()));
        segment->setFile(takes.back());
        ASSERT_TRUE(segment->hasAudio());
        track->addSegment(std::move(segment));
    }
    // A segment whose file is not a take it could read never deletes it.
    takefile::writeAll(dir / "demo.Audio" / "notes.txt", "not a take");
    auto unread = std::make_unique<Segment>(TimeTicks(0));
    unread->setFile(dir / "demo.Audio" / "notes.txt");
    EXPECT_FALSE(unread->hasAudio());
    EXPECT_EQ(unread->length().count(), 0);
    // It starts at 0 but is added third, and the reload below finds it third: segments keep the
    // order they were added in.
    gone->addSegment(std::move(unread));
    ASSERT_TRUE(song.save());

    song.removeTrack(gone);
    ASSERT_EQ(song.tracks().size(), 1u);
    EXPECT_EQ(song.tracks()[0].get(), keep);
    for (const fs::path& take : takes) {
        EXPECT_TRUE(fs::exists(take)) << "removing deletes nothing";
    }
    EXPECT_TRUE(song.isModified());

    // Not saved: the file still names the takes, which are all there.
    {
        Song reloaded(dir / "demo.zelproj");
        ASSERT_EQ(reloaded.tracks().size(), 2u);
        const auto& segments = reloaded.tracks()[1]->segments();
        ASSERT_EQ(segments.size(), 3u);
        EXPECT_TRUE(segments[0]->hasAudio());
        EXPECT_TRUE(segments[1]->hasAudio());
    }

    // Saved: the undo step still names them. Closed: nothing does.
    ASSERT_TRUE(song.save());
    // Called directly to show that a take named by an undo step survives it. closeHistory drops
    // the steps, and then the same takes go; notes.txt stays, though nothing names it by then.
    song.takes().deleteUnnamed({});
    EXPECT_TRUE(fs::exists(takes[1]));
    EXPECT_TRUE(fs::exists(takes[2]));
    song.closeHistory({});
    EXPECT_TRUE(fs::exists(takes[0]));
    EXPECT_FALSE(fs::exists(takes[1]));
    EXPECT_FALSE(fs::exists(takes[2]));
    EXPECT_TRUE(fs::exists(dir / "demo.Audio" / "notes.txt"));
}

TEST_F(SongTest, ClosingASongDeletesNothing) {
    fs::path take;
    {
        Song song(dir / "demo.zelproj");
        take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, 44100, {1, 2, 3}));
        auto segment = std::make_unique<Segment>(TimeTicks(0));
        segment->setFile(take);
        song.addTrack()->addSegment(std::move(segment));
    }
    // No project file names the take and the song is gone, yet it stays: destroying a Song does
    // not clear out takes as closeHistory does.
    EXPECT_TRUE(fs::exists(take));
    EXPECT_FALSE(fs::exists(dir / "demo.zelproj"));
}

TEST_F(SongTest, RemoveSegmentTakesOnlyItsOwn) {
    Song song(dir / "demo.zelproj");
    Track* a = song.addTrack();
    Track* b = song.addTrack();
    Segment* first = a->addSegment(std::make_unique<Segment>(TimeTicks(1)));
    Segment* second = a->addSegment(std::make_unique<Segment>(TimeTicks(2)));
    Segment* third = a->addSegment(std::make_unique<Segment>(TimeTicks(3)));
    // The segment is not on b, so the call changes nothing, neither on b nor on a.
    b->removeSegment(second); // not b's
    ASSERT_EQ(a->segments().size(), 3u);
    a->removeSegment(second);
    ASSERT_EQ(a->segments().size(), 2u);
    EXPECT_EQ(a->segments()[0].get(), first);
    EXPECT_EQ(a->segments()[1].get(), third);
}

TEST_F(SongTest, AttachingAnotherFileClosesTheOldOneAndKeepsAKnownLength) {
    Song song(dir / "demo.zelproj");
    const fs::path first = song.takes().makeTakePath();
    const fs::path second = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(first, 44100, std::vector<int16_t>(441, 1)));
    ASSERT_TRUE(takefile::write16(second, 44100, std::vector<int16_t>(882, 1)));
    Segment segment(TimeTicks(0));
    EXPECT_EQ(segment.length().count(), 0);
    EXPECT_TRUE(segment.path().empty());
    segment.setFile(first);
    // 441 frames at 44100 Hz are 10 ms, or 960 ticks at 96000 a second; the second file's 882
    // frames would give 1920.
    EXPECT_EQ(segment.length().count(), 960);
    segment.setFile(second);
    EXPECT_EQ(segment.path(), second);
    EXPECT_TRUE(segment.hasAudio());
    EXPECT_EQ(segment.length().count(), 960) << "a length once known stays";
    EXPECT_TRUE(fs::exists(first)) << "the old file is closed, not deleted";
    segment.setFile(dir / "missing.wav");
    EXPECT_FALSE(segment.hasAudio());
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(SongTest, TakePathsAreFreshFilesInTheAudioFolder) {
    Song song(dir / "demo.zelproj");
    // The folder's path becomes part of a pattern, so each character with a meaning there, such as
    // a dot, gets a backslash in front; $& stands for the character found.
    const std::regex form(std::regex_replace(song.audioFolder().native(),
                                             std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          "zel[0-9A-F]{4}\\.wav");
    std::set<std::string> names;
    for (int i = 0; i < 300; ++i) {
        const fs::path take = song.takes().makeTakePath();
        ASSERT_TRUE(std::regex_match(take.native(), form)) << take;
        EXPECT_EQ(take.filename().native().size(), 11u);
        ASSERT_TRUE(fs::exists(take)) << "the name is reserved by its empty file";
        EXPECT_EQ(fs::file_size(take), 0u);
        EXPECT_TRUE(names.insert(take.native()).second) << "a name came twice: " << take;
        // Each take gets content at once, as a recording would: none is ever overwritten.
        takefile::writeAll(take, take.filename().native());
    }
    // Each file holds its own name, so a later call that emptied or reused one would show up here
    // as wrong content.
    for (const std::string& name : names) {
        EXPECT_EQ(takefile::readAll(name), fs::path(name).filename().native());
    }
    // The writer takes the reserved file over.
    const fs::path take = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(take, 44100, {1, 2}));
    // A WAVE header of 44 bytes and two samples of 2 bytes each.
    EXPECT_EQ(fs::file_size(take), 48u);
}

TEST_F(SongTest, NoTakePathWithoutAnAudioFolder) {
    Song song(dir / "demo.zelproj");
    // The constructor made the folder, so it has to be removed first. makeTakePath then gives an
    // empty path, and does the same when a plain file has the folder's name.
    fs::remove_all(song.audioFolder());
    EXPECT_TRUE(song.takes().makeTakePath().empty()) << "missing folder";
    takefile::writeAll(dir / "demo.Audio", "a file where the folder should be");
    EXPECT_TRUE(song.takes().makeTakePath().empty());
}

TEST_F(SongTest, NoTakePathInAReadOnlyAudioFolder) {
    Song song(dir / "demo.zelproj");
    ReadOnlyFolder readOnly(song.audioFolder());
    // Permission bits do not stop every user, root for one; where the folder stays writable a take
    // could be made and the check below would not hold.
    if (!readOnly.ok()) {
        GTEST_SKIP() << "the audio folder cannot be made read-only: " << readOnly.error;
    }
    EXPECT_TRUE(song.takes().makeTakePath().empty());
    // The folder gets its rights back before it is looked into; the refused call must have left no
    // empty take file behind.
    readOnly.restore();
    EXPECT_TRUE(fs::is_empty(song.audioFolder()));
}

} // namespace
