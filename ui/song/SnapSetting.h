// The snap the user chose last, kept in the per-user settings store beside the export dialog's
// choices ("Software/Korvalt"), so that a song window opens with it.
#pragma once

#include "model/Snap.h"

#include <filesystem>

class SnapSetting {
public:
    // The stored snap; Beat when none is stored or the stored one names no snap.
    static Snap stored(const std::filesystem::path& configFolder);
    // Into an existing key only, as the export dialog's choices: its existence tells that the
    // settings were accepted once. Silent when nothing can be written.
    static void store(const std::filesystem::path& configFolder, Snap snap);
};
