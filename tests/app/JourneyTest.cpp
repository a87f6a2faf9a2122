// The whole journey of a new user, run in-process on the offscreen platform: the first-run
// message and the settings, a new song, a recorded take saved, the song opened again from the
// list, and deleted with its audio.
#include "app/RecentSongs.h"
#include "app/Startup.h"
#include "device/DeviceFormatList.h"
#include "device/StoredSettings.h"
#include "model/Song.h"
#include "platform/host/ScriptedWaveDriver.h"
#include "platform/host/ScriptedWaveStream.h"
#include "platform/host/SettingsKey.h"
#include "tests/device/PulseServer.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/ScreensFolder.h"
#include "tests/support/TempDir.h"
#include "ui/dialogs/NewSongDialog.h"
#include "ui/dialogs/ProjectChooser.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/framework/DocumentList.h"
#include "ui/framework/MessageBox.h"
#include "ui/framework/PopupMenu.h"
#include "ui/framework/Screen.h"
#include "ui/song/SongWindow.h"
#include "ui/song/TrackView.h"

#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::WaveDirection;

// Steps of a run, each waiting until the screen shows what it needs; a timer walks them while
// start-up's modal loops run. A step's action may run a nested loop (a dialog): the walk goes
// on to the next steps from inside it.
class Script {
public:
    // Asked again and again until it is true; may do work meanwhile (feed buffers, say).
    using Ready = std::function<bool()>;
    using Act = std::function<void()>;
    void add(
        Ready ready, Act act = [] {}) {
        steps.push_back({std::move(ready), std::move(act)});
    }
    void start() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (next < steps.size() && steps[next].ready()) {
                // Acted on from a timer of its own: a timer does not fire again while its own
                // slot runs, and the action may run a dialog's loop for a long time.
                QTimer::singleShot(0, &timer, steps[next++].act);
            }
        });
        timer.start(5);
    }
    bool finished() const { return next == steps.size(); }
    size_t reached() const { return next; }

private:
    struct Step {
        Ready ready;
        Act act;
    };
    std::vector<Step> steps;
    size_t next = 0;
    QTimer timer;
};

template <class T> T* running() {
    return dynamic_cast<T*>(Screen::instance().runningDialog());
}

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back(r.text.toStdString());
            return r.buttons == MessageBoxButtons::YesNo ||
                           r.buttons == MessageBoxButtons::SaveYesNo
                       ? MessageBoxAnswer::Yes
                       : MessageBoxAnswer::Ok;
        });
        setPopupMenuChooser([](const QMenu&) { return DocumentList::kDeleteCommand; });
    }
    void TearDown() override {
        setMessageBoxAnswerer({});
        setPopupMenuChooser({});
    }

    int runStartup(platform::WaveDriver* driver, Script& script) {
        StartupOptions options;
        options.driver = driver;
        options.configFolder = config.path();
        options.documentsFolder = documents;
        script.start();
        return Startup(options).run();
    }

    // The first run's steps up to a song window for a new song named Demo.
    void firstRunUntilNewSong(Script& s) {
        s.add([] { return running<SettingsDialog>() != nullptr; },
              [] { running<SettingsDialog>()->titleButton()->click(); });
        s.add([] { return running<ProjectChooser>() != nullptr; },
              [] { running<ProjectChooser>()->actionSoftkey()->click(); }); // "New"
        s.add(
            [] {
                auto* dialog = running<NewSongDialog>();
                return dialog != nullptr && dialog->folderTree()->topLevelItemCount() > 0 &&
                       dialog->folderTree()->topLevelItem(0)->childCount() > 0;
            },
            [] {
                auto* dialog = running<NewSongDialog>();
                QTreeWidget* tree = dialog->folderTree();
                tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // Documents/Songs
                QTest::keyClicks(dialog->fileNameEdit(), "Demo");
                dialog->titleButton()->click();
            });
        s.add([] { return running<SongWindow>() != nullptr; },
              [] {
                  auto* window = running<SongWindow>();
                  window->trackView().addTrack();
                  window->onCommand(SongWindow::kStartRecording);
                  EXPECT_TRUE(window->isRecording());
              });
    }

    // Saves, closes the window, and leaves the run.
    static void saveAndClose(Script& s) {
        s.add([] { return true; },
              [] {
                  auto* window = running<SongWindow>();
                  window->onCommand(kActionSoftkey); // stop
                  window->onCommand(SongWindow::kSaveSong);
                  window->titleButton()->click();
              });
    }

    // The second run: the chooser lists Demo; a tap opens it.
    static void openDemoFromTheList(Script& s, std::string& listed) {
        s.add(
            [] {
                auto* chooser = running<ProjectChooser>();
                return chooser != nullptr &&
                       chooser->documentList().window()->topLevelItemCount() == 1;
            },
            [&listed] {
                auto* chooser = running<ProjectChooser>();
                QTreeWidget* list = chooser->documentList().window();
                listed = chooser->documentList().paths()[0].string();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->topLevelItem(0)).center());
            });
    }

    // `position`: where the take went; `placement`: the segment's attributes after its
    // position, for a take that skips its first frames.
    void checkTheSavedSong(const fs::path& project, TimeTicks takeLength,
                           TimeTicks position = TimeTicks(), const std::string& placement = "") {
        ASSERT_TRUE(fs::exists(project));
        Song song(project);
        ASSERT_EQ(song.tracks().size(), 1u);
        ASSERT_EQ(song.tracks()[0]->segments().size(), 1u);
        const Segment& segment = *song.tracks()[0]->segments()[0];
        EXPECT_EQ(segment.position(), position);
        EXPECT_EQ(segment.length(), takeLength);
        const std::string take = segment.path().filename().string();
        // The project file, byte for byte as the format prescribes for this song.
        const std::string expected =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "\n"
            "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" beatNoteType=\"4\">\n"
            "    <tracks>\n"
            "        <track name=\"Track 1\" volume=\"255\" pan=\"0\" muted=\"false\">\n"
            "            <segment waveFile=\"" +
            take + "\" position=\"" + std::to_string(position.count()) + "\"" + placement +
            "/>\n"
            "        </track>\n"
            "    </tracks>\n"
            "</zelProject>";
        EXPECT_EQ(takefile::readAll(project), expected);
        EXPECT_EQ(take.size(), 11u) << "zel, four hexadecimal digits, .wav: " << take;
    }

    TempDir home;
    TempDir config;
    fs::path documents = home / "Documents"; // missing: start-up must cope
    std::vector<std::string> messages;
};

platform::ScriptedWaveStream* newest(platform::ScriptedWaveDriver& driver, WaveDirection d) {
    for (size_t i = driver.openCount(); i-- > 0;) {
        if (auto* s = driver.stream(i); s != nullptr && s->direction() == d) {
            return s;
        }
    }
    return nullptr;
}

TEST_F(Journey, ANewUserRecordsSavesReopensAndDeletesASong) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    int captured = 0;

    // The settings' default count-in: one measure of four beats at 120 beats per minute,
    // each beat rounded to whole frames of the output; as long in the input's frames, which
    // the take leaves out.
    const DeviceFormatList formats(driver);
    const platform::WaveFormat inFormat = formats.inputs()[formats.defaultInputIndex()].format;
    const platform::WaveFormat outFormat = formats.outputs()[formats.defaultOutputIndex()].format;
    const uint64_t countInOut =
        4 * static_cast<uint64_t>(0.5f * static_cast<float>(outFormat.samplesPerSec) + 0.5f);
    const uint64_t countIn = countInOut * inFormat.samplesPerSec / outFormat.samplesPerSec;

    Script first;
    firstRunUntilNewSong(first);
    first.add([&] {
        // The count-in and 2 s of scripted input in the format of the first entry, with the
        // output running.
        auto* in = newest(driver, WaveDirection::Input);
        auto* out = newest(driver, WaveDirection::Output);
        const auto& f = in->format();
        const uint32_t bytes = 8192u * f.channels * (f.bitsPerSample / 8);
        const int wanted = static_cast<int>((countIn + 2 * f.samplesPerSec + 8191) / 8192);
        if (captured < wanted) {
            in->complete(std::vector<uint8_t>(bytes, static_cast<uint8_t>(100 + captured)));
            out->complete();
            ++captured;
        }
        return captured >= wanted;
    });
    saveAndClose(first);
    EXPECT_EQ(runStartup(&driver, first), 0);
    ASSERT_TRUE(first.finished()) << "stopped at step " << first.reached();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0], "This appears to be the first time you have run Korvalt on this "
                           "device. You must now set up the application before you can use it.");

    // The new song went into the "Songs" folder that a fresh machine gets.
    const fs::path project = documents / "Songs" / "Demo.zelproj";
    // Recorded in the entry the first run preselected, mono 44100 Hz 16-bit.
    EXPECT_EQ(inFormat, platform::WaveFormat::pcm(1, 44100, 16));
    checkTheSavedSong(project,
                      TimeTicks::fromFrames(8192ull * captured - countIn, inFormat.samplesPerSec));

    // Again: settings are there, so the chooser comes first and lists Demo.
    messages.clear();
    std::string listed;
    bool reopened = false;
    Script second;
    openDemoFromTheList(second, listed);
    second.add([] { return running<SongWindow>() != nullptr; },
               [&] {
                   auto* window = running<SongWindow>();
                   const Song& song = window->song();
                   reopened = song.tracks().size() == 1 &&
                              song.tracks()[0]->segments().size() == 1 &&
                              song.tracks()[0]->segments()[0]->hasAudio();
                   window->titleButton()->click();
               });
    EXPECT_EQ(runStartup(&driver, second), 0);
    ASSERT_TRUE(second.finished()) << "stopped at step " << second.reached();
    EXPECT_EQ(listed, project.string());
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(messages.empty()) << messages[0];

    // And delete it from the list: the project file, the takes and the audio folder go.
    const fs::path audio = Song::audioFolderFor(project);
    ASSERT_TRUE(fs::exists(audio));
    Script third;
    third.add([] { return running<ProjectChooser>() != nullptr; },
              [] {
                  QTreeWidget* list = running<ProjectChooser>()->documentList().window();
                  QTest::mousePress(list->viewport(), Qt::RightButton, {},
                                    list->visualItemRect(list->topLevelItem(0)).center());
              });
    third.add(
        [] { return running<ProjectChooser>()->documentList().window()->topLevelItemCount() == 0; },
        [] { running<ProjectChooser>()->titleButton()->click(); });
    EXPECT_EQ(runStartup(&driver, third), 0);
    ASSERT_TRUE(third.finished()) << "stopped at step " << third.reached();
    EXPECT_FALSE(fs::exists(project));
    EXPECT_FALSE(fs::exists(audio));
    EXPECT_TRUE(fs::exists(documents / "Songs")) << "only the song goes";
}

// Songs made beside each other in the documents folder, settings stored: later runs go
// straight to the chooser, or to the song given.
class JourneyWithSongs : public Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
        driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
        saveStoredSettings(config.path(), 0, 0, 0, 1, 1);
        fs::create_directories(documents / "Songs");
        const auto now = fs::file_time_type::clock::now();
        int tracks = 0; // Alpha none, Beta one, Gamma two; Gamma the newest
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            Song made(song(name));
            for (int i = 0; i < tracks; ++i) {
                made.addTrack();
            }
            ASSERT_TRUE(made.save());
            fs::last_write_time(song(name), now - std::chrono::hours(3 - tracks));
            ++tracks;
        }
    }
    fs::path song(const char* name) const {
        return documents / "Songs" / (std::string(name) + ".zelproj");
    }
    static std::vector<std::string> listedNames() {
        std::vector<std::string> names;
        for (const fs::path& p : running<ProjectChooser>()->documentList().paths()) {
            names.push_back(p.stem().string());
        }
        return names;
    }
    static void tapSong(const fs::path& path) {
        auto* chooser = running<ProjectChooser>();
        const auto& paths = chooser->documentList().paths();
        const auto at = std::find(paths.begin(), paths.end(), path) - paths.begin();
        QTreeWidget* list = chooser->documentList().window();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(static_cast<int>(at))).center());
    }

    platform::ScriptedWaveDriver driver;
};

// "Open song..." leaves the song (asking about its changes) for the chooser, where the song
// just left is listed first, and another song opens; closing that window ends the program.
TEST_F(JourneyWithSongs, OpenSongReturnsToTheChooserAndOpensAnother) {
    std::vector<std::string> firstListing;
    std::vector<std::string> secondListing;
    std::vector<fs::path> opened;
    size_t asked = 0;
    Script s;
    s.add([] { return running<ProjectChooser>() != nullptr; },
          [&] {
              firstListing = listedNames();
              tapSong(song("Beta"));
          });
    s.add([] { return running<SongWindow>() != nullptr; },
          [&] {
              auto* window = running<SongWindow>();
              opened.push_back(window->song().path());
              window->trackView().addTrack(); // an unsaved change
              asked = messages.size();
              window->onCommand(SongWindow::kOpenSong);
          });
    s.add([] { return running<ProjectChooser>() != nullptr; },
          [&] {
              secondListing = listedNames();
              tapSong(song("Gamma"));
          });
    s.add([] { return running<SongWindow>() != nullptr; },
          [&] {
              auto* window = running<SongWindow>();
              opened.push_back(window->song().path());
              window->titleButton()->click();
          });
    EXPECT_EQ(runStartup(&driver, s), 0);
    ASSERT_TRUE(s.finished()) << "stopped at step " << s.reached();
    EXPECT_EQ(opened, (std::vector<fs::path>{song("Beta"), song("Gamma")}));
    ASSERT_GT(messages.size(), asked);
    EXPECT_EQ(messages[asked],
              "The composition has unsaved changes. Are you sure you would like to quit?");
    EXPECT_EQ(firstListing, (std::vector<std::string>{"Gamma", "Beta", "Alpha"})) << "newest first";
    EXPECT_EQ(secondListing, (std::vector<std::string>{"Beta", "Gamma", "Alpha"}))
        << "the song opened last first";
    EXPECT_EQ(Song(song("Beta")).tracks().size(), 1u) << "Yes let the change go";
    EXPECT_EQ(RecentSongs(config.path()).read(),
              (std::vector<fs::path>{song("Gamma"), song("Beta")}));
}

// Given a song, start-up opens it after the settings check, without the chooser.
TEST_F(JourneyWithSongs, ASongGivenOnTheCommandLineOpensDirectly) {
    bool chooserShown = false;
    fs::path opened;
    size_t tracks = 0;
    Script s;
    s.add(
        [&] {
            chooserShown = chooserShown || running<ProjectChooser>() != nullptr;
            return running<SongWindow>() != nullptr;
        },
        [&] {
            auto* window = running<SongWindow>();
            opened = window->song().path();
            tracks = window->song().tracks().size();
            window->titleButton()->click();
        });
    StartupOptions options;
    options.driver = &driver;
    options.configFolder = config.path();
    options.documentsFolder = documents;
    options.projectPath = song("Gamma");
    s.start();
    EXPECT_EQ(Startup(options).run(), 0);
    ASSERT_TRUE(s.finished());
    EXPECT_FALSE(chooserShown);
    EXPECT_EQ(opened, song("Gamma"));
    EXPECT_EQ(tracks, 2u);
    EXPECT_EQ(RecentSongs(config.path()).read(), std::vector<fs::path>{song("Gamma")});
}

// The devices of a wave driver whose scan waits until the test lets it go on (or, so that a
// fault cannot hang the test, for at most a minute).
class HeldWaveDriver : public platform::WaveDriver {
public:
    explicit HeldWaveDriver(platform::WaveDriver& devices) : inner(devices) {}
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    uint32_t deviceCount(WaveDirection direction) override {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::minutes(1), [this] { return released; });
        return inner.deviceCount(direction);
    }
    bool capabilities(WaveDirection direction, uint32_t id, platform::WaveCaps& caps) override {
        return inner.capabilities(direction, id, caps);
    }
    bool defaultDevice(WaveDirection direction, uint32_t& id) override {
        return inner.defaultDevice(direction, id);
    }
    std::unique_ptr<platform::WaveStream> open(WaveDirection direction, uint32_t id,
                                               const platform::WaveFormat& format,
                                               platform::WaveClient* client) override {
        return inner.open(direction, id, format, client);
    }

private:
    platform::WaveDriver& inner;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

// A song given on the command line is shown while the devices are still being scanned; its
// devices open when the list arrives, with no one asking.
TEST_F(JourneyWithSongs, ASongGivenIsShownBeforeTheDevicesAreScanned) {
    HeldWaveDriver held(driver);
    bool silentAtFirst = false;
    bool pendingAtFirst = false;
    bool opened = false;
    Script s;
    s.add([] { return running<SongWindow>() != nullptr; },
          [&] {
              auto* window = running<SongWindow>();
              silentAtFirst =
                  !window->settings().output->isOpen() && !window->settings().input->isOpen();
              pendingAtFirst = window->devicesPending();
              held.release();
          });
    s.add([] { return running<SongWindow>()->settings().output->isOpen(); },
          [&] {
              auto* window = running<SongWindow>();
              opened = window->settings().input->isOpen() && !window->devicesPending();
              window->titleButton()->click();
          });
    StartupOptions options;
    options.driver = &held;
    options.configFolder = config.path();
    options.documentsFolder = documents;
    options.projectPath = song("Gamma");
    s.start();
    EXPECT_EQ(Startup(options).run(), 0);
    ASSERT_TRUE(s.finished()) << "stopped at step " << s.reached();
    EXPECT_TRUE(silentAtFirst) << "no device before the scan";
    EXPECT_TRUE(pendingAtFirst);
    EXPECT_TRUE(opened) << "both stored devices opened from the list";
}

TEST_F(Journey, CancellingTheFirstSettingsEndsTheProgram) {
    platform::ScriptedWaveDriver driver;
    Script script;
    script.add([] { return running<SettingsDialog>() != nullptr; },
               [] { running<SettingsDialog>()->actionSoftkey()->click(); }); // "Cancel"
    EXPECT_EQ(runStartup(&driver, script), 0);
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "You cannot run Korvalt unless you set it up!");
    EXPECT_FALSE(Screen::instance().isVisible()) << "no chooser was shown";
}

TEST_F(Journey, AFirstRunShowsTheSettingsWithEveryEntry) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    int inputs = -1;
    int outputs = -1;
    Script script;
    script.add([] { return running<SettingsDialog>() != nullptr; },
               [&] {
                   auto* dialog = running<SettingsDialog>();
                   inputs = dialog->inputCombo()->count();
                   outputs = dialog->outputCombo()->count();
                   dialog->actionSoftkey()->click(); // "Cancel"
               });
    EXPECT_EQ(runStartup(&driver, script), 0);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(inputs, 6);
    EXPECT_EQ(outputs, 12);
}

// FIFOs in the places of the settings store and of the list of recent songs, which an open
// would wait on for a writer: start-up goes on as on a first run, says that the settings
// cannot be saved and why, and shows the song list; both FIFOs stay as they were.
TEST_F(Journey, FifosInPlaceOfTheSettingsAndTheRecentSongsHoldNothingUp) {
    const fs::path store = platform::SettingsKey::storeFile(config.path());
    const fs::path recent = RecentSongs(config.path()).path();
    fs::create_directories(store.parent_path());
    ASSERT_EQ(::mkfifo(store.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(recent.c_str(), 0644), 0);
    platform::ScriptedWaveDriver driver;
    Script script;
    script.add([] { return running<SettingsDialog>() != nullptr; },
               [] { running<SettingsDialog>()->titleButton()->click(); }); // OK
    script.add([] { return running<ProjectChooser>() != nullptr; },
               [] { running<ProjectChooser>()->titleButton()->click(); });
    int exitCode = -1;
    EXPECT_TRUE(fifowatchdog::returnsWithoutAWriter({store, recent}, [&] {
        exitCode = runStartup(&driver, script);
    })) << "waited for a writer";
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(script.finished()) << "stopped at step " << script.reached();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with("This appears to be the first time")) << messages[0];
    const std::string why = "not a regular file (a FIFO) (writing " + store.native() + ")";
    EXPECT_EQ(messages[1], "The settings could not be saved: " + why +
                               ".\n\nKorvalt uses them until it ends, and asks for them again "
                               "the next time it starts.");
    EXPECT_EQ(fs::status(store).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status(recent).type(), fs::file_type::fifo);
}

TEST_F(Journey, WithTheSettingsStoredNoDeviceOpensBeforeASongDoes) {
    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    saveStoredSettings(config.path(), 0, 0, 0, 1, 1);
    size_t openWhileListing = 99;
    Script script;
    script.add([] { return running<ProjectChooser>() != nullptr; },
               [&] {
                   openWhileListing = driver.openCount();
                   running<ProjectChooser>()->actionSoftkey()->click(); // "New"
               });
    script.add([] { return running<NewSongDialog>() != nullptr; },
               [] {
                   auto* dialog = running<NewSongDialog>();
                   QTreeWidget* tree = dialog->folderTree();
                   tree->setCurrentItem(tree->topLevelItem(0));
                   QTest::keyClicks(dialog->fileNameEdit(), "Demo");
                   dialog->titleButton()->click();
               });
    size_t openWithTheSong = 0;
    script.add([] { return running<SongWindow>() != nullptr; },
               [&] {
                   openWithTheSong = driver.openCount();
                   running<SongWindow>()->titleButton()->click();
               });
    EXPECT_EQ(runStartup(&driver, script), 0);
    ASSERT_TRUE(script.finished()) << "stopped at step " << script.reached();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(openWhileListing, 0u);
    EXPECT_EQ(openWithTheSong, 2u) << "the input, then the output";
    EXPECT_EQ(driver.calls()[0], "in0 open");
}

// Settings stored by name: a device found at its new place opens silently; one that is gone
// gives way to the default device, with a message naming both.
TEST_F(Journey, StoredDevicesAreFoundByNameAndAGoneOneIsNamedInAMessage) {
    StoredSettings stored;
    stored.inputIndex = 0;
    stored.outputIndex = 1;
    stored.input = {u"USB mic", platform::WaveFormat::pcm(1, 48000, 16)};
    stored.output = {u"USB speaker", platform::WaveFormat::pcm(2, 44100, 16)};
    saveStoredSettings(config.path(), stored);

    platform::ScriptedWaveDriver driver;
    driver.addDevice(WaveDirection::Input, {u"mic", 0xFFF, 1});
    driver.addDevice(WaveDirection::Input, {u"USB mic", platform::kWaveFormat48M16, 1});
    driver.addDevice(WaveDirection::Output, {u"speaker", 0xFFF, 2});
    driver.setDefaultDevice(WaveDirection::Output, 0);
    Script script;
    script.add([] { return running<ProjectChooser>() != nullptr; },
               [] { running<ProjectChooser>()->actionSoftkey()->click(); }); // "New"
    script.add([] { return running<NewSongDialog>() != nullptr; },
               [] {
                   auto* dialog = running<NewSongDialog>();
                   QTreeWidget* tree = dialog->folderTree();
                   tree->setCurrentItem(tree->topLevelItem(0));
                   QTest::keyClicks(dialog->fileNameEdit(), "Demo");
                   dialog->titleButton()->click();
               });
    std::vector<platform::WaveFormat> opened;
    script.add([] { return running<SongWindow>() != nullptr; },
               [&] {
                   for (size_t i = 0; i < driver.openCount(); ++i) {
                       opened.push_back(driver.stream(i)->format());
                   }
                   running<SongWindow>()->titleButton()->click();
               });
    EXPECT_EQ(runStartup(&driver, script), 0);
    ASSERT_TRUE(script.finished()) << "stopped at step " << script.reached();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The output device \"USB speaker\" is not connected. Korvalt uses "
                           "\"speaker\" until you choose another in Settings...");
    EXPECT_EQ(driver.calls()[0], "in1 open") << "USB mic, found by its name";
    EXPECT_EQ(driver.calls()[1], "out0 open") << "the default output";
    EXPECT_EQ(opened, (std::vector<platform::WaveFormat>{platform::WaveFormat::pcm(1, 48000, 16),
                                                         platform::WaveFormat::pcm(2, 44100, 16)}));
}

TEST_F(Journey, PictureOfTheFirstRunMessage) {
    const fs::path screens = screensFolder();
    auto box = makeMessageBox(nullptr,
                              {"This appears to be the first time you have run Korvalt on this "
                               "device. You must now set up the application before you can use it.",
                               "Korvalt", MessageBoxIcon::Information, MessageBoxButtons::Ok});
    box->adjustSize();
    box->show();
    QImage image(box->size(), QImage::Format_RGB32);
    box->render(&image);
    EXPECT_FALSE(QFontInfo(box->font()).family().isEmpty());
    EXPECT_TRUE(image.save(QString::fromStdString((screens / "first-run.png").string())));
}

TEST_F(Journey, TheSameJourneyOverPulseAudio) {
    KORVALT_REQUIRE_TOOL("pulseaudio");
    KORVALT_REQUIRE_TOOL("pactl");
    KORVALT_REQUIRE_TOOL("parec");
    PulseServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(server.startMonitorReader(error)) << error;
    std::this_thread::sleep_for(std::chrono::seconds(2));

    Script first;
    firstRunUntilNewSong(first);
    first.add([] {
        return running<SongWindow>()->trackView().playPosition() >=
               TimeTicks::fromMilliseconds(2000);
    });
    saveAndClose(first);
    EXPECT_EQ(runStartup(nullptr, first), 0);
    ASSERT_TRUE(first.finished()) << "stopped at step " << first.reached();

    const fs::path project = documents / "Songs" / "Demo.zelproj";
    Song saved(project);
    ASSERT_EQ(saved.tracks().size(), 1u);
    ASSERT_EQ(saved.tracks()[0]->segments().size(), 1u);
    const TimeTicks length = saved.tracks()[0]->segments()[0]->length();
    // What the input captured while the position went to 2 s, less what was still in the
    // driver at the stop.
    EXPECT_GE(length, TimeTicks::fromMilliseconds(1000));
    // The take went where it lines up with what was heard while it was recorded from 0: a
    // little after 0, or at 0 without the first frames, captured before anything was heard.
    const Segment& segment = *saved.tracks()[0]->segments()[0];
    EXPECT_TRUE(segment.offset() == 0 || segment.position() == TimeTicks())
        << segment.position().count() << " ticks, from frame " << segment.offset();
    const double start = static_cast<double>(segment.position().count()) / 96000 -
                         static_cast<double>(segment.offset()) / 44100;
    EXPECT_LT(std::abs(start), 0.25) << "a round trip of a few buffers at most";
    checkTheSavedSong(project, length, segment.position(),
                      segment.playsWholeTake()
                          ? std::string()
                          : " offset=\"" + std::to_string(segment.offset()) + "\" length=\"" +
                                std::to_string(segment.frameCount()) + "\"");

    std::string listed;
    Script second;
    openDemoFromTheList(second, listed);
    second.add([] { return running<SongWindow>() != nullptr; },
               [] { running<SongWindow>()->titleButton()->click(); });
    EXPECT_EQ(runStartup(nullptr, second), 0);
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(listed, project.string());
    server.stop();
}

} // namespace
