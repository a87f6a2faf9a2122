/*
 * Maps one settings key to a group of a QSettings INI file. Both ways of getting a key test the
 * file's kind before a Store is built on it, and give null rather than a key that cannot serve.
 * The key then owns its Store, whose group is entered once, so reads and writes pass bare names
 * that land under the key's path. Values set reach the file at the latest when the key is synced
 * or destroyed.
 */
#include "platform/host/SettingsKey.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <sys/stat.h>

namespace platform {

namespace {

// QSettings opens its file with a plain open, which a FIFO there holds until a writer comes (a
// device may never answer): only a regular file, or none yet, is a store. A stat opens nothing.
bool usableStore(const std::filesystem::path& file) {
    struct stat found {};
    // A failed stat counts as usable, which is how a store not written yet passes. Links are
    // followed, so one to a regular file passes too.
    return ::stat(file.c_str(), &found) != 0 || S_ISREG(found.st_mode);
}

} // namespace

struct SettingsKey::Store {
    Store(const std::filesystem::path& file, const std::string& keyPath)
        : settings(QString::fromStdString(file.string()), QSettings::IniFormat) {
        // Slashes nest: in the group "Software/Korvalt" the name "x" is the entry
        // "Software/Korvalt/x".
        settings.beginGroup(QString::fromStdString(keyPath));
    }
    QSettings settings;
};

std::filesystem::path SettingsKey::userConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
}

std::filesystem::path SettingsKey::storeFile(const std::filesystem::path& configFolder) {
    return configFolder / "Korvalt" / "Korvalt.ini";
}

std::unique_ptr<SettingsKey> SettingsKey::open(const std::filesystem::path& configFolder,
                                               const std::string& keyPath) {
    if (!usableStore(storeFile(configFolder))) {
        return nullptr;
    }
    auto store = std::make_unique<Store>(storeFile(configFolder), keyPath);
    // Lists only what lies below the group, nested entries included, so a file holding nothing but
    // other keys still gives null.
    if (store->settings.allKeys().isEmpty()) {
        return nullptr;
    }
    return std::unique_ptr<SettingsKey>(new SettingsKey(std::move(store)));
}

std::unique_ptr<SettingsKey> SettingsKey::create(const std::filesystem::path& configFolder,
                                                 const std::string& keyPath) {
    if (!usableStore(storeFile(configFolder))) {
        return nullptr;
    }
    auto store = std::make_unique<Store>(storeFile(configFolder), keyPath);
    if (!store->settings.isWritable()) {
        return nullptr;
    }
    return std::unique_ptr<SettingsKey>(new SettingsKey(std::move(store)));
}

SettingsKey::SettingsKey(std::unique_ptr<Store> s) : store(std::move(s)) {}

SettingsKey::~SettingsKey() {
    store->settings.sync();
}

bool SettingsKey::query(const std::string& name, uint32_t& value) const {
    const QVariant v = store->settings.value(QString::fromStdString(name));
    if (!v.isValid()) {
        return false;
    }
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok, 10);
    // Parsing in 64 bits lets both spellings through: "-1" and "4294967295" each end as
    // 0xFFFFFFFF, while "4294967296" is refused.
    if (!ok || n < INT32_MIN || n > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

void SettingsKey::set(const std::string& name, uint32_t value) {
    // 4294967295 is written as -1; the cast in query() restores the same 32 bits.
    store->settings.setValue(QString::fromStdString(name), static_cast<int32_t>(value));
}

bool SettingsKey::queryText(const std::string& name, std::u16string& value) const {
    const QVariant v = store->settings.value(QString::fromStdString(name));
    if (!v.isValid()) {
        return false;
    }
    value = v.toString().toStdU16String();
    return true;
}

void SettingsKey::setText(const std::string& name, const std::u16string& value) {
    store->settings.setValue(QString::fromStdString(name), QString::fromStdU16String(value));
}

bool SettingsKey::sync() {
    store->settings.sync();
    return store->settings.status() == QSettings::NoError;
}

} // namespace platform
