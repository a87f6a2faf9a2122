// The audio set-up a song window works with: both devices, opened and owned, the latency and
// the two metronome switches. Moved from holder to holder; whoever holds it last destroys the
// devices with it.
#pragma once

#include "core/TimeTicks.h"
#include "device/DeviceFormatList.h"
#include "device/InputDevice.h"
#include "device/OutputDevice.h"
#include "device/StoredSettings.h"

#include <cstdint>
#include <memory>

struct Settings {
    std::unique_ptr<InputDevice> input;
    std::unique_ptr<OutputDevice> output;
    TimeTicks latency; // added to the position rendered for playback
    bool playbackMetronome = true;
    bool recordingMetronome = true;
};

// Creates and opens the input device of entry `inputIndex`, then the output device of entry
// `outputIndex`. An index outside its list takes entry 0; with an empty list the device is a
// silent one (isOpen() false) in DeviceFormatList::kSilentFormat. The latency is in
// milliseconds.
Settings makeSettings(const DeviceFormatList& formats, int32_t inputIndex, int32_t outputIndex,
                      int32_t latencyMs, bool playbackMetronome, bool recordingMetronome);
// The same for stored values: the indices, the latency, and each switch on when non-zero.
Settings makeSettings(const DeviceFormatList& formats, const StoredSettings& values);
