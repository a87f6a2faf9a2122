// The run's one DeviceFormatList, scanned once and shared by start-up, the settings dialogs and
// the devices made from it. Scanning (PortAudio's initialisation and a format test for every
// row of both lists) takes a noticeable part of a second with a sound server, so it runs on a
// worker thread of its own, started by start() or by the first call that needs the list. The
// worker uses the driver and the
// list it builds, nothing else; the list reaches the UI thread through that thread's Qt event
// loop, or at once when the UI thread asks for it first, which then waits for the worker. While
// the worker runs nothing else may use the driver: devices are opened only from the list that
// formats() returns.
#pragma once

#include "device/DeviceFormatList.h"
#include "platform/host/WaveDriver.h"
#include "platform/host/Worker.h"

#include <functional>
#include <optional>

class DeviceFormatScan {
public:
    // For the devices of `driver`, which must outlive this; nothing is scanned yet. Made on the
    // UI thread.
    explicit DeviceFormatScan(platform::WaveDriver& driver);
    // Waits for a scan still running.
    ~DeviceFormatScan();
    DeviceFormatScan(const DeviceFormatScan&) = delete;
    DeviceFormatScan& operator=(const DeviceFormatScan&) = delete;

    // The process's scan of the host's devices (PortAudio).
    static DeviceFormatScan& host();

    // Starts the worker, unless a scan was started before. UI thread only.
    void start();

    // The list has reached the UI thread; formats() will not wait.
    bool isScanned() const { return formatList.has_value(); }
    // The list, starting the worker if need be and waiting for it when the list has not
    // arrived yet. UI thread only.
    const DeviceFormatList& formats();
    // Called on the UI thread once, when the list has reached it (from the event loop, or from
    // inside the first formats() that waited for it); empty: nobody. Not called for a list
    // that had arrived before this was set.
    void setScannedListener(std::function<void()> listener);
    // Scans again, on the calling thread (the UI thread), after asking the driver to read the
    // host's devices anew (DeviceFormatList::rescan).
    void rescan();

private:
    // Takes the worker's list over, once: starts it if need be and waits for it first.
    void takeOver();

    platform::WaveDriver& driver;
    std::optional<DeviceFormatList> formatList; // on the UI thread, once taken over
    std::optional<DeviceFormatList> scanned;    // written by the worker, read once it is idle
    bool started = false;
    std::function<void()> scannedListener;
    platform::Worker worker;
};
