// Writes seed inputs made by the system's own writers: project files saved by Song::save and
// takes written by WaveWriter. Usage: korvalt_fuzz_seeds FOLDER (FOLDER/project, FOLDER/wave).
#include "audio/AudioBuffer.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/Track.h"
#include "model/WaveWriter.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// True means the writer was made and, when finish is set, that finish() succeeded. With finish
// false the writer is just destroyed at the end of the scope, leaving a take never finished.
bool writeTake(const fs::path& path, uint32_t rate, uint32_t channels, uint32_t bytesPerSample,
               uint32_t frames, bool finish) {
    auto writer = WaveWriter::create(path, rate, channels, bytesPerSample);
    if (!writer) {
        return false;
    }
    if (frames > 0) {
        AudioBuffer block(frames, static_cast<int32_t>(channels), static_cast<int32_t>(rate),
                          static_cast<int32_t>(bytesPerSample));
        for (uint32_t i = 0; i < block.sizeInBytes(); ++i) {
            // The cast keeps the low 8 bits, so byte 9 is 264 - 256 = 8; as 29 is odd, all 256
            // values occur before the pattern repeats.
            block.data()[i] = static_cast<uint8_t>(i * 29 + 3);
        }
        writer->append(block);
    }
    return !finish || writer->finish();
}

bool saveSong(const fs::path& project, int tracks, int segmentsPerTrack, bool oddValues) {
    Song song(project);
    if (oddValues) {
        song.setTempo(97);
        song.setBeatsPerMeasure(7);
        song.setBeatNoteType(8);
    }
    for (int t = 0; t < tracks; ++t) {
        Track* track = song.addTrack();
        if (oddValues) {
            // Between them the names hold quotes, an ampersand, angle brackets, a tab and a
            // character that takes two UTF-16 units.
            track->setName(t == 0 ? u"Caf\u00e9 & \"amp\" <1>" : u"\u20ac\tname\U0001F3B8");
            // Three tracks give volumes 0, 17, 34 and pans 0, -20, -40; an eighth track's pan,
            // -140, would no longer fit int8_t.
            track->setVolume(static_cast<uint8_t>(17 * t));
            track->setPan(static_cast<int8_t>(-20 * t));
            track->toggleMuted();
        }
        for (int s = 0; s < segmentsPerTrack; ++s) {
            // Adding t keeps the tracks' segments off the same tick: the second segment of the
            // third track starts at 192002.
            auto segment = std::make_unique<Segment>(TimeTicks(96000LL * (s + 1) + t));
            segment->setFile(song.audioFolder() / ("zel000" + std::to_string(1 + s % 2) + ".wav"));
            track->addSegment(std::move(segment));
        }
    }
    return song.save();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code error;
    fs::create_directories(out / "project", error);
    fs::create_directories(out / "wave", error);
    bool ok = true;
    // The call stands before && ok so that each of these seeds is attempted even after an earlier
    // one failed, while ok stays false.
    ok = saveSong(out / "project" / "empty.zelproj", 0, 0, false) && ok;
    ok = saveSong(out / "project" / "one-track.zelproj", 1, 1, false) && ok;
    ok = saveSong(out / "project" / "three-tracks.zelproj", 3, 2, true) && ok;
    ok = writeTake(out / "wave" / "own-16bit-44100.wav", 44100, 1, 2, 300, true) && ok;
    ok = writeTake(out / "wave" / "own-8bit-11025.wav", 11025, 1, 1, 301, true) && ok;
    ok = writeTake(out / "wave" / "own-16bit-22050.wav", 22050, 1, 2, 17, true) && ok;
    ok = writeTake(out / "wave" / "own-empty.wav", 44100, 1, 2, 0, true) && ok;
    ok = writeTake(out / "wave" / "own-stereo.wav", 44100, 2, 2, 40, true) && ok;
    ok = writeTake(out / "wave" / "own-unfinished.wav", 22050, 1, 1, 90, false) && ok;
    // A take whose header claims 50 MB of samples it does not hold.
    if (ok && writeTake(out / "wave" / "claims-more.wav", 44100, 1, 2, 10, true)) {
        std::FILE* take = std::fopen((out / "wave" / "claims-more.wav").c_str(), "r+b");
        // Little-endian 0x02FAF080, against the 20 bytes of samples (10 mono frames of 2 bytes)
        // just written.
        const unsigned char claimed[4] = {0x80, 0xF0, 0xFA, 0x02}; // 50,000,000
        // Offset 40 is where a 44-byte WAV header keeps its data size. The result of fclose counts
        // too, since buffered bytes may fail to be written only then.
        ok = take != nullptr && std::fseek(take, 40, SEEK_SET) == 0 &&
             std::fwrite(claimed, 1, 4, take) == 4 && std::fclose(take) == 0;
    }
    // The songs' audio folders are not seeds.
    for (const char* name : {"empty", "one-track", "three-tracks"}) {
        fs::remove_all(out / "project" / (std::string(name) + ".Audio"), error);
    }
    return ok ? 0 : 1;
}
