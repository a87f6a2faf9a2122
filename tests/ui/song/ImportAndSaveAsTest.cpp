// "Import audio...", dropped files and "Save song as..." in the song window: what lands where
// in which format, one undoable step, refusals that change nothing, a cancel that leaves no
// take, and a song saved under another name that the window edits from then on while the old
// song stays as it was.
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "engine/transport/Transport.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/WaveReader.h"
#include "platform/core/DialogUnits.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScreensFolder.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/dialogs/ImportProgressDialog.h"
#include "ui/framework/FileChooser.h"
#include "ui/song/AudioImporter.h"
#include "ui/song/TrackView.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::WaveFormat;

// Drives a song window through its commands, keys and drop events, then reads the result from the
// song, its undo history and the files on disk. Answers are queued before a command runs: file
// names in chooserAnswers, message box buttons in answers. What the window asked is kept in
// chooserAsked and asked, so a test can check the wording and also that nothing was asked. Audio
// sources are made by sox or written byte by byte into the test's folder. SaveAsTest builds on the
// same chooser queue and adds a song whose takes are named partly by the saved file and partly by
// the undo history alone.
constexpr int64_t kSecond = TimeTicks::kTicksPerSecond;

using takefile::filesBelow;

class ImportAndSaveAsTest : public SongWindowFixture {
protected:
    // Each chooser the window opens is recorded and takes the next answer from the queue. An empty
    // queue answers with an empty list, which stands for a chooser closed without a choice, so a
    // test that only wants to see the question need not queue anything.
    void SetUp() override {
        SongWindowFixture::SetUp();
        setFileChooserAnswerer([this](const FileChooserRequest& request) {
            chooserAsked.push_back(request);
            QStringList answer = chooserAnswers.empty() ? QStringList() : chooserAnswers.front();
            if (!chooserAnswers.empty()) {
                chooserAnswers.pop_front();
            }
            return answer;
        });
        // With a delay, a quick import could be over before a progress page was shown; zero lets
        // the cancel test count on its observer being called.
        AudioImporter::setProgressDelay(0);
    }
    // These three settings are not members of the fixture and would outlive it. The answerer holds
    // this fixture's pointer and the cancel test's observer holds references to locals of its test
    // body, so both have to be gone before another test runs.
    void TearDown() override {
        SongWindowFixture::TearDown();
        setFileChooserAnswerer({});
        AudioImporter::setProgressDelay(AudioImporter::kDefaultProgressDelayMs);
        AudioImporter::setProgressObserver({});
    }

    // Replaces the input alone and leaves the rest of the scripted settings. The device number may
    // name a device that does not exist, which is how a caller gets settings without a usable
    // input.
    Settings settingsWithInput(WaveFormat input, unsigned inputDevice = 0) {
        Settings s = scriptedSettings();
        s.input = std::make_unique<InputDevice>(driver, inputDevice, input);
        return s;
    }

    // A file made by sox: `arguments` between "-n" and the output name, then the effects.
    fs::path soxFile(const std::string& name, const std::vector<std::string>& format,
                     const std::vector<std::string>& effects) {
        // "-n" is sox's null input, so the synth effect makes the sound out of nothing; the format
        // options shape the output file because they stand right before its name.
        std::vector<std::string> args{"-n"};
        args.insert(args.end(), format.begin(), format.end());
        const fs::path file = dir / name;
        args.push_back(file.string());
        args.insert(args.end(), effects.begin(), effects.end());
        const auto made = externaltool::run("sox", args);
        // A fatal assertion cannot be used in a function that returns a value, so a failed sox run
        // is reported here with its output and the test goes on with the path of a file that may
        // not exist.
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return file;
    }
    fs::path stereoFlac(const std::string& name = "backing.flac",
                        const std::string& seconds = "2") {
        // One sine per channel, so left and right differ. At 48000 Hz the default two seconds are
        // 96000 frames, which makes 88200 after a conversion to 44100 Hz.
        return soxFile(name, {"-r", "48000", "-c", "2", "-b", "16"},
                       {"synth", seconds, "sine", "440", "sine", "660", "gain", "-6"});
    }
    fs::path eightBitWav() {
        // One second of mono at 22050 Hz: 22050 frames of one byte each, so that both rate and
        // width have to change on the way into a 16-bit take.
        return soxFile("loop.wav", {"-r", "22050", "-c", "1", "-b", "8"},
                       {"synth", "1", "sine", "300", "gain", "-3"});
    }

    // The answer has to be in the queue before the command, because the chooser asks for it while
    // the command runs. Callers check the song right after this returns.
    void import(const fs::path& file) {
        chooserAnswers.push_back({QString::fromStdString(file.string())});
        window->onCommand(SongWindow::kImportAudio);
    }

    std::vector<fs::path> takesInFolder() const {
        std::vector<fs::path> takes;
        // The folder may not exist yet. With an error code the iterator then equals the end
        // instead of throwing, and the list comes back empty.
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(window->song().audioFolder(), ignored)) {
            takes.push_back(e.path());
        }
        return takes;
    }

    // Taken from the front, one entry per chooser; an entry is the whole answer of that chooser
    // and may hold several paths.
    std::deque<QStringList> chooserAnswers;
    // In the order asked and not emptied between steps, so a test that imports in a loop looks at
    // back() for the latest request.
    std::vector<FileChooserRequest> chooserAsked;
};

// The take is in the input format of the settings (mono 44100 Hz 16-bit without an input
// device), its segment at the play position on the selected track; undo takes it out, and
// after a save and a close its take file goes.
TEST_F(ImportAndSaveAsTest, AStereoFlacAndAnEightBitWavLandAsTakesOfTheInputFormat) {
    KORVALT_REQUIRE_TOOL("sox");
    struct Case {
        const char* what;
        WaveFormat input;
        unsigned device; // 5: no such device, so no input
        bool flac;
        // What the take must have, not what the source has. Width is in bytes per sample, and
        // frames are the source's length at the take's rate: two seconds at 44100 Hz give 88200,
        // one second at 48000 Hz gives 48000.
        uint32_t rate, channels, width, frames;
    };
    const Case cases[] = {
        {"flac into mono 44100", WaveFormat::pcm(1, 44100, 16), 0, true, 44100, 1, 2, 88200},
        {"flac into stereo 22050 8-bit", WaveFormat::pcm(2, 22050, 8), 0, true, 22050, 2, 1, 44100},
        {"8-bit wav into stereo 48000", WaveFormat::pcm(2, 48000, 16), 0, false, 48000, 2, 2,
         48000},
        {"8-bit wav, no input device", WaveFormat::pcm(2, 48000, 16), 5, false, 44100, 1, 2, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The project and its takes folder go before each case; otherwise the window would load
        // the song the previous case saved and find its tracks.
        fs::remove_all(dir / "demo.Audio");
        fs::remove(project());
        open(settingsWithInput(c.input, c.device));
        // Drops anything asked while the window opened, so that the check after the import sees
        // the import's messages alone.
        asked.clear();
        const fs::path file = c.flac ? stereoFlac() : eightBitWav();
        window->trackView().addTrack();
        Track* track = window->trackView().selectedTrack();
        // A position other than zero shows that the play position is used. At 96000 ticks a second
        // this is tick 144000; multiplying before dividing keeps the half second in integer
        // arithmetic.
        window->transport().locate(TimeTicks(3 * kSecond / 2));

        import(file);
        ASSERT_EQ(chooserAsked.back().kind, FileChooserRequest::Kind::OpenFiles);
        EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
        ASSERT_EQ(track->segments().size(), 1u);
        const Segment& segment = *track->segments()[0];
        EXPECT_EQ(segment.position(), TimeTicks(3 * kSecond / 2));
        // The song's audio folder ends in a separator and parent_path() does not, hence the added
        // slash.
        EXPECT_EQ(segment.path().parent_path().string() + "/",
                  window->song().audioFolder().string());
        const auto reader = WaveReader::open(segment.path());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->sampleRate(), c.rate);
        EXPECT_EQ(reader->channels(), c.channels);
        EXPECT_EQ(reader->bytesPerSample(), c.width);
        EXPECT_EQ(reader->frames(), c.frames);
        EXPECT_EQ(segment.frameCount(), c.frames);
        EXPECT_EQ(window->menuItem(SongWindow::kUndo)->text(), "Undo Import");
        EXPECT_TRUE(window->title().startsWith("*"));
        const fs::path take = segment.path();
        // The journal lists the take by file name without its folder, and it must do so from the
        // moment of the import, before any save.
        EXPECT_EQ(window->session().journaledTakes(),
                  std::vector<std::string>{take.filename().string()});

        window->undo();
        EXPECT_TRUE(track->segments().empty());
        EXPECT_TRUE(fs::exists(take)) << "the redo step holds it";
        // After the undo only the redo step refers to the take. The save leaves no unsaved change
        // for the close to ask about, and the take must already be gone once canClose() returns,
        // while the window object still exists.
        window->onCommand(SongWindow::kSaveSong);
        EXPECT_TRUE(window->canClose(0));
        EXPECT_FALSE(fs::exists(take)) << "nothing names it once the history goes";
        // The window goes before the next round deletes the project and folder it works on.
        window.reset();
    }
}

TEST_F(ImportAndSaveAsTest, WithNoTrackSelectedANewTrackNamedAfterTheFileTakesIt) {
    KORVALT_REQUIRE_TOOL("sox");
    open(scriptedSettings());
    const fs::path file = stereoFlac("Drum loop.flac");
    // The case under test depends on this: with a track selected the import would go there and no
    // track would be made.
    ASSERT_EQ(window->trackView().selectedTrack(), nullptr);
    import(file);
    ASSERT_EQ(window->song().tracks().size(), 1u);
    const Track& track = *window->song().tracks()[0];
    // The track takes the file name without its extension, spaces kept. The play position was not
    // moved, so the segment starts at zero.
    EXPECT_EQ(track.name(), u"Drum loop");
    EXPECT_EQ(window->trackView().selectedTrack(), &track);
    ASSERT_EQ(track.segments().size(), 1u);
    EXPECT_EQ(track.segments()[0]->position(), TimeTicks());
    window->trackView().invalidate();
    QImage image(window->window()->size(), QImage::Format_RGB32);
    window->window()->render(&image);
    EXPECT_TRUE(image.save(
        QString::fromStdString((screensFolder() / "song-window-imported.png").string())));
    // The menu with its new items, as it opens.
    QMenu* menu = window->menu();
    menu->adjustSize();
    EXPECT_TRUE(menu->grab().save(
        QString::fromStdString((screensFolder() / "song-window-menu.png").string())));

    window->undo();
    EXPECT_TRUE(window->song().tracks().empty()) << "one step: the track goes with it";
    EXPECT_EQ(window->trackView().selectedTrack(), nullptr);
}

TEST_F(ImportAndSaveAsTest, AFileThatCannotBeImportedIsNamedWithWhyAndChangesNothing) {
    KORVALT_REQUIRE_TOOL("sox");
    open(scriptedSettings());
    window->trackView().addTrack();
    // Saving resets the modified mark, so a refused import that touched the song would show up in
    // isModified(). The step for the added track stays in the history, which is why the undo count
    // below is one and not zero.
    ASSERT_TRUE(window->song().save());
    const fs::path whole =
        soxFile("whole.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"synth", "1", "sine", "300"});
    const std::string bytes = takefile::readAll(whole);
    // The header survives whole and still announces a full second, but only about half of the
    // samples follow it.
    takefile::writeAll(dir / "cut.wav", bytes.substr(0, bytes.size() / 2));
    takefile::writeAll(dir / "notes.wav", "not audio at all\n");
    // A valid header with no frames behind it, so the file opens and is refused for being empty
    // rather than for its format.
    ASSERT_TRUE(takefile::write16(dir / "silent.wav", 44100, {}));
    // Taken after the source files are written, so any difference later on comes from an import.
    // It holds the contents as well as the names, so an overwritten file would be noticed too.
    const auto before = filesBelow(dir.path());

    const std::vector<std::pair<const char*, const char*>> cases{
        {"notes.wav", "The file notes.wav cannot be imported: Format not recognised."},
        {"cut.wav", "The file cut.wav cannot be imported: the file is cut short: it ends before "
                    "the end of the audio its header announces."},
        {"silent.wav", "The file silent.wav cannot be imported: it holds no audio."},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        asked.clear();
        import(dir / name);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text.toStdString(), std::string(text) + "\n\nThe song is not changed.");
        EXPECT_EQ(asked[0].icon, MessageBoxIcon::Warning);
        EXPECT_FALSE(window->song().isModified());
        EXPECT_EQ(window->song().history().undoCount(), 1u) << "the track's step alone";
        EXPECT_TRUE(window->song().tracks()[0]->segments().empty());
        EXPECT_EQ(filesBelow(dir.path()), before) << "no take file, no journal";
    }
}

TEST_F(ImportAndSaveAsTest, DroppedFilesGoOneAfterTheOtherOntoTheSelectedTrack) {
    KORVALT_REQUIRE_TOOL("sox");
    open(scriptedSettings());
    window->trackView().addTrack();
    Track* track = window->trackView().selectedTrack();
    window->transport().locate(TimeTicks(kSecond));
    const fs::path first = stereoFlac();
    const fs::path second = eightBitWav();

    // The events keep only a pointer to the data, so it has to live until both have been sent.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                  QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    QWidget* target = window->window();
    // A drop reaches a widget only after a drag enter was accepted, so the two are sent in that
    // order, as Qt itself would.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Lets anything the drop has queued run before the segments are counted.
    QCoreApplication::processEvents();

    // The first file starts at the play position, one second, and lasts two; the second therefore
    // starts at three seconds although the play position was set only once.
    ASSERT_EQ(track->segments().size(), 2u);
    EXPECT_EQ(track->segments()[0]->position(), TimeTicks(kSecond));
    EXPECT_EQ(track->segments()[1]->position(), TimeTicks(3 * kSecond)) << "where the first ends";
    EXPECT_EQ(window->song().history().undoCount(), 3u) << "the track and one step per file";
}

// Cancel on the progress page: the import stops, no take file is left, the song is as it was.
// The page's picture is taken while it runs.
TEST_F(ImportAndSaveAsTest, ACancelledImportLeavesNoTakeAndNoStep) {
    KORVALT_REQUIRE_TOOL("sox");
    open(scriptedSettings());
    window->trackView().addTrack();
    // Thirty seconds of audio give the import enough progress steps for the bar to be caught on
    // its way.
    const fs::path file = stereoFlac("long backing.flac", "30");
    int progressShown = 0;
    bool pressed = false;
    AudioImporter::setProgressObserver([&](ImportProgressDialog& page) {
        ++progressShown;
        // A fifth of the way in, so that the picture shows the bar moving.
        if (pressed || page.progressBar()->value() < 200) {
            return;
        }
        pressed = true;
        EXPECT_EQ(page.title(), "Import audio");
        EXPECT_EQ(page.fileLabel()->text(), "Importing long backing.flac ...");
        EXPECT_EQ(page.actionSoftkey()->text(), "Cancel");
        QImage image(page.window()->size(), QImage::Format_RGB32);
        page.window()->render(&image);
        EXPECT_TRUE(
            image.save(QString::fromStdString((screensFolder() / "import-progress.png").string())));
        // Pressed from inside the progress callback, so the import is still under way. The page
        // only notes the wish here; that the import really stopped is checked after import() has
        // returned.
        page.onCommand(kActionSoftkey);
        EXPECT_TRUE(page.isCancelling());
    });
    // The added track is a step already, so the count is compared with its value before the import
    // and not with zero.
    const size_t stepsBefore = window->song().history().undoCount();
    import(file);
    EXPECT_TRUE(pressed) << progressShown << " progress steps shown";
    EXPECT_TRUE(asked.empty()) << "a cancel says nothing";
    EXPECT_EQ(window->song().history().undoCount(), stepsBefore);
    EXPECT_TRUE(window->song().tracks()[0]->segments().empty());
    EXPECT_TRUE(takesInFolder().empty());
    EXPECT_FALSE(fs::exists(RecordingJournal::pathFor(project())));
}

// An imported take that was not saved comes back after a crash, as a recorded one does.
TEST_F(ImportAndSaveAsTest, AnUnsavedImportIsJournaledLikeARecording) {
    KORVALT_REQUIRE_TOOL("sox");
    open(scriptedSettings());
    import(stereoFlac("Bass.flac"));
    ASSERT_EQ(window->song().tracks().size(), 1u);
    window.reset(); // as after a crash: nothing asked, nothing saved
    // Nothing saved the song after the import, so the track, its name and the take on it have to
    // come from the journal when the window opens the project again.
    open(scriptedSettings());
    ASSERT_EQ(window->song().tracks().size(), 1u);
    EXPECT_EQ(window->song().tracks()[0]->name(), u"Bass");
    ASSERT_EQ(window->song().tracks()[0]->segments().size(), 1u);
    EXPECT_TRUE(window->song().tracks()[0]->segments()[0]->hasAudio());
}

// Tests for saving under another name, on top of the chooser queue and the sox helpers. Most start
// from openSongWithTakes(), which leaves the song on disk and the song in the window different on
// purpose; a test about a damaged file or a picture opens the window on its own.
class SaveAsTest : public ImportAndSaveAsTest {
protected:
    // A saved song with a take, and a second take recorded then removed (an undo step names
    // it); the window is open on it.
    void openSongWithTakes() {
        {
            // The inner block ends this song's life before the window opens the same project file.
            Song song(project());
            Track* track = song.addTrack();
            const fs::path take = song.takes().makeTakePath();
            ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(20000, 300)));
            auto segment = std::make_unique<Segment>(TimeTicks());
            segment->setFile(take);
            track->addSegment(std::move(segment));
            ASSERT_TRUE(song.save());
        }
        open(scriptedSettings());
        Track* track = window->song().tracks()[0].get();
        const fs::path take = window->song().takes().makeTakePath();
        // The samples are -300 here and 300 in the first take, so the two files differ in content
        // and mixing them up would show in a comparison of bytes.
        ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(20000, -300)));
        track->addSegment(
            std::make_unique<Segment>(TimeTicks(kSecond), window->song().takes().takeFor(take)));
        // From here on the window's song has no track while the saved file still has one with one
        // segment. Both takes are held by the undo step, the second by nothing else, so a save
        // under another name has to look into the history to find the files it must copy.
        window->song().removeTrack(track);
    }

    // Also the path expected when the chooser answers plain "copy": the extension is added to a
    // name that has none.
    fs::path copyProject() const { return dir / "copy.zelproj"; }
};

TEST_F(SaveAsTest, TheWindowEditsTheCopyAndTheOldSongStaysAsItWas) {
    openSongWithTakes();
    // Names and bytes of the saved song and both takes; the same snapshot is compared at the very
    // end, after the window is gone.
    const auto oldFiles = filesBelow(dir.path());
    chooserAnswers.push_back({QString::fromStdString((dir / "copy").string())});
    window->onCommand(SongWindow::kSaveSongAs);
    ASSERT_EQ(chooserAsked.size(), 1u);
    EXPECT_EQ(chooserAsked[0].kind, FileChooserRequest::Kind::SaveFile);
    EXPECT_EQ(chooserAsked[0].suggestedName, "demo.zelproj");
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
    EXPECT_EQ(window->song().path(), copyProject());
    EXPECT_EQ(window->title(), "copy.zelproj - Korvalt");
    // Two takes are copied although the song shows no track at this point, because the undo step
    // names both.
    EXPECT_EQ(filesBelow(dir / "copy.Audio").size(), 2u);

    // Undo brings the track back, playing the copies; whatever follows, the old song's files
    // stay.
    window->undo();
    ASSERT_EQ(window->song().tracks().size(), 1u);
    for (const auto& segment : window->song().tracks()[0]->segments()) {
        EXPECT_EQ(segment->path().parent_path(), dir / "copy.Audio");
        EXPECT_TRUE(segment->hasAudio());
    }
    // Taking the track out again leaves the copies to the history alone, so closing may delete
    // them. If a segment still pointed at the old folder, this is where the old song would lose a
    // take.
    window->song().removeTrack(window->song().tracks()[0].get());
    window->onCommand(SongWindow::kSaveSong);
    EXPECT_TRUE(window->canClose(0));
    window.reset();
    // Goes through the old files only, so the new project file beside them does not matter. A
    // deleted file fails as well, since its bytes can no longer match.
    for (const auto& [name, bytes] : oldFiles) {
        EXPECT_EQ(takefile::readAll(dir / name), bytes) << name;
    }
    EXPECT_TRUE(filesBelow(dir / "copy.Audio").empty()) << "the copies went with the history";
}

// The journal follows the song to its new name; the old song keeps none.
TEST_F(SaveAsTest, TakesComeInAfterASaveAsAreJournaledForTheNewSong) {
    KORVALT_REQUIRE_TOOL("sox");
    openSongWithTakes();
    import(stereoFlac("first.flac"));
    const fs::path oldJournal = RecordingJournal::pathFor(project());
    const std::string journaled = takefile::readAll(oldJournal);
    // Without a journal to begin with, its absence after the save would prove nothing.
    ASSERT_FALSE(journaled.empty());
    chooserAnswers.push_back({QString::fromStdString(copyProject().string())});
    window->onCommand(SongWindow::kSaveSongAs);
    ASSERT_EQ(window->song().path(), copyProject());
    EXPECT_FALSE(fs::exists(oldJournal));
    // The save has written the first take into the new song, so there is nothing unsaved to
    // journal under either name until the next import.
    EXPECT_FALSE(fs::exists(RecordingJournal::pathFor(copyProject())));

    import(stereoFlac("second.flac"));
    EXPECT_TRUE(fs::exists(RecordingJournal::pathFor(copyProject())));
    EXPECT_FALSE(fs::exists(oldJournal));
    window.reset(); // as after a crash
    // The window is made directly because open() takes no path and this one has to load the copy.
    window = std::make_unique<SongWindow>(copyProject(), scriptedSettings());
    // The saved track of the first file, and the second file's take back onto it.
    ASSERT_EQ(window->song().tracks().size(), 1u);
    const Track& track = *window->song().tracks()[0];
    EXPECT_EQ(track.name(), u"first");
    // The first segment was in the saved file. The second was journaled for the track it had
    // landed on, the one the first import had made and selected, so it returns there and not onto
    // a new track.
    ASSERT_EQ(track.segments().size(), 2u) << "back from the new journal";
    EXPECT_TRUE(track.segments()[1]->hasAudio());
}

TEST_F(SaveAsTest, AnExistingSongIsReplacedOnlyWhenTheUserAgrees) {
    openSongWithTakes();
    // Not a project at all, so any write to the file would be seen.
    takefile::writeAll(copyProject(), "another song");
    const fs::path theirJournal = RecordingJournal::pathFor(copyProject());
    // A journal belongs to a song by its path. Left in place, it would count as the journal of the
    // song that is about to take this name.
    takefile::writeAll(theirJournal, "zel0042.wav\t0\t0\tTrack 1\n");
    chooserAnswers.push_back({QString::fromStdString(copyProject().string())});
    answers.push_back(MessageBoxAnswer::No);
    window->onCommand(SongWindow::kSaveSongAs);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(),
              "A song named copy.zelproj is there already. Replacing it loses that song.\n\n"
              "Replace it?");
    EXPECT_EQ(asked[0].buttons, MessageBoxButtons::YesNo);
    // After No, the other song, its journal and the folder are as before and the window keeps its
    // own song; no takes were copied ahead of the answer.
    EXPECT_EQ(takefile::readAll(copyProject()), "another song");
    EXPECT_TRUE(fs::exists(theirJournal));
    EXPECT_FALSE(fs::exists(dir / "copy.Audio"));
    EXPECT_EQ(window->song().path(), project());

    // The first round used up its answer, so the second needs its own.
    chooserAnswers.push_back({QString::fromStdString(copyProject().string())});
    answers.push_back(MessageBoxAnswer::Yes);
    window->onCommand(SongWindow::kSaveSongAs);
    EXPECT_EQ(window->song().path(), copyProject());
    // Both files are read afresh: the copy has the window's state, with the track removed, while
    // the old file still has the track it was saved with.
    EXPECT_EQ(Song(copyProject()).tracks().size(), 0u);
    EXPECT_EQ(Song(project()).tracks().size(), 1u);
    EXPECT_FALSE(fs::exists(theirJournal)) << "the replaced song's unsaved takes go with it";
}

TEST_F(SaveAsTest, AFolderThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    openSongWithTakes();
    fs::create_directories(dir / "locked");
    ReadOnlyFolder readOnly(dir / "locked");
    // Where the folder cannot be made read-only the save would succeed, so the test is skipped
    // rather than failed.
    if (!readOnly.ok()) {
        GTEST_SKIP() << "no read-only folder: " << readOnly.error;
    }
    chooserAnswers.push_back({QString::fromStdString((dir / "locked" / "copy").string())});
    window->onCommand(SongWindow::kSaveSongAs);
    ASSERT_EQ(asked.size(), 1u);
    // The reason in the middle comes from the system and may differ, so only the text around it is
    // compared.
    const std::string text = asked[0].text.toStdString();
    EXPECT_TRUE(text.starts_with("The song could not be saved as copy.zelproj: ")) << text;
    EXPECT_TRUE(text.ends_with("\n\nNothing was left behind; this is still the song "
                               "demo.zelproj."))
        << text;
    EXPECT_EQ(asked[0].icon, MessageBoxIcon::Error);
    // Write access comes back before the folder is inspected, and so before the test's folder is
    // deleted.
    readOnly.restore();
    EXPECT_TRUE(filesBelow(dir / "locked").empty());
    EXPECT_EQ(window->song().path(), project());
    // The star stays: the removed track is still an unsaved change, and a failed save must not
    // mark the song as saved.
    EXPECT_EQ(window->title(), "*demo.zelproj - Korvalt");
}

// The question before a song is replaced, as a person sees it.
TEST_F(SaveAsTest, TheReplaceQuestionAsShown) {
    open(scriptedSettings());
    auto box = makeMessageBox(window->window(),
                              {"A song named copy.zelproj is there already. Replacing it loses "
                               "that song.\n\nReplace it?",
                               "Save song as", MessageBoxIcon::Question, MessageBoxButtons::YesNo});
    // The box is built directly and not asked through the window, so it has to be sized and shown
    // before it can be drawn into an image of its size.
    box->adjustSize();
    box->show();
    QImage image(box->size(), QImage::Format_RGB32);
    box->render(&image);
    EXPECT_TRUE(
        image.save(QString::fromStdString((screensFolder() / "save-as-replace.png").string())));
}

// The question Save asks after a partial load offers "Save song as...", which keeps the file
// that could not be read whole as it is. Its picture is taken.
TEST_F(SaveAsTest, SaveAfterAPartialLoadOffersSaveSongAs) {
    // The second track's tag is broken by another tag inside it, so reading stops there with the
    // first track already loaded. That is the one track the copy is expected to have.
    const std::string text =
        "<zelProject beatsPerMinute=\"100\" beatsPerMeasure=\"3\" beatNoteType=\"4\">\n"
        "<tracks><track name=\"kept\"/>\n<track name=\"lost\" <oops/></tracks></zelProject>";
    takefile::writeAll(project(), text);
    open(scriptedSettings());
    // Forgets what opening the damaged file asked; the count below is about Save alone.
    asked.clear();
    answers.push_back(MessageBoxAnswer::SaveAs);
    chooserAnswers.push_back({QString::fromStdString(copyProject().string())});
    window->onCommand(SongWindow::kSaveSong);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].buttons, MessageBoxButtons::SaveAsYesNo);
    EXPECT_EQ(takefile::readAll(project()), text) << "the file read in part stays";
    EXPECT_EQ(window->song().path(), copyProject());
    EXPECT_EQ(Song(copyProject()).tracks().size(), 1u);
    // Gives Save something to write. The number of questions stays at one because the song now
    // belongs to a file that was not read in part.
    window->song().addTrack();
    window->onCommand(SongWindow::kSaveSong);
    EXPECT_EQ(asked.size(), 1u) << "the copy is the song's own file";
    // "Save song as..." onto the song's own file is Save.
    chooserAnswers.push_back({QString::fromStdString(copyProject().string())});
    // Another change, so that the cleared modified mark shows a real save, and the unchanged count
    // shows that the song was not asked about replacing itself.
    window->song().addTrack();
    window->onCommand(SongWindow::kSaveSongAs);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(window->song().isModified());

    auto box = makeMessageBox(window->window(), asked[0]);
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) {
        // Drops the mark of the keyboard shortcut from the label. The labels are then sorted, as
        // Qt orders message box buttons by the platform's style.
        buttons << b->text().remove('&');
    }
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"No", "Save song as...", "Yes"}));
    // No is the default, so pressing Enter without reading does not overwrite the file.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
    box->adjustSize();
    box->show();
    QImage image(box->size(), QImage::Format_RGB32);
    box->render(&image);
    EXPECT_TRUE(
        image.save(QString::fromStdString((screensFolder() / "save-as-question.png").string())));
}

} // namespace

namespace {

TEST_F(ImportAndSaveAsTest, TheirKeysAskForTheFilesAndNotWhileTheTransportRuns) {
    open(scriptedSettings());
    // No answer is queued, so both choosers come back empty and the song stays as it was; only the
    // requests count.
    QTest::keyClick(window->window(), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(chooserAsked.size(), 2u);
    EXPECT_EQ(chooserAsked[0].kind, FileChooserRequest::Kind::OpenFiles);
    EXPECT_EQ(chooserAsked[1].kind, FileChooserRequest::Kind::SaveFile);
    window->togglePlayback();
    EXPECT_FALSE(window->menuItem(SongWindow::kImportAudio)->isEnabled());
    EXPECT_FALSE(window->menuItem(SongWindow::kSaveSongAs)->isEnabled());
    // The shortcut has to be dead along with the menu item: the count stays at two.
    QTest::keyClick(window->window(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(chooserAsked.size(), 2u);
    window->togglePlayback();
    EXPECT_TRUE(window->menuItem(SongWindow::kImportAudio)->isEnabled());
}

} // namespace

namespace {

// Drops the files at the pixel of the window, as a file manager would.
void dropAt(QWidget* target, const std::vector<fs::path>& files, QPoint at) {
    // The position is in the target's own coordinates. The files keep their order in the list,
    // which decides the order in which they are imported.
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& f : files) {
        urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    }
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QCoreApplication::processEvents();
}

} // namespace

// Files dropped on a lane go onto its track at the time under the pointer, to the snap; below
// the last lane each onto a new track; a drop of which part cannot come in says what did.
TEST_F(ImportAndSaveAsTest, DroppedFilesGoWhereTheyAreDropped) {
    KORVALT_REQUIRE_TOOL("sox");
    open(scriptedSettings());
    TrackView& view = window->trackView();
    view.addTrack();
    view.addTrack();
    // The first track is selected on purpose, so that files landing on the second show that the
    // pointer decides and not the selection.
    view.selectTrack(window->song().tracks()[0].get());
    const fs::path flac = stereoFlac();
    const fs::path wav = eightBitWav();
    takefile::writeAll(dir / "notes.wav", "not audio at all\n");
    const int lane = unitsToPixelsY(view.laneHeight());
    const int header = unitsToPixelsY(TrackView::kHeaderHeight);
    // The time axis gives x in the track view's coordinates, while the drop goes to the whole
    // window, so the point is carried over by way of the screen.
    const auto pixelAt = [&](int64_t ms, int y) {
        const QPoint inView(static_cast<int>(view.axis().xOf(TimeTicks::fromMilliseconds(ms))), y);
        return window->window()->mapFromGlobal(view.window()->mapToGlobal(inView));
    };

    // The second lane, at 2.6 s: the nearest beat is 2.5 s at 120 beats a minute.
    dropAt(window->window(), {flac, wav}, pixelAt(2600, header + lane + lane / 2));
    Track* second = window->song().tracks()[1].get();
    // The snap applies to the drop: 2600 ms becomes 2500. The flac lasts two seconds, so the wav
    // follows at 4500.
    ASSERT_EQ(second->segments().size(), 2u);
    EXPECT_EQ(second->segments()[0]->position(), TimeTicks::fromMilliseconds(2500));
    EXPECT_EQ(second->segments()[1]->position(), TimeTicks::fromMilliseconds(4500))
        << "where the first ends";
    EXPECT_TRUE(window->song().tracks()[0]->segments().empty()) << "not the selected track";
    EXPECT_EQ(view.selectedTrack(), second);

    // Below the last lane: a new track for each file, both at the time.
    asked.clear();
    // Four pixels below the second lane. The unreadable file stands between two good ones to show
    // that the import carries on after it and that it leaves no empty track behind.
    dropAt(window->window(), {wav, dir / "notes.wav", flac}, pixelAt(1000, header + 2 * lane + 4));
    // A reference and not a copy, so the last check of this test sees the tracks as they are then.
    const auto& tracks = window->song().tracks();
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[2]->name(), u"loop");
    EXPECT_EQ(tracks[3]->name(), u"backing");
    for (size_t t = 2; t < 4; ++t) {
        ASSERT_EQ(tracks[t]->segments().size(), 1u);
        EXPECT_EQ(tracks[t]->segments()[0]->position(), TimeTicks::fromMilliseconds(1000));
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(), "Imported: loop.wav, backing.flac.\n\nNot imported:\n"
                                           "notes.wav: Format not recognised.");

    // Nothing of it comes in: the song is not changed.
    asked.clear();
    takefile::writeAll(dir / "more.wav", "nor this\n");
    // Aimed at the first lane, which is still empty, so that a segment left by a refused file
    // would be seen.
    dropAt(window->window(), {dir / "notes.wav", dir / "more.wav"},
           pixelAt(1000, header + lane / 2));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(),
              "None of the files can be imported:\nnotes.wav: Format not recognised.\n"
              "more.wav: Format not recognised.\n\nThe song is not changed.");
    EXPECT_TRUE(tracks[0]->segments().empty());
}
