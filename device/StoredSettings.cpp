/*
 * Keeps the audio set-up and the calibrated latency residuals as named values in a settings store
 * under a configuration folder, and reads them back. The overloads without a folder pass on the
 * user's one, so both kinds run the same code. A load opens the key and overwrites just the fields
 * whose values it finds; a save creates the key, sets the values, calls sync() to write them out
 * and then flushes the folder. When creating or syncing fails, whyNotWritable looks for the cause
 * afterwards, because the store itself gives none.
 */
#include "device/StoredSettings.h"

#include "model/FileIo.h"
#include "platform/host/SettingsKey.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kKeyPath = "Software/Korvalt";

// Leaves `field` alone when the value cannot be read, so the defaults set by the caller stand. The
// store holds unsigned values; the cast brings a negative one back, as -1 is saved as 4294967295
// and read as -1 again.
void query(const platform::SettingsKey& key, const char* name, int32_t& field) {
    uint32_t value = 0;
    if (key.query(name, value)) {
        field = static_cast<int32_t>(value);
    }
}

void queryDevice(const platform::SettingsKey& key, const std::string& prefix,
                 StoredDevice& device) {
    // Everything is read into locals first, so a set with one value missing leaves `device` as it
    // was rather than half replaced.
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

// Writes the four values queryDevice asks for, under the same names. A device without a name is
// written too, and reads back as none stored.
void setDevice(platform::SettingsKey& key, const std::string& prefix, const StoredDevice& device) {
    key.setText(prefix + "DeviceName", device.name);
    key.set(prefix + "Channels", device.format.channels);
    key.set(prefix + "SampleRate", device.format.samplesPerSec);
    key.set(prefix + "BitsPerSample", device.format.bitsPerSample);
}

// The store did not take the values; it says no more than that. What stops a file being
// written there: its folder cannot be made, or written in (the store writes a new file beside
// the old and renames it), or the file itself is in the way.
fileio::Error whyNotWritable(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code made;
    // A folder that exists already is no error here, so `made` is set only when the folder cannot
    // be had.
    std::filesystem::create_directories(folder, made);
    if (made) {
        return fileio::Error::of(made.value(), "making the folder " + folder.native());
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        return fileio::Error::of(errno, "writing in the folder " + folder.native());
    }
    // Opened as a check only, without waiting on a FIFO: it says what kind of file is in the way.
    fileio::Error found;
    // Only a folder or an unsuitable kind of file counts as the cause. Other errors prove nothing:
    // a missing file would be created, and one that cannot be read can still be replaced by a
    // rename.
    if (const int fd = fileio::openForReading(file, found); fd >= 0) {
        ::close(fd);
    } else if (found.code == EISDIR || found.code == EINVAL) {
        found.action = "writing " + file.native();
        return found;
    }
    // None of the checks explains it, so a general input/output error is reported; the caller must
    // not get a result that looks like success.
    return fileio::Error::of(EIO, "writing " + file.native());
}

// Writes the five values, and the devices and the later values when `values` has them; then
// makes it durable.
fileio::Error save(const std::filesystem::path& configFolder, const StoredSettings& values,
                   bool withLaterValues) {
    const auto key = platform::SettingsKey::create(configFolder, kKeyPath);
    if (key == nullptr) {
        return whyNotWritable(platform::SettingsKey::storeFile(configFolder));
    }
    key->set("InputDevice", static_cast<uint32_t>(values.inputIndex));
    key->set("OutputDevice", static_cast<uint32_t>(values.outputIndex));
    key->set("Latency", static_cast<uint32_t>(values.latencyMs));
    key->set("PlaybackMetronome", static_cast<uint32_t>(values.playbackMetronome));
    key->set("RecordingMetronome", static_cast<uint32_t>(values.recordingMetronome));
    if (withLaterValues) {
        setDevice(*key, "Input", values.input);
        setDevice(*key, "Output", values.output);
        key->set("ClickVolume", static_cast<uint32_t>(values.clickVolume));
        key->set("CountIn", static_cast<uint32_t>(values.countInMeasures));
    }
    // The store writes a new file beside the old one, flushed and renamed over it, keeping its
    // permissions; the folder that holds the rename is flushed here.
    if (!key->sync()) {
        return whyNotWritable(platform::SettingsKey::storeFile(configFolder));
    }
    fileio::syncFolderOf(platform::SettingsKey::storeFile(configFolder));
    return {};
}

// FNV-1a, 32 bits.
void hashInto(uint32_t& hash, uint32_t value) {
    // Feeds the value in as four bytes, lowest first, so the result does not depend on the
    // machine's byte order: 0x0102 goes in as 02, 01, 00, 00. The multiplication wraps at 32 bits,
    // which unsigned arithmetic defines.
    for (int i = 0; i < 4; ++i) {
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= 16777619u;
    }
}

void hashDevice(uint32_t& hash, const StoredDevice& device) {
    // The length goes in before the characters and so marks where the name ends and the format
    // begins. The order of these steps is part of the stored names: changing it would leave
    // residuals already saved unfindable.
    hashInto(hash, static_cast<uint32_t>(device.name.size()));
    for (char16_t c : device.name) {
        hashInto(hash, c);
    }
    hashInto(hash, device.format.channels);
    hashInto(hash, device.format.samplesPerSec);
    hashInto(hash, device.format.bitsPerSample);
}

} // namespace

std::string latencyResidualName(const StoredDevice& input, const StoredDevice& output) {
    uint32_t hash = 2166136261u;
    // The input goes in first, so the same two devices with their roles swapped are hashed as a
    // different pair.
    hashDevice(hash, input);
    hashDevice(hash, output);
    // Eight digits and the closing zero. Leading zeros are kept, so a hash of 0x1A2B gives
    // "LatencyResidual00001A2B".
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", hash);
    return std::string("LatencyResidual") + digits;
}

int32_t loadLatencyResidual(const StoredDevice& input, const StoredDevice& output) {
    return loadLatencyResidual(platform::SettingsKey::userConfigFolder(), input, output);
}

int32_t loadLatencyResidual(const std::filesystem::path& configFolder, const StoredDevice& input,
                            const StoredDevice& output) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    // Stays 0 when the key or the pair's value is absent.
    int32_t frames = 0;
    if (key != nullptr) {
        query(*key, latencyResidualName(input, output).c_str(), frames);
    }
    return frames;
}

fileio::Error saveLatencyResidual(const StoredDevice& input, const StoredDevice& output,
                                  int32_t frames) {
    return saveLatencyResidual(platform::SettingsKey::userConfigFolder(), input, output, frames);
}

fileio::Error saveLatencyResidual(const std::filesystem::path& configFolder,
                                  const StoredDevice& input, const StoredDevice& output,
                                  int32_t frames) {
    const auto key = platform::SettingsKey::create(configFolder, kKeyPath);
    if (key == nullptr) {
        return whyNotWritable(platform::SettingsKey::storeFile(configFolder));
    }
    key->set(latencyResidualName(input, output), static_cast<uint32_t>(frames));
    if (!key->sync()) {
        return whyNotWritable(platform::SettingsKey::storeFile(configFolder));
    }
    fileio::syncFolderOf(platform::SettingsKey::storeFile(configFolder));
    return {};
}

fileio::Error saveStoredSettings(const StoredSettings& values) {
    return save(platform::SettingsKey::userConfigFolder(), values, true);
}

fileio::Error saveStoredSettings(const std::filesystem::path& configFolder,
                                 const StoredSettings& values) {
    return save(configFolder, values, true);
}

bool loadStoredSettings(StoredSettings& stored) {
    return loadStoredSettings(stored, platform::SettingsKey::userConfigFolder());
}

fileio::Error saveStoredSettings(int32_t inputIndex, int32_t outputIndex, int32_t latencyMs,
                                 int32_t playbackMetronome, int32_t recordingMetronome) {
    return saveStoredSettings(platform::SettingsKey::userConfigFolder(), inputIndex, outputIndex,
                              latencyMs, playbackMetronome, recordingMetronome);
}

bool loadStoredSettings(StoredSettings& stored, const std::filesystem::path& configFolder) {
    const auto key = platform::SettingsKey::open(configFolder, kKeyPath);
    // With no key the other fields keep the caller's values; only `present` changes.
    if (key == nullptr) {
        stored.present = false;
        return false;
    }
    query(*key, "InputDevice", stored.inputIndex);
    query(*key, "OutputDevice", stored.outputIndex);
    query(*key, "Latency", stored.latencyMs);
    query(*key, "PlaybackMetronome", stored.playbackMetronome);
    query(*key, "RecordingMetronome", stored.recordingMetronome);
    query(*key, "ClickVolume", stored.clickVolume);
    query(*key, "CountIn", stored.countInMeasures);
    queryDevice(*key, "Input", stored.input);
    queryDevice(*key, "Output", stored.output);
    stored.present = true;
    return true;
}

fileio::Error saveStoredSettings(const std::filesystem::path& configFolder, int32_t inputIndex,
                                 int32_t outputIndex, int32_t latencyMs, int32_t playbackMetronome,
                                 int32_t recordingMetronome) {
    StoredSettings values;
    values.inputIndex = inputIndex;
    values.outputIndex = outputIndex;
    values.latencyMs = latencyMs;
    values.playbackMetronome = playbackMetronome;
    values.recordingMetronome = recordingMetronome;
    // The devices and later values in `values` are mere defaults here; false keeps them from being
    // written over stored ones.
    return save(configFolder, values, false);
}
