#include "device/Settings.h"

#include "device/DeviceChoice.h"

namespace {

// A stored index may point past a list rebuilt from changed devices, or be -1 when nothing
// was selected: the first entry stands in for it. With no entry at all, 0 is outside the list
// too, which makes a silent device.
uint32_t usableIndex(int32_t index, uint32_t count) {
    if (index >= 0 && static_cast<uint32_t>(index) < count) {
        return static_cast<uint32_t>(index);
    }
    return 0;
}

} // namespace

Settings makeSettings(const DeviceFormatList& formats, int32_t inputIndex, int32_t outputIndex,
                      int32_t latencyMs, bool playbackMetronome, bool recordingMetronome) {
    Settings settings;
    settings.input = formats.createInputDevice(usableIndex(inputIndex, formats.inputCount()));
    settings.output = formats.createOutputDevice(usableIndex(outputIndex, formats.outputCount()));
    const uint32_t in = usableIndex(inputIndex, formats.inputCount());
    const uint32_t out = usableIndex(outputIndex, formats.outputCount());
    if (in < formats.inputCount() && out < formats.outputCount()) {
        const DeviceFormat& i = formats.inputs()[in];
        const DeviceFormat& o = formats.outputs()[out];
        settings.latencyResidual = loadLatencyResidual({i.name, i.format}, {o.name, o.format});
    }
    settings.latency = TimeTicks::fromMilliseconds(static_cast<int64_t>(latencyMs));
    settings.playbackMetronome = playbackMetronome;
    settings.recordingMetronome = recordingMetronome;
    return settings;
}

Settings makeSettings(const DeviceFormatList& formats, const StoredSettings& values) {
    const DeviceChoice choice = chooseDevices(formats, values);
    return makeSettings(formats, choice.inputIndex, choice.outputIndex, values.latencyMs,
                        values.playbackMetronome != 0, values.recordingMetronome != 0);
}
