// The "Export mixdown" dialog over a saved song: its defaults, the file its choices write (the
// same as the export itself writes for them), the question before an existing file is
// replaced, a failure that says why in words and leaves nothing, a song with nothing to hear,
// Cancel in the middle of an export, and an export hidden behind the song window. Pictures of
// the dialog and of its progress bar.
#include "ui/dialogs/ExportDialog.h"

#include "engine/export/ExportMixdown.h"
#include "model/Song.h"
#include "platform/host/SettingsKey.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScreensFolder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MessageBoxes.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/framework/FolderShower.h"
#include "ui/framework/Screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

QStringList entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts << list->itemText(i);
    }
    return texts;
}

// Delivers events until the condition holds; false after a minute.
bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void savePicture(QWidget* widget, const char* name) {
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((screensFolder() / name).string())));
}

class ExportDialogTest : public ::testing::Test {
protected:
    // Each test starts from the dialog's own defaults, whatever an earlier one chose.
    void SetUp() override { ExportDialog::forgetChoices(); }

    // A saved song of two tracks with 16-bit takes at 44100 Hz: 2 s from 0 and 1 s from 1.5 s,
    // and one more take at `lastAtSeconds` when it is given.
    std::unique_ptr<Song> makeSong(bool muted = false, int64_t lastAtSeconds = 0) {
        {
            Song song(dir / "song.zelproj");
            Track* a = song.addTrack();
            Track* b = song.addTrack();
            b->setPan(60);
            const struct {
                Track* track;
                int64_t atMs;
                uint32_t frames;
            } takes[] = {{a, 0, 2 * 44100}, {b, 1500, 44100}, {b, lastAtSeconds * 1000, 4410}};
            for (const auto& t : takes) {
                if (&t == &takes[2] && lastAtSeconds == 0) {
                    break;
                }
                const fs::path take = song.takes().makeTakePath();
                std::vector<int16_t> samples(t.frames);
                for (uint32_t i = 0; i < t.frames; ++i) {
                    samples[i] = static_cast<int16_t>((i * 41) % 16000 - 8000);
                }
                EXPECT_TRUE(takefile::write16(take, 44100, samples));
                auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(t.atMs));
                segment->setFile(take);
                t.track->addSegment(std::move(segment));
            }
            if (muted) {
                a->toggleMuted();
                b->toggleMuted();
            }
            EXPECT_TRUE(song.save());
        }
        return std::make_unique<Song>(dir / "song.zelproj");
    }

    // Presses OK and waits until the export it started has finished.
    static void exportNow(ExportDialog& dialog) {
        dialog.pressTitleButton();
        ASSERT_TRUE(runUntil([&] { return !dialog.isExporting(); }));
    }

    // Everything in the folder but the song's own files.
    std::vector<std::string> strayFiles(const fs::path& folder) const {
        std::vector<std::string> names = folderEntries(folder);
        std::erase_if(names, [](const std::string& n) {
            return n == "song.zelproj" || n == "song.Audio" || n == "cache";
        });
        return names;
    }

    TempDir dir;
    MessageBoxes boxes;
};

TEST_F(ExportDialogTest, OffersTheSongsNameBesideItInStereo) {
    std::unique_ptr<Song> song = makeSong();
    ExportDialog dialog(*song, TimeTicks());
    EXPECT_EQ(dialog.title(), "Export mixdown");
    EXPECT_EQ(dialog.style(), DialogStyle::OkCancel);
    EXPECT_EQ(dialog.actionSoftkey()->text(), "Cancel");
    EXPECT_EQ(dialog.nameEdit()->text(), "song");
    EXPECT_EQ(dialog.folderEdit()->text().toStdString(), dir.path().string());
    EXPECT_EQ(entries(dialog.formatList()), (QStringList{"WAV 16-bit", "WAV 24-bit", "FLAC 16-bit",
                                                         "FLAC 24-bit", "Ogg Vorbis (quality 6)"}));
    EXPECT_EQ(entries(dialog.channelsList()), (QStringList{"Stereo", "Mono"}));
    EXPECT_EQ(entries(dialog.rateList()), (QStringList{"44100 Hz", "48000 Hz"}));
    EXPECT_EQ(entries(dialog.rangeList()),
              (QStringList{"Whole song", "From the play position to the end"}));
    for (const QComboBox* list :
         {dialog.formatList(), dialog.channelsList(), dialog.rateList(), dialog.rangeList()}) {
        EXPECT_EQ(list->currentIndex(), 0);
    }
    EXPECT_FALSE(dialog.metronomeCheck()->isChecked());
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    EXPECT_EQ(dialog.outputPath(), dir / "song.wav");
    EXPECT_EQ(dialog.extensionLabel()->text(), ".wav");
    dialog.formatList()->setCurrentIndex(3);
    EXPECT_EQ(dialog.outputPath(), dir / "song.flac");
    EXPECT_EQ(dialog.extensionLabel()->text(), ".flac");
    dialog.nameEdit()->setText("Final.FLAC");
    EXPECT_EQ(dialog.outputPath(), dir / "Final.FLAC");

    Screen::instance().push(&dialog);
    dialog.formatList()->setCurrentIndex(2);
    dialog.nameEdit()->setText("song");
    savePicture(dialog.window(), "export-dialog.png");
    Screen::instance().pop(&dialog);
}

// Each choice reaches the file: it is what the export itself writes for those choices.
TEST_F(ExportDialogTest, TheChoicesMakeTheFile) {
    std::unique_ptr<Song> song = makeSong();
    const TimeTicks playPosition = TimeTicks::fromMilliseconds(1200);
    const struct {
        int format, channels, rate, range;
        bool click;
        ExportFormat kind;
        uint32_t channelCount, sampleRate;
        TimeTicks start;
    } cases[] = {
        {0, 0, 0, 0, false, ExportFormat::Wav, 2, 44100, TimeTicks()},
        {1, 1, 1, 1, true, ExportFormat::Wav24, 1, 48000, playPosition},
        {3, 0, 1, 0, false, ExportFormat::Flac24, 2, 48000, TimeTicks()},
        {4, 1, 0, 1, false, ExportFormat::OggVorbis, 1, 44100, playPosition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ExportDialog dialog(*song, playPosition, dir / "cache");
        dialog.formatList()->setCurrentIndex(c.format);
        dialog.channelsList()->setCurrentIndex(c.channels);
        dialog.rateList()->setCurrentIndex(c.rate);
        dialog.rangeList()->setCurrentIndex(c.range);
        dialog.metronomeCheck()->setChecked(c.click);
        exportNow(dialog);
        ASSERT_TRUE(dialog.lastResult().ok()) << dialog.lastResult().reason();
        EXPECT_TRUE(dialog.hasEnded());
        EXPECT_EQ(dialog.result(), 0);
        // Only the word that it is done, and where.
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].buttons, MessageBoxButtons::ShowFolderOk);
        EXPECT_TRUE(boxes.asked[0].text.startsWith("The mixdown is written: "));
        boxes.asked.clear();

        ExportOptions direct;
        direct.format = c.kind;
        direct.mixdown.channels = c.channelCount;
        direct.mixdown.sampleRate = c.sampleRate;
        direct.mixdown.start = c.start;
        direct.mixdown.click = c.click;
        direct.output = dir / ("direct" + std::string(extensionOf(c.kind)));
        ASSERT_TRUE(exportMixdown(*song, direct, nullptr, dir / "cache").ok());
        const fs::path written = dir / ("song" + std::string(extensionOf(c.kind)));
        if (c.kind != ExportFormat::OggVorbis) {
            EXPECT_TRUE(takefile::readAll(written) == takefile::readAll(direct.output));
        } else if (externaltool::available("soxi")) {
            // Each Ogg stream has a serial number of its own: the same audio, not the same bytes.
            for (const char* what : {"-t", "-c", "-r", "-s"}) {
                EXPECT_EQ(externaltool::run("soxi", {what, written.string()}).output,
                          externaltool::run("soxi", {what, direct.output.string()}).output)
                    << what;
            }
        }
        fs::remove(written);
        fs::remove(direct.output);
    }
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(ExportDialogTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    std::unique_ptr<Song> song = makeSong();
    takefile::writeAll(dir / "song.wav", "an older mixdown");
    ExportDialog dialog(*song, TimeTicks(), dir / "cache");
    boxes.answers = {MessageBoxAnswer::No};
    dialog.pressTitleButton();
    EXPECT_FALSE(dialog.isExporting());
    EXPECT_FALSE(dialog.hasEnded());
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "song.wav already exists in " +
                                       QString::fromStdString(dir.path().string()) +
                                       ".\n\nReplace it?");
    EXPECT_EQ(boxes.asked[0].buttons, MessageBoxButtons::YesNo);
    EXPECT_EQ(takefile::readAll(dir / "song.wav"), "an older mixdown");

    boxes.answers = {MessageBoxAnswer::Yes};
    exportNow(dialog);
    EXPECT_EQ(boxes.asked.size(), 3u) << "the question, and where the file is";
    EXPECT_TRUE(dialog.hasEnded());
    EXPECT_NE(takefile::readAll(dir / "song.wav"), "an older mixdown");
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{"song.wav"});
}

// What the system refuses is said in words; nothing is left, and the dialog stays open to
// choose again. What clashes with the song's own files is refused before anything starts.
TEST_F(ExportDialogTest, AFailureSaysWhyAndLeavesNothing) {
    std::unique_ptr<Song> song = makeSong();
    fs::create_directory(dir / "locked");
    {
        ReadOnlyFolder readOnly(dir / "locked");
        ASSERT_TRUE(readOnly.ok()) << readOnly.error;
        ExportDialog dialog(*song, TimeTicks(), dir / "cache");
        dialog.folderEdit()->setText(QString::fromStdString((dir / "locked").string()));
        dialog.formatList()->setCurrentIndex(2);
        exportNow(dialog);
        EXPECT_FALSE(dialog.hasEnded());
        EXPECT_TRUE(dialog.formatList()->isEnabled());
        ASSERT_EQ(boxes.asked.size(), 1u);
        const QString file = QString::fromStdString((dir / "locked" / "song.flac").string());
        EXPECT_TRUE(boxes.asked[0].text ==
                        "The mixdown could not be written to " + file +
                            ": that folder is on a disk that can only be read." ||
                    boxes.asked[0].text == "The mixdown could not be written to " + file +
                                               ": there is no permission to write in that folder.")
            << boxes.asked[0].text.toStdString();
        EXPECT_EQ(boxes.asked[0].icon, MessageBoxIcon::Error);
    }
    EXPECT_EQ(folderEntries(dir / "locked"), std::vector<std::string>{});

    boxes.asked.clear();
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache");
        const FileSizeLimit limit(50000); // far less than the song's 2.5 s in stereo
        exportNow(dialog);
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text,
                  "The mixdown could not be written to " +
                      QString::fromStdString((dir / "song.wav").string()) +
                      ": the disk is full (or the file is larger than it allows).");
    }
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{"locked"});

    boxes.asked.clear();
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache");
        dialog.folderEdit()->setText(QString::fromStdString((dir / "song.Audio").string()));
        // A take's own name there.
        const fs::path take = song->tracks()[0]->segments()[0]->path();
        dialog.nameEdit()->setText(QString::fromStdString(take.stem().string()));
        dialog.pressTitleButton();
        EXPECT_FALSE(dialog.isExporting());
        ASSERT_EQ(boxes.asked.size(), 1u) << "refused before the question to replace it";
        EXPECT_EQ(boxes.asked[0].text, "The mixdown could not be written to " +
                                           QString::fromStdString(take.string()) +
                                           ": the output is one of the song's takes.");
    }
}

TEST_F(ExportDialogTest, NothingToHearIsSaidAndNothingWritten) {
    const QString nothing = "There is nothing to export: no track has a take to hear from there "
                            "on, and the metronome is off.";
    {
        std::unique_ptr<Song> song = makeSong(true);
        ExportDialog dialog(*song, TimeTicks(), dir / "cache");
        exportNow(dialog);
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, nothing);
        EXPECT_FALSE(dialog.hasEnded());
        // The click is something to hear.
        dialog.metronomeCheck()->setChecked(true);
        exportNow(dialog);
        EXPECT_TRUE(dialog.hasEnded());
        fs::remove(dir / "song.wav");
    }
    boxes.asked.clear();
    ExportDialog::forgetChoices(); // the click of the export made

    std::unique_ptr<Song> song = makeSong();
    ExportDialog dialog(*song, TimeTicks::fromMilliseconds(2600), dir / "cache");
    dialog.rangeList()->setCurrentIndex(1);
    exportNow(dialog);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, nothing);
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

// Behind the done message the dialog says what it wrote, not that it is still exporting.
TEST_F(ExportDialogTest, BehindTheDoneMessageTheDialogSaysWhatItWrote) {
    std::unique_ptr<Song> song = makeSong();
    ExportDialog dialog(*song, TimeTicks(), dir / "cache");
    Screen::instance().push(&dialog);
    QString behind;
    boxes.onAsk = [&](const MessageBoxRequest&) {
        behind = dialog.statusLabel()->text();
        savePicture(dialog.window(), "export-dialog-done.png");
    };
    exportNow(dialog);
    ASSERT_TRUE(dialog.lastResult().ok()) << dialog.lastResult().reason();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(behind, "The mixdown is written: song.wav.");
    EXPECT_EQ(dialog.statusLabel()->text(), "The mixdown is written: song.wav.");
    Screen::instance().pop(&dialog);
}

// A long export (a take an hour in), cancelled from its softkey once the bar has moved: the
// dialog ends cancelled and no file is left. The song may be edited meanwhile.
TEST_F(ExportDialogTest, CancelInTheMiddleLeavesNoFile) {
    std::unique_ptr<Song> song = makeSong(false, 3600);
    ExportDialog dialog(*song, TimeTicks(), dir / "cache");
    Screen::instance().push(&dialog);
    dialog.formatList()->setCurrentIndex(3);
    dialog.pressTitleButton();
    ASSERT_TRUE(dialog.isExporting());
    EXPECT_TRUE(dialog.progressBar()->isVisible());
    EXPECT_FALSE(dialog.formatList()->isEnabled());
    EXPECT_EQ(dialog.titleButton()->text(), "Hide");
    EXPECT_EQ(dialog.statusLabel()->text(), "Exporting to song.flac...");
    song->tracks()[0]->setVolume(7);
    song->removeTrack(song->tracks()[1].get());
    ASSERT_TRUE(
        runUntil([&] { return dialog.progressBar()->value() > 0 || !dialog.isExporting(); }));
    ASSERT_TRUE(dialog.isExporting()) << "an hour of FLAC took less than a progress step";
    savePicture(dialog.window(), "export-dialog-progress.png");
    dialog.actionSoftkey()->click();
    EXPECT_FALSE(dialog.hasEnded()) << "ends once the worker has stopped";
    ASSERT_TRUE(runUntil([&] { return dialog.hasEnded(); }));
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.lastResult().outcome, ExportResult::Outcome::Cancelled);
    Screen::instance().pop(&dialog);
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
}

// "Export mixdown..." in the song window's menu opens the dialog for the window's song.
class ExportFromSongWindow : public SongWindowFixture {};

TEST_F(ExportFromSongWindow, TheMenuItemOpensTheDialog) {
    open(scriptedSettings());
    QString shownName;
    QString shownTitle;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<ExportDialog*>(Screen::instance().runningDialog());
        ASSERT_NE(dialog, nullptr);
        shownTitle = dialog->title();
        shownName = dialog->nameEdit()->text();
        dialog->actionSoftkey()->click();
    });
    window->onCommand(SongWindow::kExportMixdown);
    EXPECT_EQ(shownTitle, "Export mixdown");
    EXPECT_EQ(shownName, "demo");
    EXPECT_TRUE(asked.empty());
}

} // namespace

namespace {

// "Hide" while the export runs: the dialog ends, the export goes on behind the song, which is
// edited and played meanwhile, and the window says when the file is written.
TEST_F(ExportFromSongWindow, AHiddenExportGoesOnBehindTheSong) {
    open(scriptedSettings());
    Song& song = window->song();
    Track* track = song.addTrack();
    // A second take five minutes in, so that the export runs long enough to be hidden.
    for (const int64_t atMs : {int64_t{0}, int64_t{300'000}}) {
        const fs::path take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(44100, 1000)));
        auto segment = std::make_unique<Segment>(TimeTicks::fromMilliseconds(atMs));
        segment->setFile(take);
        track->addSegment(std::move(segment));
    }
    bool hidden = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<ExportDialog*>(Screen::instance().runningDialog());
        ASSERT_NE(dialog, nullptr);
        dialog->formatList()->setCurrentIndex(2);
        dialog->titleButton()->click();
        ASSERT_TRUE(dialog->isExporting());
        ASSERT_EQ(dialog->titleButton()->text(), "Hide");
        dialog->titleButton()->click();
        hidden = dialog->hasEnded();
    });
    window->onCommand(SongWindow::kExportMixdown);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(window->menuItem(SongWindow::kExportMixdown)->isEnabled())
        << "one export at a time";
    track->setVolume(5);
    window->togglePlayback();
    EXPECT_TRUE(window->isPlaying());
    ASSERT_TRUE(runUntil([&] { return !asked.empty(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The mixdown is written: " +
                                 QString::fromStdString((dir / "demo.flac").string()) + ".");
    EXPECT_TRUE(window->menuItem(SongWindow::kExportMixdown)->isEnabled());
    EXPECT_TRUE(fs::is_regular_file(dir / "demo.flac"));
    window->togglePlayback();
}

} // namespace

// "Stems" writes one file per track into a folder beside the mix, says where they went with
// "Show folder", and the next dialog starts from the choices of the export made.
TEST_F(ExportDialogTest, StemsGoBesideTheMixAndTheNextDialogRemembersTheChoices) {
    std::unique_ptr<Song> song = makeSong();
    QStringList shown;
    setFolderShower([&shown](const QString& folder) { shown << folder; });
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache");
        EXPECT_FALSE(dialog.stemsCheck()->isChecked());
        dialog.formatList()->setCurrentIndex(2);
        dialog.channelsList()->setCurrentIndex(1);
        dialog.stemsCheck()->setChecked(true);
        EXPECT_EQ(dialog.stemsFolder(), dir / "song stems");
        Screen::instance().push(&dialog);
        savePicture(dialog.window(), "export-dialog-stems.png");
        Screen::instance().pop(&dialog);
        boxes.answers = {MessageBoxAnswer::ShowFolder};
        exportNow(dialog);
        ASSERT_TRUE(dialog.lastResult().ok()) << dialog.lastResult().reason();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(
            boxes.asked[0].text,
            "The mixdown is written: " + QString::fromStdString((dir / "song.flac").string()) +
                ".\n\nThe stems are in " + QString::fromStdString((dir / "song stems").string()) +
                ".");
        const std::unique_ptr<QMessageBox> said = makeMessageBox(nullptr, boxes.asked[0]);
        said->adjustSize();
        savePicture(said.get(), "export-done.png");
        EXPECT_EQ(shown, QStringList{QString::fromStdString((dir / "song stems").string())});
        setFolderShower({});
    }
    EXPECT_EQ(folderEntries(dir / "song stems"),
              (std::vector<std::string>{"Track 1.flac", "Track 2.flac"}));
    // Each stem is the song with only its track heard.
    for (size_t t = 0; t < 2; ++t) {
        Song alone(dir / "song.zelproj");
        alone.tracks()[1 - t]->toggleMuted();
        ExportOptions direct;
        direct.format = ExportFormat::Flac16;
        direct.mixdown.channels = 1;
        direct.output = dir / "direct.flac";
        ASSERT_TRUE(exportMixdown(alone, direct, nullptr, dir / "cache").ok());
        EXPECT_TRUE(
            takefile::readAll(direct.output) ==
            takefile::readAll(dir / "song stems" / ("Track " + std::to_string(t + 1) + ".flac")));
        fs::remove(direct.output);
    }

    ExportDialog again(*song, TimeTicks(), dir / "cache");
    EXPECT_EQ(again.formatList()->currentIndex(), 2);
    EXPECT_EQ(again.channelsList()->currentIndex(), 1);
    EXPECT_TRUE(again.stemsCheck()->isChecked());
    EXPECT_EQ(again.nameEdit()->text(), "song") << "the name follows the song";
}

// The choices of an export made are stored beside the settings and the next run's dialog
// starts from them; a stored choice that names no entry any more is the default, and a store
// with no key is left without one.
TEST_F(ExportDialogTest, TheChoicesAreStoredForTheNextRunAndAStaleOneIsTheDefault) {
    std::unique_ptr<Song> song = makeSong();
    const fs::path config = dir / "config";
    {
        // The settings accepted once: the key exists.
        const auto key = platform::SettingsKey::create(config, "Software/Korvalt");
        ASSERT_NE(key, nullptr);
        key->set("WaveInDevice", 0);
    }
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache", config);
        EXPECT_EQ(dialog.formatList()->currentIndex(), 0) << "nothing stored yet";
        dialog.formatList()->setCurrentIndex(3);
        dialog.channelsList()->setCurrentIndex(1);
        dialog.rateList()->setCurrentIndex(1);
        dialog.rangeList()->setCurrentIndex(1);
        dialog.metronomeCheck()->setChecked(true);
        exportNow(dialog);
        ASSERT_TRUE(dialog.lastResult().ok()) << dialog.lastResult().reason();
    }
    ExportDialog::forgetChoices(); // a new run
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache", config);
        EXPECT_EQ(dialog.formatList()->currentIndex(), 3);
        EXPECT_EQ(dialog.channelsList()->currentIndex(), 1);
        EXPECT_EQ(dialog.rateList()->currentIndex(), 1);
        EXPECT_EQ(dialog.rangeList()->currentIndex(), 1);
        EXPECT_TRUE(dialog.metronomeCheck()->isChecked());
        EXPECT_FALSE(dialog.stemsCheck()->isChecked());
    }
    {
        const auto key = platform::SettingsKey::open(config, "Software/Korvalt");
        ASSERT_NE(key, nullptr);
        std::u16string format;
        ASSERT_TRUE(key->queryText("ExportFormat", format));
        EXPECT_EQ(format, u"flac24") << "what it is, not where it stands in the list";
        uint32_t rate = 0;
        ASSERT_TRUE(key->query("ExportRate", rate));
        EXPECT_EQ(rate, 48000u);
        // Choices that no longer exist, or were never offered.
        key->setText("ExportFormat", u"mp3");
        key->set("ExportChannels", 6);
        key->set("ExportRate", 96000);
        key->set("ExportRange", 7);
        key->set("ExportStems", 1);
    }
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache", config);
        EXPECT_EQ(dialog.formatList()->currentIndex(), 0);
        EXPECT_EQ(dialog.channelsList()->currentIndex(), 0);
        EXPECT_EQ(dialog.rateList()->currentIndex(), 0);
        EXPECT_EQ(dialog.rangeList()->currentIndex(), 0);
        EXPECT_TRUE(dialog.metronomeCheck()->isChecked()) << "the sound ones stay";
        EXPECT_TRUE(dialog.stemsCheck()->isChecked());
    }

    // Before the settings were ever accepted there is no key, and an export makes none.
    ExportDialog::forgetChoices();
    const fs::path fresh = dir / "fresh";
    {
        ExportDialog dialog(*song, TimeTicks(), dir / "cache", fresh);
        dialog.channelsList()->setCurrentIndex(1);
        exportNow(dialog);
        ASSERT_TRUE(dialog.lastResult().ok()) << dialog.lastResult().reason();
    }
    EXPECT_EQ(platform::SettingsKey::open(fresh, "Software/Korvalt"), nullptr);
    ExportDialog again(*song, TimeTicks(), dir / "cache", fresh);
    EXPECT_EQ(again.channelsList()->currentIndex(), 1) << "still remembered for this run";
}
