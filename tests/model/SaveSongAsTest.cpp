// A song saved under another name: every take the song and its history hold is copied into the
// new audio folder, the project file comes last, the copy sounds as the song did, the old song
// is left exactly as it was whatever is done afterwards, and a save that fails half-way leaves
// nothing behind.
#include "audio/AudioBuffer.h"
#include "model/Mixdown.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using takefile::filesBelow;

// The song's mixdown, in mono at 44100 Hz, as bytes.
std::string mixOf(Song& song) {
    Mixdown mix(song, Mixdown::Settings{});
    std::string bytes;
    while (const AudioBuffer* block = mix.nextBlocks()) {
        bytes.append(reinterpret_cast<const char*>(block->data()), block->sizeInBytes());
    }
    return bytes;
}

class SaveSongAs : public ::testing::Test {
protected:
    SaveSongAs() {
        fs::create_directories(dir / "old");
        fs::create_directories(dir / "new");
    }

    fs::path take(Song& song, Track& track, int64_t position, int16_t level) {
        const fs::path path = song.takes().makeTakePath();
        EXPECT_TRUE(takefile::write16(path, 44100, std::vector<int16_t>(30000, level)));
        auto segment = std::make_unique<Segment>(TimeTicks(position));
        segment->setFile(path);
        track.addSegment(std::move(segment));
        return path;
    }

    // A saved song of three tracks with a take each, then: the third track removed (its take
    // only an undo step holds) and a fourth take recorded and taken back (only a redo step
    // holds it).
    std::unique_ptr<Song> songWithHistory() {
        auto song = std::make_unique<Song>(oldProject);
        for (int t = 0; t < 3; ++t) {
            take(*song, *song->addTrack(), 48000 * t, static_cast<int16_t>(1000 * (t + 1)));
        }
        EXPECT_TRUE(song->save());
        song->removeTrack(song->tracks()[2].get());
        take(*song, *song->tracks()[0], 96000, 77);
        EXPECT_TRUE(song->history().undo());
        return song;
    }

    TempDir dir;
    fs::path oldProject = dir / "old" / "demo.zelproj";
    fs::path newProject = dir / "new" / "copy.zelproj";
};

TEST_F(SaveSongAs, CopiesEveryTakeTheSongAndItsHistoryHoldAndSoundsTheSame) {
    auto song = songWithHistory();
    const auto oldFiles = filesBelow(dir / "old");
    const std::string mix = mixOf(*song);

    ASSERT_TRUE(song->saveAs(newProject)) << song->lastSaveError().message();
    EXPECT_EQ(song->path(), newProject);
    EXPECT_EQ(song->audioFolder(), dir / "new" / "copy.Audio/");
    EXPECT_FALSE(song->isModified());
    EXPECT_EQ(filesBelow(dir / "old"), oldFiles) << "the old song stays as it was";

    // Two takes in the song, one in the undo step, one in the redo step.
    const auto newFiles = filesBelow(dir / "new");
    EXPECT_EQ(newFiles.size(), 1u + 4u);
    for (const auto& [name, bytes] : oldFiles) {
        if (name.starts_with("demo.Audio/")) {
            EXPECT_EQ(newFiles.at("copy.Audio/" + name.substr(11)), bytes) << name;
        }
    }
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            EXPECT_EQ(segment->path().parent_path(), dir / "new" / "copy.Audio");
        }
    }
    EXPECT_EQ(mixOf(*song), mix);
    Song reopened(newProject);
    EXPECT_EQ(mixOf(reopened), mix);
}

TEST_F(SaveSongAs, NoLaterEditUndoOrSaveReachesTheOldSongsTakes) {
    auto song = songWithHistory();
    const auto oldFiles = filesBelow(dir / "old");
    ASSERT_TRUE(song->saveAs(newProject));

    ASSERT_TRUE(song->history().redo()); // the fourth take is back, from its copy
    const Segment& back = *song->tracks()[0]->segments().back();
    EXPECT_EQ(back.path().parent_path(), dir / "new" / "copy.Audio");
    EXPECT_TRUE(back.hasAudio());
    ASSERT_TRUE(song->history().undo());
    ASSERT_TRUE(song->history().undo()); // the third track is back
    ASSERT_EQ(song->tracks().size(), 3u);
    EXPECT_TRUE(song->tracks()[2]->segments()[0]->hasAudio());

    // Everything goes and the history with it: only the copies are deleted.
    while (!song->tracks().empty()) {
        song->removeTrack(song->tracks().back().get());
    }
    ASSERT_TRUE(song->save());
    song->closeHistory({});
    EXPECT_EQ(filesBelow(dir / "old"), oldFiles);
    EXPECT_EQ(filesBelow(dir / "new" / "copy.Audio").size(), 0u);
}

TEST_F(SaveSongAs, ATakeNameTakenInTheNewFolderGetsANewOneAndTheFileThereStays) {
    Song song(oldProject);
    const fs::path mine = take(song, *song.addTrack(), 0, 500);
    fs::create_directories(dir / "new" / "copy.Audio");
    const fs::path theirs = dir / "new" / "copy.Audio" / mine.filename();
    takefile::writeAll(theirs, "another song's take");

    ASSERT_TRUE(song.saveAs(newProject));
    EXPECT_EQ(takefile::readAll(theirs), "another song's take");
    const fs::path copy = song.tracks()[0]->segments()[0]->path();
    EXPECT_NE(copy, theirs);
    EXPECT_EQ(copy.parent_path(), theirs.parent_path());
    EXPECT_EQ(takefile::readAll(copy), takefile::readAll(mine));
    EXPECT_NE(takefile::readAll(newProject).find(copy.filename().string()), std::string::npos);
}

// The project's folder cannot be written, but the audio folder (a link to elsewhere) can: the
// takes are copied and the project file fails, so every copy goes again.
TEST_F(SaveSongAs, AHalfFailedSaveLeavesNothingAndTheSongAsItWas) {
    auto song = songWithHistory();
    const auto oldFiles = filesBelow(dir / "old");
    const std::string mix = mixOf(*song);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "new" / "copy.Audio");
    ReadOnlyFolder readOnly(dir / "new");
    if (!readOnly.ok()) {
        GTEST_SKIP() << "no read-only folder: " << readOnly.error;
    }

    EXPECT_FALSE(song->saveAs(newProject));
    // The project file failed, after the takes were copied.
    EXPECT_NE(song->lastSaveError().action.find("copy.zelproj"), std::string::npos)
        << song->lastSaveError().message();
    EXPECT_EQ(song->path(), oldProject);
    EXPECT_EQ(song->audioFolder(), dir / "old" / "demo.Audio/");
    readOnly.restore();
    EXPECT_FALSE(fs::exists(newProject));
    EXPECT_TRUE(filesBelow(dir / "elsewhere").empty()) << "the copies went again";
    EXPECT_EQ(filesBelow(dir / "old"), oldFiles);
    for (const auto& track : song->tracks()) {
        for (const auto& segment : track->segments()) {
            EXPECT_EQ(segment->path().parent_path(), dir / "old" / "demo.Audio");
        }
    }
    EXPECT_EQ(mixOf(*song), mix);
    EXPECT_TRUE(song->save()) << "still the old song";
}

TEST_F(SaveSongAs, AnAudioFolderThatCannotBeMadeLeavesNothing) {
    auto song = songWithHistory();
    ReadOnlyFolder readOnly(dir / "new");
    if (!readOnly.ok()) {
        GTEST_SKIP() << "no read-only folder: " << readOnly.error;
    }
    EXPECT_FALSE(song->saveAs(newProject));
    const int code = song->lastSaveError().code;
    EXPECT_TRUE(code == EROFS || code == EACCES) << song->lastSaveError().message();
    readOnly.restore();
    EXPECT_TRUE(filesBelow(dir / "new").empty());
    EXPECT_EQ(song->path(), oldProject);
}

} // namespace
