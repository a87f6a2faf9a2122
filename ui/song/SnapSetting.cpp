/*
 * Keeps the chosen snap as a word in the settings store. One table serves both directions, so
 * reading and writing agree on the spelling.
 */
#include "ui/song/SnapSetting.h"

#include "platform/host/SettingsKey.h"

#include <string>
#include <string_view>

namespace {

constexpr const char* kKeyPath = "Software/Korvalt";
constexpr const char* kSnapValue = "Snap";

// These words are what lies in users' settings: after changing one, a value saved under the old
// word reads back as Beat.
constexpr struct {
    Snap snap;
    const char16_t* stored;
} kSnaps[] = {{Snap::Beat, u"beat"}, {Snap::Measure, u"measure"}, {Snap::Off, u"off"}};

} // namespace

Snap SnapSetting::stored(const std::filesystem::path& configFolder) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    std::u16string name;
    if (key == nullptr || !key->queryText(kSnapValue, name)) {
        return Snap::Beat;
    }
    for (const auto& s : kSnaps) {
        // The whole word must match, case included: "Off" is not "off" and falls through to Beat.
        if (std::u16string_view(name) == s.stored) {
            return s.snap;
        }
    }
    return Snap::Beat;
}

void SnapSetting::store(const std::filesystem::path& configFolder, Snap snap) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    if (key == nullptr) {
        return;
    }
    for (const auto& s : kSnaps) {
        if (s.snap == snap) {
            key->setText(kSnapValue, s.stored);
        }
    }
}
