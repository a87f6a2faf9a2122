// The take being recorded: a new WAV file in the song's audio folder, written on buffer by
// buffer, and its entry in the song's recording journal. The entry is on disk before the
// first buffer, so a crash loses no more than the buffer in flight. UI thread only.
#pragma once

#include "core/TimeTicks.h"
#include "model/RecordingJournal.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class AudioBuffer;
class PeakTable;
class Song;
class Track;
class WaveWriter;

class TakeRecorder {
public:
    // Makes the take file in the format of `format` and journals it at the position for the
    // track (none: a new track at the end). None when no take file can be made; then nothing
    // is left behind. A journal that cannot be written does not stop the take. The song and
    // the journal must outlive the recorder.
    static std::unique_ptr<TakeRecorder> start(Song& song, RecordingJournal& journal,
                                               TimeTicks position, const Track* track,
                                               const AudioBuffer& format);
    // Finishes the file if `finish` was not called: the take stays complete and journaled.
    ~TakeRecorder();
    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;

    // Appends the buffer's first `bytes` bytes, whole frames only. False when not all of them
    // were written (a full disk); the file then describes what it really holds.
    bool append(const AudioBuffer& buffer, uint32_t bytes);
    // Writes the final sizes and closes the file.
    void finish();
    // Lets the take go: closes the file and removes it and its journal entry. For a take
    // that holds nothing.
    void discard();
    // Nothing was appended yet.
    bool isEmpty() const { return bytesWritten == 0; }
    // The take belongs at `position` (its placement once the recording is over); the journal
    // names it there from the next journalOn.
    void placeAt(TimeTicks position) { entry.position = position; }
    // The take's segment went onto the track: the journal names that track from now on.
    void journalOn(const Track* track);
    // From now on every buffer appended is added to the peaks too (none: not any more).
    void growPeaks(std::shared_ptr<PeakTable> peaks) { grown = std::move(peaks); }

    const std::filesystem::path& path() const { return takePath; }
    const std::string& takeName() const { return entry.takeName; }
    TimeTicks position() const { return entry.position; }

private:
    TakeRecorder(Song& song, RecordingJournal& journal, std::filesystem::path path,
                 std::unique_ptr<WaveWriter> writer, TimeTicks position);
    RecordingJournal::Entry entryFor(const Track* track) const;

    Song& song;
    RecordingJournal& journal;
    std::filesystem::path takePath;
    std::unique_ptr<WaveWriter> writer; // null once finished
    uint32_t frameBytes;
    uint64_t bytesWritten = 0;
    RecordingJournal::Entry entry;
    std::shared_ptr<PeakTable> grown;
};
