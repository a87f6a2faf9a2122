// The snap is kept in the user's settings store and a song window opens with the one chosen last.
#include "ui/song/SnapSetting.h"
#include "platform/host/SettingsKey.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/ui/song/SongWindowFixture.h"
#include "ui/song/InfoBar.h"
#include "ui/song/SongCommands.h"
#include "ui/song/TrackView.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <string>

namespace {

// A store whose key exists, as it does once the settings were accepted.
void makeKey(const std::filesystem::path& config) {
    auto key = platform::SettingsKey::create(config, "Software/Korvalt");
    // A fatal assertion needs a void function and returns from this helper alone, here before the
    // null key would be used.
    ASSERT_NE(key, nullptr);
    key->set("Latency", 30);
}

TEST(SnapSettingTest, ReadsWhatWasStoredAndBeatForAnythingElse) {
    TempDir config;
    EXPECT_EQ(SnapSetting::stored(config.path()), Snap::Beat) << "no store";
    // With no key yet, this store is dropped without creating the file.
    SnapSetting::store(config.path(), Snap::Off);
    EXPECT_FALSE(std::filesystem::exists(platform::SettingsKey::storeFile(config.path())))
        << "no key is made";
    makeKey(config.path());
    EXPECT_EQ(SnapSetting::stored(config.path()), Snap::Beat) << "none stored";
    // Beat comes last because it is also the fallback: read after Off, it proves the store
    // replaced the old value.
    for (const Snap snap : {Snap::Measure, Snap::Off, Snap::Beat}) {
        SnapSetting::store(config.path(), snap);
        EXPECT_EQ(SnapSetting::stored(config.path()), snap) << snapping::nameOf(snap);
    }
    // Written past SnapSetting, so the reader meets text it must refuse; even "Measure" reads as
    // Beat.
    for (const char16_t* text : {u"", u"Measure", u"sideways"}) {
        platform::SettingsKey::open(config.path(), "Software/Korvalt")->setText("Snap", text);
        EXPECT_EQ(SnapSetting::stored(config.path()), Snap::Beat);
    }
}

// GoogleTest doesn't allow TEST and TEST_F in one suite, so the window test gets its own.
class SnapSettingWindowTest : public SongWindowFixture {};

TEST_F(SnapSettingWindowTest, ASongWindowOpensWithTheSnapChosenLast) {
    TempDir home;
    const ScopedEnv configHome("XDG_CONFIG_HOME", home.path().string());
    // Without the key the window's choice would not be kept, and the next one would open with
    // Beat.
    makeKey(home.path());
    open(scriptedSettings());
    EXPECT_EQ(window->trackView().snap(), Snap::Beat);
    window->onCommand(SongCommands::kSnapMeasure);
    ASSERT_EQ(window->trackView().snap(), Snap::Measure);
    // open() builds the new window before its assignment frees the old one, so the old one goes
    // first.
    window.reset();

    open(scriptedSettings());
    EXPECT_EQ(window->trackView().snap(), Snap::Measure);
    EXPECT_EQ(window->infoBar().snapLabel()->text(), "Snap: Measure");
    // Off is neither the default nor the earlier choice, so the third window must have read the
    // latest one.
    window->onCommand(SongCommands::kSnapOff);
    window.reset();
    open(scriptedSettings());
    EXPECT_EQ(window->trackView().snap(), Snap::Off);
}

} // namespace
