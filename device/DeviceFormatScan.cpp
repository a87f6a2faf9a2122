#include "device/DeviceFormatScan.h"

#include "platform/host/PortAudioWaveDriver.h"

DeviceFormatScan::DeviceFormatScan(platform::WaveDriver& waveDriver) : driver(waveDriver) {}

void DeviceFormatScan::start() {
    if (formatList || started) {
        return;
    }
    started = true;
    worker.run([this](const platform::Worker::Cancelled&) {
        scanned.emplace(driver);
        return [this] { takeOver(); };
    });
}

DeviceFormatScan::~DeviceFormatScan() {
    // Waits for a scan still running; with the worker goes the list's arrival, if it has not
    // been delivered yet.
    worker.stop();
}

DeviceFormatScan& DeviceFormatScan::host() {
    // The driver is made first (that does not initialise PortAudio), so that it is destroyed
    // after the scan at exit, when no worker can still be using it.
    static DeviceFormatScan scan(platform::PortAudioWaveDriver::instance());
    return scan;
}

const DeviceFormatList& DeviceFormatScan::formats() {
    takeOver();
    return *formatList;
}

void DeviceFormatScan::rescan() {
    takeOver();
    formatList->rescan();
}

void DeviceFormatScan::takeOver() {
    if (formatList) {
        return;
    }
    start();
    worker.wait();
    formatList = std::move(scanned);
    scanned.reset();
    if (scannedListener) {
        // A copy: the listener may set another one.
        const std::function<void()> listener = scannedListener;
        listener();
    }
}

void DeviceFormatScan::setScannedListener(std::function<void()> listener) {
    scannedListener = std::move(listener);
}
