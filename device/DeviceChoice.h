// Which entries the stored settings choose in the lists as they are now: on a first run the
// host's default devices, else the stored devices found by name and format, or by index where
// no name is stored; a stored device that is no longer listed gives way to the default one.
#pragma once

#include "device/DeviceFormatList.h"
#include "device/StoredSettings.h"

#include <cstdint>
#include <string>

struct DeviceChoice {
    int32_t inputIndex = -1; // an entry index; as stored (maybe outside the list) by index
    int32_t outputIndex = -1;
    // The name of a stored device that is not listed now; empty when it was found (or none
    // was stored by name).
    std::u16string missingInput;
    std::u16string missingOutput;
};

DeviceChoice chooseDevices(const DeviceFormatList& formats, const StoredSettings& stored);
