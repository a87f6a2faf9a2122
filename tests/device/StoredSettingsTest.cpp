// The five stored values under "Software/Korvalt" in a temporary configuration folder: presence,
// defaults, round trips, unreadable values and a store that cannot be written.
#include "device/StoredSettings.h"
#include "platform/host/SettingsKey.h"
#include "tests/support/FifoWatchdog.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Saves settings into a store file below a fresh temporary folder and loads them back, so no test
// touches another's values. A test fills the store through saveStoredSettings or writes the INI
// text itself with writeFile, then reads it through load or loadStoredSettings. Where names and
// counts on disk matter, a separate QSettings opens the same file, so that a mistake shared by
// saving and loading would still show. The later tests cover a store path that cannot be written,
// the user's own configuration folder, and the latency residuals kept in the same file.
class StoredSettingsTest : public testing::Test {
protected:
    std::filesystem::path file() const { return platform::SettingsKey::storeFile(config.path()); }
    void writeFile(const std::string& text) {
        std::filesystem::create_directories(file().parent_path());
        // The stream is a temporary, so the text is flushed and the file closed by the end of this
        // statement, before a load opens it.
        std::ofstream(file()) << text;
    }
    StoredSettings load() {
        StoredSettings s;
        // Starts from the defaults of StoredSettings, so a field the store lacks shows its default
        // in the result. The presence flag is taken from the return value.
        s.present = loadStoredSettings(s, config.path());
        return s;
    }
    TempDir config;
};

TEST_F(StoredSettingsTest, NoKeyIsNotPresentAndLeavesEveryField) {
    StoredSettings s;
    // Every field gets a value other than its default, for example 0 for the metronomes, which
    // default to 1. A load that reset the fields would therefore be noticed.
    s.inputIndex = 5;
    s.outputIndex = 6;
    s.latencyMs = 7;
    s.playbackMetronome = 0;
    s.recordingMetronome = 0;
    EXPECT_FALSE(loadStoredSettings(s, config.path()));
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.inputIndex, 5);
    EXPECT_EQ(s.outputIndex, 6);
    EXPECT_EQ(s.latencyMs, 7);
    EXPECT_EQ(s.playbackMetronome, 0);
    EXPECT_EQ(s.recordingMetronome, 0);

    // The file now exists and even has a Software group, but nothing under Korvalt in it. Presence
    // depends on that key, not on the file.
    writeFile("[General]\nsomething=1\n[Software]\nOther\\InputDevice=3\n");
    EXPECT_FALSE(load().present) << "other keys do not count";
}

TEST_F(StoredSettingsTest, AKeyWithoutReadableValuesIsPresentWithTheDefaults) {
    // In the INI format a backslash separates groups, so this is Software/Korvalt/InputDevice. Its
    // text is no number, which leaves the index at 0, yet the key itself exists and counts as
    // present.
    writeFile("[Software]\nKorvalt\\InputDevice=first\nKorvalt\\Unrelated=1\n");
    const StoredSettings s = load();
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.inputIndex, 0);
    EXPECT_EQ(s.outputIndex, 0);
    EXPECT_EQ(s.latencyMs, 0);
    EXPECT_EQ(s.playbackMetronome, 1);
    EXPECT_EQ(s.recordingMetronome, 1);
    EXPECT_EQ(s.clickVolume, 100);
    EXPECT_EQ(s.countInMeasures, 1);
}

// The click volume and the count-in are values beside the five, which keep their names.
TEST_F(StoredSettingsTest, TheClickVolumeAndTheCountInAreKeptBesideTheFive) {
    // The click volume and the count-in differ from their defaults of 100 and 1, so the values
    // loaded below can only come from the store.
    StoredSettings values;
    values.inputIndex = 1;
    values.outputIndex = 2;
    values.latencyMs = 30;
    values.playbackMetronome = 0;
    values.recordingMetronome = 1;
    values.clickVolume = 35;
    values.countInMeasures = 2;
    saveStoredSettings(config.path(), values);
    QSettings ini(QString::fromStdString(file().string()), QSettings::IniFormat);
    ini.beginGroup("Software/Korvalt");
    // 5 + 2 * 4 + 2 = 15. The four values for each device are written even though no device was
    // named here.
    EXPECT_EQ(ini.childKeys().size(), 15) << "the five, four for each device, and these two";
    EXPECT_EQ(ini.value("ClickVolume").toInt(), 35);
    EXPECT_EQ(ini.value("CountIn").toInt(), 2);
    EXPECT_EQ(ini.value("Latency").toInt(), 30);
    const StoredSettings s = load();
    EXPECT_EQ(s.inputIndex, 1);
    EXPECT_EQ(s.outputIndex, 2);
    EXPECT_EQ(s.playbackMetronome, 0);
    EXPECT_EQ(s.clickVolume, 35);
    EXPECT_EQ(s.countInMeasures, 2);

    // A store of the five values alone: the later ones keep their defaults.
    TempDir older;
    // This overload takes the five values alone. It needs a folder of its own, because the store
    // in config already holds a click volume of 35 and a count-in of 2.
    saveStoredSettings(older.path(), 0, 0, 0, 1, 1);
    StoredSettings fromOlder;
    ASSERT_TRUE(loadStoredSettings(fromOlder, older.path()));
    EXPECT_EQ(fromOlder.clickVolume, 100);
    EXPECT_EQ(fromOlder.countInMeasures, 1);
}

TEST_F(StoredSettingsTest, SavedValuesComeBack) {
    // The arguments are input index, output index, latency, playback metronome and recording
    // metronome. The negative index and latency must come back with their sign.
    saveStoredSettings(config.path(), 2, -1, -40, 0, 1);
    const StoredSettings s = load();
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.inputIndex, 2);
    EXPECT_EQ(s.outputIndex, -1) << "an empty selection, stored as -1";
    EXPECT_EQ(s.latencyMs, -40);
    EXPECT_EQ(s.playbackMetronome, 0);
    EXPECT_EQ(s.recordingMetronome, 1);
}

TEST_F(StoredSettingsTest, SavingWritesAllFiveValuesUnderTheKeyPath) {
    // Saved twice with different numbers: the second save has to replace the first, leaving five
    // keys and no duplicates.
    saveStoredSettings(config.path(), 0, 0, 0, 1, 1);
    saveStoredSettings(config.path(), 1, 3, 250, 0, 1);
    QSettings ini(QString::fromStdString(file().string()), QSettings::IniFormat);
    ini.beginGroup("Software/Korvalt");
    EXPECT_EQ(ini.childKeys().size(), 5);
    EXPECT_EQ(ini.value("InputDevice").toInt(), 1);
    EXPECT_EQ(ini.value("OutputDevice").toInt(), 3);
    EXPECT_EQ(ini.value("Latency").toInt(), 250);
    EXPECT_EQ(ini.value("PlaybackMetronome").toInt(), 0);
    EXPECT_EQ(ini.value("RecordingMetronome").toInt(), 1);
}

TEST_F(StoredSettingsTest, TheChosenDevicesAreStoredByNameAndFormatBesideTheFiveValues) {
    StoredSettings values;
    values.inputIndex = 6;
    values.outputIndex = 13;
    values.latencyMs = 40;
    values.playbackMetronome = 0;
    // The name holds a character outside ASCII, so it must survive both the conversion from UTF-16
    // and the encoding in the file.
    values.input = {u"USB Mic \u00e9", platform::WaveFormat::pcm(2, 48000, 16)};
    values.output = {u"pulse", platform::WaveFormat::pcm(2, 44100, 16)};
    saveStoredSettings(config.path(), values);

    const StoredSettings s = load();
    EXPECT_EQ(s.inputIndex, 6) << "the five values stay";
    EXPECT_EQ(s.outputIndex, 13);
    EXPECT_EQ(s.latencyMs, 40);
    EXPECT_EQ(s.playbackMetronome, 0);
    EXPECT_EQ(s.recordingMetronome, 1);
    EXPECT_EQ(s.input.name, u"USB Mic \u00e9");
    EXPECT_EQ(s.input.format, platform::WaveFormat::pcm(2, 48000, 16));
    EXPECT_EQ(s.output.name, u"pulse");
    EXPECT_EQ(s.output.format, platform::WaveFormat::pcm(2, 44100, 16));

    QSettings ini(QString::fromStdString(file().string()), QSettings::IniFormat);
    ini.beginGroup("Software/Korvalt");
    EXPECT_EQ(ini.value("InputDevice").toInt(), 6);
    // Read without the loader, to pin the key names and the plain form of the values in the file.
    EXPECT_EQ(ini.value("InputDeviceName").toString(), QString::fromUtf8("USB Mic \u00e9"));
    EXPECT_EQ(ini.value("InputChannels").toInt(), 2);
    EXPECT_EQ(ini.value("InputSampleRate").toInt(), 48000);
    EXPECT_EQ(ini.value("InputBitsPerSample").toInt(), 16);
    EXPECT_EQ(ini.value("OutputDeviceName").toString(), "pulse");

    // Nothing selected: no name, so the index alone counts.
    saveStoredSettings(config.path(), StoredSettings{});
    // The same store held a microphone's name a moment ago, so saving an empty one has to replace
    // it; otherwise the old device would come back.
    EXPECT_TRUE(load().input.name.empty());
}

TEST_F(StoredSettingsTest, ADeviceIsKnownByAllFourValuesOrNotAtAll) {
    // The input has a name, channels and a sample rate but no bits per sample; the output has all
    // four. The incomplete input loses its name while its index of 2 is still read.
    writeFile("[Software]\nKorvalt\\InputDevice=2\nKorvalt\\InputDeviceName=Mic\n"
              "Korvalt\\InputChannels=1\nKorvalt\\InputSampleRate=44100\n"
              "Korvalt\\OutputDeviceName=Speaker\nKorvalt\\OutputChannels=2\n"
              "Korvalt\\OutputSampleRate=48000\nKorvalt\\OutputBitsPerSample=16\n");
    const StoredSettings s = load();
    EXPECT_EQ(s.inputIndex, 2);
    EXPECT_TRUE(s.input.name.empty()) << "no width stored";
    EXPECT_EQ(s.output.name, u"Speaker");
    EXPECT_EQ(s.output.format, platform::WaveFormat::pcm(2, 48000, 16));
}

TEST_F(StoredSettingsTest, EachValueIsReadOnItsOwn) {
    // 4294967295 does not fit a signed 32-bit number, and its bits read as one give -1. The 7 is
    // kept as it is, not reduced to 1, and the unreadable "on" does not stop the other values from
    // being read.
    writeFile("[Software]\nKorvalt\\Latency=120\nKorvalt\\PlaybackMetronome=7\n"
              "Korvalt\\RecordingMetronome=on\nKorvalt\\OutputDevice=4294967295\n");
    const StoredSettings s = load();
    EXPECT_EQ(s.inputIndex, 0) << "absent";
    EXPECT_EQ(s.outputIndex, -1) << "the 32 bits of 0xFFFFFFFF";
    EXPECT_EQ(s.latencyMs, 120);
    EXPECT_EQ(s.playbackMetronome, 7) << "any non-zero number means on";
    EXPECT_EQ(s.recordingMetronome, 1) << "unreadable: the default stays";
}

TEST_F(StoredSettingsTest, AStoreThatCannotBeWrittenIsSilentlyLeftAlone) {
    // The configuration folder is a plain file, so nothing can be created in it.
    const std::filesystem::path blocked = config / "blocked";
    std::ofstream(blocked) << "not a folder";
    // The store would need a folder below a regular file, which the file system refuses. The call
    // must return without throwing, and the file must still be there afterwards.
    saveStoredSettings(blocked, 1, 1, 1, 1, 1);
    StoredSettings s;
    EXPECT_FALSE(loadStoredSettings(s, blocked));
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
}

// A FIFO in the store's place, which an open would wait on for a writer: no key is read from
// it, and saving says why it cannot be written there. It stays a FIFO.
TEST_F(StoredSettingsTest, AFifoInTheStoresPlaceIsNoKeyAndCannotBeWritten) {
    // mkfifo does not create parent folders, so the store's folder has to exist first.
    std::filesystem::create_directories(file().parent_path());
    ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
    StoredSettings s;
    s.latencyMs = 7;
    // Both start at values the calls must change: present has to become false and residual 0. Left
    // as they are, they would show that a load never ran to its end.
    bool present = true;
    int32_t residual = -1;
    fileio::Error saved;
    fileio::Error residualSaved;
    const StoredDevice device{u"mic", platform::WaveFormat::pcm(1, 44100, 16)};
    // All four entry points run inside the watchdog, since each of them could block on opening the
    // FIFO. The results are captured by reference and checked once it returns.
    EXPECT_TRUE(fifowatchdog::returnsWithoutAWriter({file()}, [&] {
        present = loadStoredSettings(s, config.path());
        residual = loadLatencyResidual(config.path(), device, device);
        saved = saveStoredSettings(config.path(), s);
        residualSaved = saveLatencyResidual(config.path(), device, device, 5);
    })) << "waited for a writer";
    EXPECT_FALSE(present);
    EXPECT_EQ(s.latencyMs, 7);
    EXPECT_EQ(residual, 0);
    // Both saves must report the same text, with the path of the store in it.
    const std::string expected = "not a regular file (a FIFO) (writing " + file().native() + ")";
    EXPECT_EQ(saved.message(), expected);
    EXPECT_EQ(residualSaved.message(), expected);
    EXPECT_EQ(std::filesystem::status(file()).type(), std::filesystem::file_type::fifo);
}

TEST_F(StoredSettingsTest, TheUserStoreIsInTheUsersConfigurationFolder) {
    StoredSettings s;
    bool present = false;
    {
        // The overloads without a path are used here, so the variable must be set during both the
        // save and the load. Without it they would work on the real configuration of whoever runs
        // the test.
        const ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
        saveStoredSettings(3, 4, 5, 0, 0);
        present = loadStoredSettings(s);
    }
    // Looks below the temporary folder directly, which proves where the file went and not merely
    // that saving and loading agree.
    EXPECT_TRUE(std::filesystem::exists(config / "Korvalt" / "Korvalt.ini"));
    EXPECT_TRUE(present);
    EXPECT_EQ(s.inputIndex, 3);
    EXPECT_EQ(s.latencyMs, 5);
}

} // namespace

namespace {

// A residual per pair of devices in their formats, beside the five values, which it leaves as
// they are; none stored is 0, and a store with settings saved after it keeps it.
TEST_F(StoredSettingsTest, ALatencyResidualIsKeptPerDevicePairAndFormat) {
    // The first three devices share one name and differ only in channels or sample rate, so a
    // residual looked up by name alone would be found for the wrong pair.
    const StoredDevice mic{u"pulse", platform::WaveFormat::pcm(1, 44100, 16)};
    const StoredDevice speaker{u"pulse", platform::WaveFormat::pcm(2, 44100, 16)};
    const StoredDevice mic22{u"pulse", platform::WaveFormat::pcm(1, 22050, 16)};
    const StoredDevice usb{u"USB Audio", platform::WaveFormat::pcm(2, 44100, 16)};
    EXPECT_EQ(loadLatencyResidual(config.path(), mic, speaker), 0) << "no store at all";

    StoredSettings values;
    values.latencyMs = 30;
    ASSERT_FALSE(saveStoredSettings(config.path(), values).failed());
    EXPECT_EQ(loadLatencyResidual(config.path(), mic, speaker), 0) << "none stored";
    ASSERT_FALSE(saveLatencyResidual(config.path(), mic, speaker, -5).failed());
    // A second residual in the same store, for an input that differs from the first only in its
    // rate; neither may overwrite the other.
    ASSERT_FALSE(saveLatencyResidual(config.path(), mic22, speaker, 1234).failed());
    EXPECT_EQ(loadLatencyResidual(config.path(), mic, speaker), -5);
    EXPECT_EQ(loadLatencyResidual(config.path(), mic22, speaker), 1234);
    EXPECT_EQ(loadLatencyResidual(config.path(), mic, usb), 0) << "another output";
    // The same two devices with input and output exchanged are a different pair, so the order
    // counts.
    EXPECT_EQ(loadLatencyResidual(config.path(), speaker, mic), 0) << "the pair the other way";
    EXPECT_EQ(load().latencyMs, 30);

    // Saving all settings again must change the latency without dropping the residuals already in
    // the file.
    values.latencyMs = 40;
    ASSERT_FALSE(saveStoredSettings(config.path(), values).failed());
    EXPECT_EQ(loadLatencyResidual(config.path(), mic, speaker), -5);

    const QSettings ini(QString::fromStdString(file().string()), QSettings::IniFormat);
    const QString name = QString::fromStdString(latencyResidualName(mic, speaker));
    EXPECT_TRUE(name.startsWith("LatencyResidual"));
    // The prefix "LatencyResidual" has 15 characters, and 8 more tell the pairs apart, so the
    // length of the key does not depend on the device names.
    EXPECT_EQ(name.size(), 15 + 8);
    EXPECT_EQ(ini.value("Software/Korvalt/" + name).toString(), "-5");
}

} // namespace
