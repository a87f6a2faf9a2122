// The takes recorded since the song was last saved, kept in a small file beside the project
// file (demo.zelproj.recording) so that a crash loses no take. A take becomes a segment only
// when its recording stops, and the project file names it only after the next save; until
// then the journal names it. An entry is written, and flushed to disk, before the take's first
// buffer; the journal goes when a save has put every take into the project file, or when the
// user closes the song without saving. Opening a song whose journal is there puts the takes
// it names back into the song.
//
// One line per take, UTF-8, fields separated by tabs: the take's file name, the track's index
// in the song, the start position in ticks, the track's name (bytes below 0x21, '%' and 0x7F
// written as %XX). A take's name is the plain file name of a take (zel + hexadecimal digits +
// .wav), so an entry never reaches outside the song's audio folder.
#pragma once

#include "core/TimeTicks.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class Song;

class RecordingJournal {
public:
    struct Entry {
        std::string takeName;     // file name in the song's audio folder
        int32_t trackIndex = 0;   // place of the track in the song's list
        std::u16string trackName; // to check that the place still holds that track
        TimeTicks position;       // start of the take in the song
    };

    // The project path followed by ".recording".
    static std::filesystem::path pathFor(const std::filesystem::path& projectPath);
    // zel + 1 to 8 hexadecimal digits + .wav: what Song::makeTakePath makes.
    static bool isTakeName(std::string_view name);

    explicit RecordingJournal(const std::filesystem::path& projectPath);

    const std::filesystem::path& path() const { return journalPath; }

    // The entries of the journal on disk; none without one. Lines that do not hold a valid
    // entry are left out, as is anything past the first MiB or the first 10,000 entries.
    std::vector<Entry> read() const;
    // Writes the journal with the entry added, or replacing the entry of the same take: a new
    // file flushed to disk and renamed over the old one, so a crash leaves the old or the new
    // journal, never a part. False when it could not be written.
    bool add(const Entry& entry);
    // Removes the journal: the project file names every take now, or the user let them go.
    void clear();
    // After a save while a take is still being recorded: the journal keeps that take's entry
    // alone, written as `add` writes. Without such an entry it is removed.
    void clearExcept(std::string_view takeName);
    // A take that was let go before it held anything: its entry goes, the others stay. The
    // journal goes with its last entry.
    void remove(std::string_view takeName);

    // Puts each journaled take that the song does not hold yet back as a segment at its
    // position: onto its track when the place and the name still match, else onto the one
    // track of that name, else onto a new track of that name. A take whose file is gone is
    // left out. Marks the song modified when anything was added; the journal stays until
    // cleared. Returns the entries put back.
    std::vector<Entry> recover(Song& song) const;

private:
    bool write(const std::vector<Entry>& entries);

    std::filesystem::path journalPath;
};
