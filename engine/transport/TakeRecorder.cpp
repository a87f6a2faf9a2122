/*
 * Carries one take from an empty file to a finished one. start makes the file and journals it
 * before handing out the recorder; append then feeds the writer and, when given, the growing
 * peaks. A live writer means the take is still open: finish drops it, after which append refuses
 * and a further finish does nothing.
 */
#include "engine/transport/TakeRecorder.h"

#include "audio/AudioBuffer.h"
#include "engine/peaks/PeakTable.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveWriter.h"

#include <system_error>
#include <utility>

std::unique_ptr<TakeRecorder> TakeRecorder::start(Song& song, RecordingJournal& journal,
                                                  TimeTicks position, const Track* track,
                                                  const AudioBuffer& format) {
    std::filesystem::path path = song.takes().makeTakePath();
    if (path.empty()) {
        return nullptr;
    }
    std::unique_ptr<WaveWriter> writer = WaveWriter::create(
        path, static_cast<uint32_t>(format.sampleRate()), static_cast<uint32_t>(format.channels()),
        static_cast<uint32_t>(format.bytesPerSample()));
    if (!writer) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return nullptr;
    }
    std::unique_ptr<TakeRecorder> recorder(
        new TakeRecorder(song, journal, std::move(path), std::move(writer), position));
    recorder->entry = recorder->entryFor(track);
    journal.add(recorder->entry);
    return recorder;
}

TakeRecorder::TakeRecorder(Song& s, RecordingJournal& j, std::filesystem::path path,
                           std::unique_ptr<WaveWriter> w, TimeTicks position)
    : song(s), journal(j), takePath(std::move(path)), writer(std::move(w)),
      frameBytes(writer->channels() * writer->bytesPerSample()) {
    entry.takeName = takePath.filename().native();
    entry.position = position;
}

TakeRecorder::~TakeRecorder() {
    finish();
}

bool TakeRecorder::append(const AudioBuffer& buffer, uint32_t bytes) {
    if (!writer) {
        return false;
    }
    // A trailing partial frame is cut off: with 4-byte frames, 1027 bytes become 1024.
    const uint32_t whole = bytes - bytes % frameBytes;
    // Counted before the write, so isEmpty turns false even if the disk takes none of it.
    bytesWritten += whole;
    if (grown) {
        grown->append(buffer.data(), whole / frameBytes);
    }
    return writer->append(buffer, whole);
}

void TakeRecorder::discard() {
    // Closed before the removal, as Windows may refuse to delete a file held open.
    finish();
    std::error_code ignored;
    std::filesystem::remove(takePath, ignored);
    journal.remove(entry.takeName);
}

void TakeRecorder::finish() {
    if (writer) {
        writer->finish();
        writer->close();
        writer.reset();
    }
}

void TakeRecorder::journalOn(const Track* track) {
    entry = entryFor(track);
    journal.add(entry);
}

RecordingJournal::Entry TakeRecorder::entryFor(const Track* track) const {
    RecordingJournal::Entry e = entry;
    const auto& tracks = song.tracks();
    // One past the last track stands for a new one, and stays when the track is null or not in the
    // song: with three tracks, index 3 and an empty name.
    e.trackIndex = static_cast<int32_t>(tracks.size());
    e.trackName.clear();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track) {
            e.trackIndex = static_cast<int32_t>(i);
            e.trackName = track->name();
        }
    }
    return e;
}
