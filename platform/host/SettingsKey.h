// One key of the per-user settings store, a path such as "Software/Korvalt" holding named 32-bit
// values (and texts). The store stands where the system's registry (HKEY_CURRENT_USER) stood: one
// QSettings INI file, Korvalt/Korvalt.ini in a configuration folder (the user's, normally).
// Anything but a regular file there (a FIFO, a folder) is no store: no key opens or is created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class SettingsKey {
public:
    // $XDG_CONFIG_HOME, else ~/.config.
    static std::filesystem::path userConfigFolder();
    // The store's file in a configuration folder.
    static std::filesystem::path storeFile(const std::filesystem::path& configFolder);

    // The key if it exists, else null. A key exists when any value lies under it: the INI file
    // keeps no empty groups.
    static std::unique_ptr<SettingsKey> open(const std::filesystem::path& configFolder,
                                             const std::string& keyPath);
    // The key, existing or new; null when the store cannot be written.
    static std::unique_ptr<SettingsKey> create(const std::filesystem::path& configFolder,
                                               const std::string& keyPath);

    // Closes the key, writing what was set.
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // False, leaving `value` alone, when the value is absent or not a 32-bit number (written
    // in decimal, signed or unsigned).
    bool query(const std::string& name, uint32_t& value) const;
    // Stored as a signed decimal number.
    void set(const std::string& name, uint32_t value);
    // A text value; false, leaving `value` alone, when it is absent.
    bool queryText(const std::string& name, std::u16string& value) const;
    void setText(const std::string& name, const std::u16string& value);

    // Writes what was set to the file now; false when that failed.
    bool sync();

private:
    struct Store;
    explicit SettingsKey(std::unique_ptr<Store> store);

    std::unique_ptr<Store> store;
};

} // namespace platform
