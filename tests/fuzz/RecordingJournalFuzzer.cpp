// Any bytes as the recording journal beside a saved song with takes in its audio folder and
// valid takes beside and above it. For each input: read the journal, recover into the song,
// then remove every segment and track. Aborts when a recovered segment names a file outside
// the audio folder or when removing deletes anything outside it.
#include "audio/AudioBuffer.h"
#include "model/RecordingJournal.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/Track.h"
#include "model/WaveWriter.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using fuzzcheck::check;

void writeTake(const fs::path& path) {
    auto writer = WaveWriter::create(path, 22050, 1, 1);
    check(writer != nullptr, "cannot write a take");
    AudioBuffer block(100, 1, 22050, 1);
    block.silence();
    writer->append(block);
}

struct Paths {
    fs::path project;
    fs::path audio;
    std::vector<fs::path> takes;
    // Written once and never restored, so one that goes missing stops the run.
    std::vector<fs::path> sentinels;
};

// Sets the scene on the first call and hands out the same paths afterwards. The takes are only
// named here; LLVMFuzzerTestOneInput writes those that are absent before it uses the journal. The
// project is saved here and not again by the fuzzer's own calls, so inputs start from the same two
// tracks.
const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        const fs::path songs = fuzzfolder::root() / "songs";
        fs::create_directories(songs);
        made.project = songs / "demo.zelproj";
        made.audio = Song::audioFolderFor(made.project);
        fs::create_directories(made.audio);
        {
            Song song(made.project);
            song.addTrack()->setName(u"Track 1");
            song.addTrack()->setName(u"Bass");
            check(song.save(), "cannot save the song");
        }
        made.takes = {made.audio / "zel0001.wav", made.audio / "zel0002.wav",
                      made.audio / "zelABCD.wav"};
        // Two of these have names shaped like takes but lie above the audio folder, where a
        // journal name that climbs with ../ would land.
        made.sentinels = {songs / "zel0003.wav", fuzzfolder::root() / "zel0004.wav",
                          songs / "passwd"};
        for (const fs::path& s : made.sentinels) {
            writeTake(s);
        }
        return made;
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    for (const fs::path& take : p.takes) {
        if (!fuzzfolder::exists(take)) {
            writeTake(take);
        }
    }
    const RecordingJournal journal(p.project);
    fuzzfolder::writeFile(journal.path(), data, size);
    {
        for (const RecordingJournal::Entry& entry : journal.read()) {
            check(RecordingJournal::isTakeName(entry.takeName), "a journal entry names no take");
            check(entry.trackIndex >= 0 && entry.position.count() >= 0, "a negative number");
        }
        Song song(p.project);
        const auto recovered = journal.recover(song);
        check(recovered.empty() != song.isModified(), "recovering and the modified flag disagree");
        const std::string& folder = p.audio.native();
        for (const auto& track : song.tracks()) {
            for (const auto& segment : track->segments()) {
                const std::string& path = segment->path().native();
                check(path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                          path.find('/', folder.size()) == std::string::npos,
                      "a recovered segment lies outside the audio folder");
            }
        }
        AudioBuffer out(256, 1, 22050, 1);
        out.silence();
        SongRenderer(song).render(out, TimeTicks(0));
        // Written again, the entries read back the same (the first few: each add rewrites the
        // whole journal and flushes it).
        auto entries = journal.read();
        if (entries.size() > 4) {
            entries.resize(4);
        }
        if (!entries.empty()) {
            RecordingJournal copy(fuzzfolder::root() / "copy.zelproj");
            copy.clear();
            for (const auto& entry : entries) {
                check(copy.add(entry), "a valid entry cannot be written");
            }
            const auto again = copy.read();
            check(again.size() <= entries.size(), "writing added entries");
            for (const auto& entry : again) {
                bool found = false;
                for (const auto& original : entries) {
                    found = found || (original.takeName == entry.takeName &&
                                      original.trackIndex == entry.trackIndex &&
                                      original.trackName == entry.trackName &&
                                      original.position == entry.position);
                }
                check(found, "an entry changed by writing and reading");
            }
        }
        while (!song.tracks().empty()) {
            song.removeTrack(song.tracks().back().get());
        }
    }
    for (const fs::path& s : p.sentinels) {
        check(fuzzfolder::exists(s), "a file outside the audio folder was deleted");
    }
    check(fuzzfolder::exists(p.project), "the project file was deleted");
    return 0;
}
