// The audio set-up a song window works with: both devices, opened and owned, the latency, the
// two metronome switches, the click volume and the count-in. Moved from holder to holder; whoever
// holds it last destroys the devices with it.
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
    int32_t clickVolume = 100; // percent of the full click, 0..100
    // Measures clicked before a recording starts, 0..2; the stored setting's default is 1.
    int32_t countInMeasures = 0;
    // Input frames added to the lag that the streams' timing predicts when a take is placed:
    // what calibration measured for this pair of devices in these formats; 0 when none.
    int32_t latencyResidual = 0;
};

// Creates and opens the input device of entry `inputIndex`, then the output device of entry
// `outputIndex`. An index outside its list takes entry 0; with an empty list the device is a
// silent one (isOpen() false) in DeviceFormatList::kSilentFormat. The latency is in
// milliseconds. The latency residual is the one the user's settings store for the two
// entries' devices and formats.
Settings makeSettings(const DeviceFormatList& formats, int32_t inputIndex, int32_t outputIndex,
                      int32_t latencyMs, bool playbackMetronome, bool recordingMetronome);
// The same for stored values: the entries chooseDevices finds for them (DeviceChoice.h), the
// latency, and each switch on when non-zero.
Settings makeSettings(const DeviceFormatList& formats, const StoredSettings& values);
