// Any bytes as a project file. The song's audio folder holds two takes, and valid takes lie
// beside it and above it, where no segment may ever reach. For each input: load, render,
// click, save and load again, then remove every segment and track. Aborts when a segment
// names a file outside the audio folder, when removing deletes anything outside it, or when
// saving and loading again changes the song.
#include "audio/AudioBuffer.h"
#include "audio/Metronome.h"
#include "model/ProjectFile.h"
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

struct Paths {
    fs::path project;
    fs::path audio;
    std::vector<fs::path> takes;     // inside the audio folder, restored after each input
    std::vector<fs::path> sentinels; // outside it, never to be touched
};

void writeTake(const fs::path& path, uint32_t rate, uint32_t bytesPerSample, uint32_t frames) {
    auto writer = WaveWriter::create(path, rate, 1, bytesPerSample);
    if (!writer) {
        std::abort();
    }
    AudioBuffer block(frames, 1, static_cast<int32_t>(rate), static_cast<int32_t>(bytesPerSample));
    for (uint32_t i = 0; i < block.sizeInBytes(); ++i) {
        block.data()[i] = static_cast<uint8_t>(i * 37);
    }
    writer->append(block);
    writer->finish();
}

const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        const fs::path songs = fuzzfolder::root() / "songs";
        fs::create_directories(songs);
        made.project = songs / "demo.zelproj";
        made.audio = Song::audioFolderFor(made.project);
        fs::create_directories(made.audio);
        made.takes = {made.audio / "zel0001.wav", made.audio / "zel0002.wav"};
        made.sentinels = {songs / "b.wav", songs / "passwd", fuzzfolder::root() / "b.wav",
                          fuzzfolder::root() / "outside.wav", songs / "demo.Audio.wav"};
        for (const fs::path& s : made.sentinels) {
            writeTake(s, 44100, 2, 64);
        }
        return made;
    }();
    return p;
}

void restoreTakes(const Paths& p) {
    if (!fuzzfolder::exists(p.takes[0])) {
        writeTake(p.takes[0], 44100, 2, 3000);
    }
    if (!fuzzfolder::exists(p.takes[1])) {
        writeTake(p.takes[1], 11025, 1, 2000);
    }
}

using fuzzcheck::check;

// Every segment's file is a plain name directly inside the audio folder.
void checkSegmentsStayInside(const Song& song, const fs::path& audio) {
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            const std::string& path = segment->path().native();
            check(path.size() > audio.native().size() &&
                      path.compare(0, audio.native().size(), audio.native()) == 0,
                  "a segment's file lies outside the audio folder");
            check(segment->position().count() >= 0 &&
                      segment->position().count() <= (int64_t{1} << 60),
                  "a segment's position is beyond what a song holds");
            const std::string name = path.substr(audio.native().size());
            check(name.find('/') == std::string::npos && name != "." && name != "..",
                  "a segment's file name is not a plain name");
        }
    }
}

// The same tracks, segments and values, as far as the file can tell.
void checkSameSong(const Song& a, const Song& b) {
    check(a.tempo() == b.tempo() && a.beatsPerMeasure() == b.beatsPerMeasure(),
          "tempo or signature changed by saving and loading");
    check(a.tracks().size() == b.tracks().size(), "track count changed by saving and loading");
    for (size_t i = 0; i < a.tracks().size(); ++i) {
        const Track& x = *a.tracks()[i];
        const Track& y = *b.tracks()[i];
        check(x.name() == y.name(), "a track name changed by saving and loading");
        check(x.volume() == y.volume() && x.pan() == y.pan() && x.isMuted() == y.isMuted(),
              "track values changed by saving and loading");
        check(x.segments().size() == y.segments().size(),
              "segment count changed by saving and loading");
        for (size_t k = 0; k < x.segments().size(); ++k) {
            check(x.segments()[k]->path() == y.segments()[k]->path() &&
                      x.segments()[k]->position() == y.segments()[k]->position(),
                  "a segment changed by saving and loading");
        }
    }
}

void play(Song& song) {
    AudioBuffer out(512, 1, 44100, 2);
    Metronome click;
    click.clear();
    click.startAt(TimeTicks(0), song.tempo(), song.beatsPerMeasure(), song.beatNoteType());
    click.render(out);
    SongRenderer(song).render(out, TimeTicks(0));
    for (const auto& track : song.tracks()) {
        for (const auto& segment : track->segments()) {
            SongRenderer(song).render(out, segment->position());
            SongRenderer(song).render(out, segment->position() + segment->length() - TimeTicks(1));
        }
    }
    AudioBuffer narrow(300, 1, 11025, 1);
    narrow.silence();
    SongRenderer(song).render(narrow, TimeTicks(100));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    restoreTakes(p);
    fuzzfolder::writeFile(p.project, data, size);
    {
        Song song(p.project);
        check(!song.isModified(), "a freshly loaded song is modified");
        // Whatever stopped the load is said, with its place; a load read whole says nothing.
        const ProjectLoad& loaded = song.loadResult();
        check(loaded.outcome == ProjectLoad::Outcome::Read ||
                  loaded.outcome == ProjectLoad::Outcome::Incomplete,
              "a file that is there neither read nor stopped");
        check(loaded.lostSomething() == !loaded.reason().empty(),
              "a load that stopped gave no reason, or one read whole gave one");
        check(!loaded.lostSomething() || loaded.line >= 1, "a stopped load has no place");
        checkSegmentsStayInside(song, p.audio);
        play(song);

        // Saving writes a file that loads back to the same song; a second round is stable.
        check(song.save(), "saving failed");
        {
            Song again(p.project);
            checkSameSong(song, again);
            check(again.save(), "saving the reloaded song failed");
            const std::string second = ProjectFile::text(again);
            Song third(p.project);
            check(ProjectFile::text(third) == second, "saving and loading is not stable");
        }

        // Removing, saving and closing deletes only takes inside the audio folder.
        for (const auto& track : song.tracks()) {
            while (!track->segments().empty()) {
                track->removeSegment(track->segments().front().get());
            }
        }
        while (!song.tracks().empty()) {
            song.removeTrack(song.tracks().back().get());
        }
        // Saved and closed, the removed takes go.
        if (song.save()) {
            song.closeHistory({});
        }
    }
    for (const fs::path& s : p.sentinels) {
        check(fuzzfolder::exists(s), "a file outside the audio folder was deleted");
    }
    check(fuzzfolder::exists(p.project), "the project file was deleted");
    check(fuzzfolder::exists(p.audio), "the audio folder was deleted");
    return 0;
}
