// The program's only persistent configuration: five 32-bit values under the key
// "Software/Korvalt" of the per-user settings store, and whether that key exists.
#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <filesystem>

struct StoredSettings {
    int32_t inputIndex = 0;         // "InputDevice": the chosen entry of the input list
    int32_t outputIndex = 0;        // "OutputDevice": the chosen entry of the output list
    int32_t latencyMs = 0;          // "Latency"
    int32_t playbackMetronome = 1;  // "PlaybackMetronome": non-zero means on
    int32_t recordingMetronome = 1; // "RecordingMetronome": non-zero means on
    // The key exists (a first run when not), or the user accepted the settings dialog.
    bool present = false;
};

// Reads the values that are there into `stored`; fields whose values are absent or unreadable
// keep what they held. Returns, and sets `stored.present` to, whether the key exists.
bool loadStoredSettings(StoredSettings& stored);
// Writes all five values. When the store cannot be written, the result says why (the
// system's cause and the file or folder); it has not failed when they were stored.
fileio::Error saveStoredSettings(int32_t inputIndex, int32_t outputIndex, int32_t latencyMs,
                                 int32_t playbackMetronome, int32_t recordingMetronome);

// The same in a given configuration folder instead of the user's (for tests).
bool loadStoredSettings(StoredSettings& stored, const std::filesystem::path& configFolder);
fileio::Error saveStoredSettings(const std::filesystem::path& configFolder, int32_t inputIndex,
                                 int32_t outputIndex, int32_t latencyMs, int32_t playbackMetronome,
                                 int32_t recordingMetronome);
