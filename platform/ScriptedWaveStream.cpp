/*
 * Stands in for an audio device: headers handed over wait in a queue until complete() finishes the
 * oldest or reset() returns them all, and both post them through the delivery, so the client hears
 * of them later from its event loop. Each operation is also logged in the driver, which shares its
 * stream list and prepared count with its streams.
 */
#include "platform/ScriptedWaveStream.h"

#include "platform/ScriptedWaveDriver.h"

#include <algorithm>
#include <cstring>

namespace platform {

// The slot is the list's size before this stream is appended, so it is the stream's own index.
ScriptedWaveStream::ScriptedWaveStream(ScriptedWaveDriver& d, WaveDirection direction,
                                       uint32_t deviceId, const WaveFormat& format,
                                       WaveClient* client)
    : driver(d), dir(direction), id(deviceId), openedFormat(format), slot(d.streams.size()),
      delivery(client) {
    driver.streams.push_back(this);
    record("open");
}

ScriptedWaveStream::~ScriptedWaveStream() {
    record("close");
    // The entry is nulled, not erased, so the slots of later streams stay right.
    driver.streams[slot] = nullptr;
}

void ScriptedWaveStream::record(const char* operation) {
    driver.log.push_back((dir == WaveDirection::Input ? "in" : "out") + std::to_string(id) + " " +
                         operation);
}

void ScriptedWaveStream::prepare(WaveHeader* header) {
    record("prepare");
    // Only a change of the flag moves the count, so preparing a header twice counts once.
    if ((header->flags & WaveHeader::kPrepared) == 0) {
        header->flags |= WaveHeader::kPrepared;
        ++driver.prepared;
    }
}

void ScriptedWaveStream::unprepare(WaveHeader* header) {
    record("unprepare");
    if ((header->flags & WaveHeader::kPrepared) != 0) {
        header->flags &= ~WaveHeader::kPrepared;
        --driver.prepared;
    }
}

void ScriptedWaveStream::handOver(WaveHeader* header) {
    record(dir == WaveDirection::Input ? "add" : "write");
    held.push_back(header);
}

void ScriptedWaveStream::begin() {
    if (dir == WaveDirection::Input) {
        record("start");
        capturing = true;
    }
}

void ScriptedWaveStream::reset() {
    record("reset");
    capturing = false;
    for (WaveHeader* h : held) {
        delivery.post(h);
    }
    held.clear();
}

// Input needs begin() first; output only needs a held header. With 10 captured bytes and a
// bufferLength of 8, 8 are copied and recorded.
bool ScriptedWaveStream::complete(const std::vector<uint8_t>& captured) {
    if (held.empty() || (dir == WaveDirection::Input && !capturing)) {
        return false;
    }
    WaveHeader* h = held.front();
    held.pop_front();
    if (dir == WaveDirection::Input) {
        const size_t n = std::min<size_t>(captured.size(), h->bufferLength);
        if (n > 0) {
            std::memcpy(h->data, captured.data(), n);
        }
        h->bytesRecorded = static_cast<uint32_t>(n);
    }
    delivery.post(h);
    return true;
}

} // namespace platform
