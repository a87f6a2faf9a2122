#include "device/StoredSettings.h"

#include "model/FileIo.h"
#include "platform/SettingsKey.h"

namespace {

constexpr const char* kKeyPath = "Software/Korvalt";

void query(const platform::SettingsKey& key, const char* name, int32_t& field) {
    uint32_t value = 0;
    if (key.query(name, value)) {
        field = static_cast<int32_t>(value);
    }
}

} // namespace

bool loadStoredSettings(StoredSettings& stored) {
    return loadStoredSettings(stored, platform::SettingsKey::userConfigFolder());
}

void saveStoredSettings(int32_t inputIndex, int32_t outputIndex, int32_t latencyMs,
                        int32_t playbackMetronome, int32_t recordingMetronome) {
    saveStoredSettings(platform::SettingsKey::userConfigFolder(), inputIndex, outputIndex,
                       latencyMs, playbackMetronome, recordingMetronome);
}

bool loadStoredSettings(StoredSettings& stored, const std::filesystem::path& configFolder) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    if (key == nullptr) {
        stored.present = false;
        return false;
    }
    query(*key, "InputDevice", stored.inputIndex);
    query(*key, "OutputDevice", stored.outputIndex);
    query(*key, "Latency", stored.latencyMs);
    query(*key, "PlaybackMetronome", stored.playbackMetronome);
    query(*key, "RecordingMetronome", stored.recordingMetronome);
    stored.present = true;
    return true;
}

void saveStoredSettings(const std::filesystem::path& configFolder, int32_t inputIndex,
                        int32_t outputIndex, int32_t latencyMs, int32_t playbackMetronome,
                        int32_t recordingMetronome) {
    const auto key = platform::SettingsKey::create(configFolder, kKeyPath);
    if (key == nullptr) {
        return;
    }
    key->set("InputDevice", static_cast<uint32_t>(inputIndex));
    key->set("OutputDevice", static_cast<uint32_t>(outputIndex));
    key->set("Latency", static_cast<uint32_t>(latencyMs));
    key->set("PlaybackMetronome", static_cast<uint32_t>(playbackMetronome));
    key->set("RecordingMetronome", static_cast<uint32_t>(recordingMetronome));
    // The store writes a new file beside the old one, flushed and renamed over it, keeping its
    // permissions; the folder that holds the rename is flushed here.
    if (key->sync()) {
        fileio::syncFolderOf(platform::SettingsKey::storeFile(configFolder));
    }
}
