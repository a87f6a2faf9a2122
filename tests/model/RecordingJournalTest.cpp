/*
 * Checks the journal that lies beside a project file and names takes with the track and position
 * they belong to. The tests add entries, or write the journal's text directly, and read them back;
 * for a recovery they first save a song and put take files into its audio folder, then load the
 * song afresh and let the journal place the takes on its tracks. Recovering leaves the journal as
 * it is, and clearing is a separate step.
 */
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entry = RecordingJournal::Entry;

// Nothing is checked here, so tests can also build entries that the journal has to refuse.
Entry entry(const std::string& take, int32_t index, const std::u16string& name, int64_t at) {
    Entry e;
    e.takeName = take;
    e.trackIndex = index;
    e.trackName = name;
    e.position = TimeTicks(at);
    return e;
}

class RecordingJournalTest : public ::testing::Test {
protected:
    fs::path project() const { return dir / "song.zelproj"; }

    // A take of `frames` 16-bit frames in the song's audio folder.
    fs::path take(const std::string& name, size_t frames = 100) {
        const fs::path path = Song::audioFolderFor(project()) / name;
        fs::create_directories(path.parent_path());
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(takefile::write16(path, 44100, std::vector<int16_t>(frames, 5)));
        return path;
    }

    // A saved song with tracks of these names.
    void saveSong(const std::vector<std::u16string>& names) {
        Song song(project());
        for (const auto& name : names) {
            song.addTrack()->setName(name);
        }
        // A failure here ends only this helper; the calling test would run on.
        ASSERT_TRUE(song.save());
    }

    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            names.push_back(e.path().filename().native());
        }
        // A directory iterator gives its entries in no particular order, so they are sorted before
        // being compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

TEST_F(RecordingJournalTest, EntriesComeBackAsWrittenAndATakeIsNamedOnce) {
    RecordingJournal journal(project());
    EXPECT_EQ(journal.path(), dir / "song.zelproj.recording");
    EXPECT_TRUE(journal.read().empty()) << "no journal, no entries";
    // The tab and the newline would split a journal line if written as they are, and the literal
    // %20 must not come back as a space. The rest covers a character beyond ASCII, a surrogate
    // pair and a control character.
    const std::u16string odd = u"a\tb\nc%20 d\u00e9\U0001F3B8\u0001";
    ASSERT_TRUE(journal.add(entry("zel0001.wav", 0, u"Track 1", 192000)));
    ASSERT_TRUE(journal.add(entry("zelABCD.wav", 7, odd, 0)));
    ASSERT_TRUE(journal.add(entry("zel0001.wav", 2, u"Bass", 5))); // the same take again
    const std::vector<Entry> read = journal.read();
    // Three adds leave two entries: the second one for zel0001.wav replaces the first and goes to
    // the end, so zelABCD.wav now comes first.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].takeName, "zelABCD.wav");
    EXPECT_EQ(read[0].trackIndex, 7);
    EXPECT_EQ(read[0].trackName, odd);
    EXPECT_EQ(read[0].position.count(), 0);
    EXPECT_EQ(read[1].takeName, "zel0001.wav");
    EXPECT_EQ(read[1].trackIndex, 2);
    EXPECT_EQ(read[1].trackName, u"Bass");
    EXPECT_EQ(read[1].position.count(), 5);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"song.zelproj.recording"}))
        << "no temporary file is left";

    journal.clearExcept("zelABCD.wav");
    ASSERT_EQ(journal.read().size(), 1u);
    EXPECT_EQ(journal.read()[0].takeName, "zelABCD.wav");
    journal.clearExcept("");
    // Once no entry is left, the journal file itself is removed.
    EXPECT_FALSE(fs::exists(journal.path()));
}

TEST_F(RecordingJournalTest, OnlyPlainTakeNamesAndSaneNumbersAreWritten) {
    RecordingJournal journal(project());
    // Together with the accepted names below, these mark out the rule: zel, one to eight hex
    // digits in either case, then .wav in lower case. zelabcdef12.wav has eight digits and passes,
    // zel123456789.wav has nine and does not.
    for (const char* name :
         {"", "zel.wav", "zel123456789.wav", "zel0001.WAV", "zelG001.wav", "../zel0001.wav",
          "zel0001.wav/..", "/etc/passwd", "..", "x.wav", "zel 001.wav"}) {
        EXPECT_FALSE(RecordingJournal::isTakeName(name)) << name;
        EXPECT_FALSE(journal.add(entry(name, 0, u"t", 0))) << name;
    }
    for (const char* name : {"zel1.wav", "zel0001.wav", "zelabcdef12.wav", "zelFFFF.wav"}) {
        EXPECT_TRUE(RecordingJournal::isTakeName(name)) << name;
    }
    EXPECT_FALSE(journal.add(entry("zel0001.wav", -1, u"t", 0)));
    EXPECT_FALSE(journal.add(entry("zel0001.wav", 0, u"t", -1)));
    // A refused entry does not even create the journal file.
    EXPECT_FALSE(fs::exists(journal.path()));
}

TEST_F(RecordingJournalTest, TakesGoBackOntoTheirTracksOrNewOnes) {
    saveSong({u"Drums", u"Bass", u"Voice"});
    take("zel0001.wav", 300);
    take("zel0002.wav");
    take("zel0003.wav");
    take("zel0004.wav");
    take("zel0005.wav");
    RecordingJournal journal(project());
    journal.add(entry("zel0001.wav", 1, u"Bass", 96000)); // place and name match
    journal.add(entry("zel0002.wav", 0, u"Voice", 10));   // moved: found by its name
    journal.add(entry("zel0003.wav", 5, u"Guitar", 20));  // gone: a new track
    journal.add(entry("zel0004.wav", 9, u"Guitar", 30));  // the same new track
    journal.add(entry("zel0009.wav", 0, u"Drums", 0));    // its file is gone
    journal.add(entry("zel0005.wav", 1, u"Renamed", 40)); // gone as well
    Song song(project());
    const std::vector<Entry> recovered = journal.recover(song);
    // Six entries less zel0009.wav, which has no file, make five. The index alone does not decide:
    // track 1 exists but is called Bass, so the take for Renamed gets a new track. With Guitar
    // that makes two new tracks after the three saved ones.
    ASSERT_EQ(recovered.size(), 5u);
    EXPECT_TRUE(song.isModified());
    ASSERT_EQ(song.tracks().size(), 5u);
    const auto& bass = song.tracks()[1]->segments();
    ASSERT_EQ(bass.size(), 1u);
    EXPECT_EQ(bass[0]->position().count(), 96000);
    EXPECT_EQ(bass[0]->path(), Song::audioFolderFor(project()) / "zel0001.wav");
    // The journal holds no length, so it has to come from the take file: 300 frames, unlike the
    // 100 of the other takes.
    EXPECT_EQ(bass[0]->length(), TimeTicks::fromFrames(300, 44100));
    ASSERT_EQ(song.tracks()[2]->segments().size(), 1u);
    EXPECT_EQ(song.tracks()[2]->segments()[0]->position().count(), 10);
    EXPECT_EQ(song.tracks()[3]->name(), u"Guitar");
    ASSERT_EQ(song.tracks()[3]->segments().size(), 2u);
    EXPECT_EQ(song.tracks()[4]->name(), u"Renamed");
    EXPECT_TRUE(song.tracks()[0]->segments().empty());
    EXPECT_EQ(journal.read().size(), 6u) << "the journal stays until it is cleared";

    // Saved: the project file names the takes, and a journal left over recovers nothing more.
    ASSERT_TRUE(song.save());
    Song again(project());
    // Five takes are already in the song, and zel0009.wav still has no file.
    EXPECT_TRUE(journal.recover(again).empty());
    EXPECT_FALSE(again.isModified());
}

TEST_F(RecordingJournalTest, AHostileJournalReachesNothingOutsideTheAudioFolder) {
    saveSong({u"t"});
    const fs::path audio = Song::audioFolderFor(project());
    take("zel0001.wav");
    // Valid takes outside the folder, a link to one of them and a FIFO inside it.
    const fs::path outside = dir / "zel0002.wav";
    ASSERT_TRUE(takefile::write16(outside, 44100, std::vector<int16_t>(10, 1)));
    ASSERT_TRUE(takefile::write16(dir / "passwd", 44100, std::vector<int16_t>(10, 1)));
    fs::create_symlink(outside, audio / "zel0003.wav");
    // Opening a FIFO for reading normally blocks until a writer comes, so a recovery that simply
    // opened each named file would hang here.
    ASSERT_EQ(::mkfifo((audio / "zel0004.wav").c_str(), 0644), 0);
    // A line holds the take name, track index, position and track name, separated by tabs and
    // ended by a newline. The last line has all four fields but no newline, so it does not count.
    // The text is written directly because add refuses such entries.
    std::string text = "zel0001.wav\t0\t100\tt\n"
                       "../zel0002.wav\t0\t0\tt\n"
                       "/etc/passwd\t0\t0\tt\n"
                       "zel0001.wav/../../passwd\t0\t0\tt\n"
                       "..\t0\t0\tt\n"
                       "zel0003.wav\t0\t0\tt\n"
                       "zel0004.wav\t0\t0\tt\n"
                       "zel0001.wav\t-1\t0\tt\n"
                       "zel0001.wav\t0\t-5\tt\n"
                       "zel0001.wav\t99999999999\t0\tt\n"
                       "zel0001.wav\t0\t99999999999999999999\tt\n"
                       // found by the fuzzer: the product of 19 digits overflowed
                       "zel0001.wav\t0\t9999999999999001380\tt\n"
                       "zel0001.wav\t0\t1152921504606846977\tt\n" // 2^60 + 1
                       "zel0001.wav\t0\t0\tt\textra\n"
                       "zel0001.wav\t0\t0\tbad%zz\n"
                       "zel0001.wav\t0\t0\tcut%2\n"
                       "zel0001.wav\t0\n"
                       "\n" +
                       std::string(3 << 20, 'x') + "\n" + "zel0001.wav\t0\t0\tunfinished";
    takefile::writeAll(RecordingJournal::pathFor(project()), text);
    RecordingJournal journal(project());
    // Reading judges only the text of a line, so the link and the FIFO pass by their names;
    // recovering also looks at the file and drops both.
    ASSERT_EQ(journal.read().size(), 3u) << "the valid lines: zel0001, the link and the FIFO";
    Song song(project());
    const std::vector<Entry> recovered = journal.recover(song);
    ASSERT_EQ(recovered.size(), 1u) << "neither the link nor the FIFO is a take";
    EXPECT_EQ(recovered[0].takeName, "zel0001.wav");
    // Only the first line has position 100, so this shows which of the zel0001.wav lines was
    // taken.
    EXPECT_EQ(recovered[0].position.count(), 100);
    // The tracks are removed, and the recovered take with them, before checking that the files
    // outside the audio folder are still there.
    while (!song.tracks().empty()) {
        song.removeTrack(song.tracks().back().get());
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(dir / "passwd"));
    EXPECT_TRUE(fs::exists(project()));
}

} // namespace
