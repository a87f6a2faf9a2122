// The program's only persistent configuration: five 32-bit values under the key
// "Software/Korvalt" of the per-user settings store, and whether that key exists; beside them
// the chosen devices by name and format, and later values, which later versions write too.
#pragma once

#include "model/FileIo.h"
#include "platform/host/WaveFormat.h"

#include <cstdint>
#include <filesystem>
#include <string>

// A chosen entry by its device's product name and its format: "<Dir>DeviceName",
// "<Dir>Channels", "<Dir>SampleRate" and "<Dir>BitsPerSample", <Dir> being Input or Output.
struct StoredDevice {
    std::u16string name; // empty: none stored (an older version's settings, or no selection)
    platform::WaveFormat format;
};

struct StoredSettings {
    int32_t inputIndex = 0;         // "InputDevice": the chosen entry of the input list
    int32_t outputIndex = 0;        // "OutputDevice": the chosen entry of the output list
    int32_t latencyMs = 0;          // "Latency"
    int32_t playbackMetronome = 1;  // "PlaybackMetronome": non-zero means on
    int32_t recordingMetronome = 1; // "RecordingMetronome": non-zero means on
    // The key exists (a first run when not), or the user accepted the settings dialog.
    bool present = false;
    StoredDevice input;
    StoredDevice output;
    // Later values beside the five.
    int32_t clickVolume = 100;   // "ClickVolume": percent of the full click, 0..100
    int32_t countInMeasures = 1; // "CountIn": measures clicked before a recording, 0..2
};

// Reads the values that are there into `stored`; fields whose values are absent or unreadable
// keep what they held. Returns, and sets `stored.present` to, whether the key exists.
bool loadStoredSettings(StoredSettings& stored);
// Writes all five values, both devices and the later values ("ClickVolume", "CountIn"). When
// the store cannot be written, the result says why (the system's cause and the file or
// folder); it has not failed when they were stored.
fileio::Error saveStoredSettings(const StoredSettings& values);
fileio::Error saveStoredSettings(const std::filesystem::path& configFolder,
                                 const StoredSettings& values);
// Writes the five values only, as older versions did; the result as above.
fileio::Error saveStoredSettings(int32_t inputIndex, int32_t outputIndex, int32_t latencyMs,
                                 int32_t playbackMetronome, int32_t recordingMetronome);

// The calibrated latency residual of a pair of devices in their formats, in input frames (see
// Settings::latencyResidual): a signed 32-bit value beside the others, one for every pair
// calibrated, named "LatencyResidual" followed by 8 hexadecimal digits of a hash of both names
// and formats. 0 when none is stored for the pair.
int32_t loadLatencyResidual(const StoredDevice& input, const StoredDevice& output);
int32_t loadLatencyResidual(const std::filesystem::path& configFolder, const StoredDevice& input,
                            const StoredDevice& output);
// Writes that value alone; the result as for saveStoredSettings.
fileio::Error saveLatencyResidual(const StoredDevice& input, const StoredDevice& output,
                                  int32_t frames);
fileio::Error saveLatencyResidual(const std::filesystem::path& configFolder,
                                  const StoredDevice& input, const StoredDevice& output,
                                  int32_t frames);
// The name of that value for the pair.
std::string latencyResidualName(const StoredDevice& input, const StoredDevice& output);

// The same in a given configuration folder instead of the user's (for tests).
bool loadStoredSettings(StoredSettings& stored, const std::filesystem::path& configFolder);
fileio::Error saveStoredSettings(const std::filesystem::path& configFolder, int32_t inputIndex,
                                 int32_t outputIndex, int32_t latencyMs, int32_t playbackMetronome,
                                 int32_t recordingMetronome);
