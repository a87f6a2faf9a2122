/*
 * Carries the window's place and size between a StoredWindowGeometry and the values of one
 * settings key, which holds them as unsigned 32-bit numbers. Loading yields either all four
 * numbers or the defaults, and saving does not look at present.
 */
#include "app/StoredWindowGeometry.h"

#include "platform/host/SettingsKey.h"

namespace {

constexpr const char* kKeyPath = "Software/Korvalt";

} // namespace

StoredWindowGeometry loadWindowGeometry(const std::filesystem::path& configFolder) {
    StoredWindowGeometry geometry;
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    if (key == nullptr) {
        return geometry;
    }
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maximized = 0;
    if (!key->query("WindowX", x) || !key->query("WindowY", y) ||
        !key->query("WindowWidth", width) || !key->query("WindowHeight", height)) {
        // Nothing has been copied into geometry yet, so one missing number leaves the defaults and
        // never half a position.
        return geometry;
    }
    key->query("WindowMaximized", maximized);
    // The cast brings negative coordinates back: -8 is saved as 4294967288 and read as -8 again.
    geometry.x = static_cast<int32_t>(x);
    geometry.y = static_cast<int32_t>(y);
    geometry.width = static_cast<int32_t>(width);
    geometry.height = static_cast<int32_t>(height);
    geometry.maximized = maximized != 0;
    geometry.present = geometry.width > 0 && geometry.height > 0;
    return geometry;
}

void saveWindowGeometry(const std::filesystem::path& configFolder,
                        const StoredWindowGeometry& geometry) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    if (key == nullptr) {
        return;
    }
    key->set("WindowX", static_cast<uint32_t>(geometry.x));
    key->set("WindowY", static_cast<uint32_t>(geometry.y));
    key->set("WindowWidth", static_cast<uint32_t>(geometry.width));
    key->set("WindowHeight", static_cast<uint32_t>(geometry.height));
    key->set("WindowMaximized", geometry.maximized ? 1u : 0u);
}
