/*
 * Moves headers through a queue by hand: handOver appends, complete takes the oldest, and reset or
 * fail empties it, each posting what it removes through the delivery. No worker thread takes part,
 * so nothing completes between the test's calls. Operations such as open, write and reset go into
 * the driver's log, and the driver also keeps the prepared count and a pointer to this stream.
 */
#include "platform/host/ScriptedWaveStream.h"

#include "platform/host/ScriptedWaveDriver.h"

#include <algorithm>
#include <cstring>

namespace platform {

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
    // The slot is emptied, not erased: erasing would shift the later streams down and make the
    // slot numbers they hold wrong.
    driver.streams[slot] = nullptr;
}

void ScriptedWaveStream::record(const char* operation) {
    driver.log.push_back((dir == WaveDirection::Input ? "in" : "out") + std::to_string(id) + " " +
                         operation);
}

void ScriptedWaveStream::prepare(WaveHeader* header) {
    record("prepare");
    // The flag guards the count: preparing the same header twice raises it by one, not two, so one
    // unprepare brings it back.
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
    header->bytesRecorded = 0;
    header->failed = false;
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
    framesCompleted = 0;
    playedSet = 0;
    capturing = false;
    failed = false;
    delivery.dropFailures();
    for (WaveHeader* h : held) {
        delivery.post(h);
    }
    held.clear();
}

bool ScriptedWaveStream::complete(const std::vector<uint8_t>& captured) {
    if (failed || held.empty() || (dir == WaveDirection::Input && !capturing)) {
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
    } else {
        // A zero blockAlign is taken as one byte per frame, which avoids dividing by zero. With 4
        // bytes per frame, a 4410-byte buffer adds 1102 frames and its last 2 bytes count for
        // nothing.
        const uint32_t frameBytes = openedFormat.blockAlign != 0 ? openedFormat.blockAlign : 1;
        framesCompleted += h->bufferLength / frameBytes;
    }
    delivery.post(h);
    return true;
}

std::optional<uint64_t> ScriptedWaveStream::playedFrames() const {
    if (dir == WaveDirection::Input) {
        return std::nullopt;
    }
    // With 300 frames completed and 450 set, this gives 450; once completions reach 600 it gives
    // 600.
    return std::max(framesCompleted, playedSet);
}

bool ScriptedWaveStream::capturePart(const std::vector<uint8_t>& captured) {
    if (dir != WaveDirection::Input || !capturing || held.empty()) {
        return false;
    }
    WaveHeader* h = held.front();
    const size_t n = std::min<size_t>(captured.size(), h->bufferLength);
    if (n > 0) {
        // Each call writes from the start of the buffer and the count is set afresh: 100 bytes and
        // then 40 leave bytesRecorded at 40, not 140.
        std::memcpy(h->data, captured.data(), n);
    }
    h->bytesRecorded = static_cast<uint32_t>(n);
    return true;
}

void ScriptedWaveStream::fail(const std::string& message, const std::vector<uint8_t>& captured) {
    failed = true;
    bool first = true;
    for (WaveHeader* h : held) {
        h->failed = true;
        if (dir == WaveDirection::Input && first) {
            const size_t n = std::min<size_t>(captured.size(), h->bufferLength);
            if (n > 0) {
                std::memcpy(h->data, captured.data(), n);
            }
            h->bytesRecorded = static_cast<uint32_t>(n);
        }
        first = false;
        delivery.post(h);
    }
    held.clear();
    delivery.postFailure(message);
}

} // namespace platform
