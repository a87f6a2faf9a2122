#include "device/DeviceFormatScan.h"

#include "platform/host/PortAudioWaveDriver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

const QEvent::Type kScanned = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// Lives on the UI thread; the worker posts it one event when its list is ready.
class DeviceFormatScan::Arrival : public QObject {
public:
    explicit Arrival(DeviceFormatScan* owner) : scan(owner) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() != kScanned) {
            return QObject::event(e);
        }
        scan->takeOver();
        return true;
    }

private:
    DeviceFormatScan* scan;
};

DeviceFormatScan::DeviceFormatScan(platform::WaveDriver& waveDriver)
    : driver(waveDriver), arrival(std::make_unique<Arrival>(this)) {}

void DeviceFormatScan::start() {
    if (formatList || worker.joinable()) {
        return;
    }
    QObject* receiver = arrival.get();
    worker = std::thread([this, receiver] {
        scanned.emplace(driver);
        // Queued on the receiver's thread; dropped there if the receiver is gone by then.
        QCoreApplication::postEvent(receiver, new QEvent(kScanned));
    });
}

DeviceFormatScan::~DeviceFormatScan() {
    if (worker.joinable()) {
        worker.join();
    }
    arrival.reset(); // with it the event, if it has not been delivered yet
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
    worker.join();
    formatList = std::move(scanned);
    scanned.reset();
}
