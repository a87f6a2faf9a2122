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

void queryDevice(const platform::SettingsKey& key, const std::string& prefix,
                 StoredDevice& device) {
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    std::u16string name;
    if (!key.queryText(prefix + "DeviceName", name) || name.empty() ||
        !key.query(prefix + "Channels", channels) || !key.query(prefix + "SampleRate", rate) ||
        !key.query(prefix + "BitsPerSample", bits)) {
        return; // a device is known by all four values or not at all
    }
    device.name = std::move(name);
    device.format = platform::WaveFormat::pcm(static_cast<uint16_t>(channels), rate,
                                              static_cast<uint16_t>(bits));
}

void setDevice(platform::SettingsKey& key, const std::string& prefix, const StoredDevice& device) {
    key.setText(prefix + "DeviceName", device.name);
    key.set(prefix + "Channels", device.format.channels);
    key.set(prefix + "SampleRate", device.format.samplesPerSec);
    key.set(prefix + "BitsPerSample", device.format.bitsPerSample);
}

// Writes the five values, and the devices when `values` has them; then makes it durable.
void save(const std::filesystem::path& configFolder, const StoredSettings& values,
          bool withDevices) {
    const auto key = platform::SettingsKey::create(configFolder, kKeyPath);
    if (key == nullptr) {
        return;
    }
    key->set("InputDevice", static_cast<uint32_t>(values.inputIndex));
    key->set("OutputDevice", static_cast<uint32_t>(values.outputIndex));
    key->set("Latency", static_cast<uint32_t>(values.latencyMs));
    key->set("PlaybackMetronome", static_cast<uint32_t>(values.playbackMetronome));
    key->set("RecordingMetronome", static_cast<uint32_t>(values.recordingMetronome));
    if (withDevices) {
        setDevice(*key, "Input", values.input);
        setDevice(*key, "Output", values.output);
    }
    // The store writes a new file beside the old one, flushed and renamed over it, keeping its
    // permissions; the folder that holds the rename is flushed here.
    if (key->sync()) {
        fileio::syncFolderOf(platform::SettingsKey::storeFile(configFolder));
    }
}

} // namespace

void saveStoredSettings(const StoredSettings& values) {
    save(platform::SettingsKey::userConfigFolder(), values, true);
}

void saveStoredSettings(const std::filesystem::path& configFolder, const StoredSettings& values) {
    save(configFolder, values, true);
}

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
    queryDevice(*key, "Input", stored.input);
    queryDevice(*key, "Output", stored.output);
    stored.present = true;
    return true;
}

void saveStoredSettings(const std::filesystem::path& configFolder, int32_t inputIndex,
                        int32_t outputIndex, int32_t latencyMs, int32_t playbackMetronome,
                        int32_t recordingMetronome) {
    StoredSettings values;
    values.inputIndex = inputIndex;
    values.outputIndex = outputIndex;
    values.latencyMs = latencyMs;
    values.playbackMetronome = playbackMetronome;
    values.recordingMetronome = recordingMetronome;
    save(configFolder, values, false);
}
