// Any bytes as a take file: WaveReader::open, reads from the first, middle, last and past-the-end
// frames, and a song's render of a segment over the file. Aborts when an accepted file breaks the
// reader's promises: mono or stereo, a rate and width it supports, the samples at offset 44, reads
// that stop at the end of the file.
#include "audio/AudioBuffer.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongRenderer.h"
#include "model/WaveReader.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = fuzzfolder::root() / "zel0001.wav";
    fuzzfolder::writeFile(file, data, size);

    auto reader = WaveReader::open(file);
    if (reader) {
        check(size >= 44, "a file shorter than its header was accepted");
        check(reader->channels() == 1 || reader->channels() == 2,
              "a file that is neither mono nor stereo was accepted");
        const uint32_t rate = reader->sampleRate();
        check(rate >= WaveReader::kLowestRate && rate <= WaveReader::kHighestRate,
              "an unsupported rate");
        check(reader->bytesPerSample() == 1 || reader->bytesPerSample() == 2,
              "an unsupported sample width");
        check(reader->dataOffset() == 44, "samples not at offset 44");
        const uint32_t frames = reader->frames();
        const uint32_t frameBytes = reader->bytesPerSample() * reader->channels();
        check(uint64_t{frames} * frameBytes <= size - 44,
              "the take is longer than what the file holds");
        std::vector<uint8_t> destination(4096);
        const uint32_t starts[] = {0,      1,          frames / 2, frames - 1,
                                   frames, frames + 1, 0x7FFFFFFF, 0xFFFFFFFF};
        for (const uint32_t first : starts) {
            const uint64_t at = 44 + static_cast<uint64_t>(first) * frameBytes;
            const uint64_t available = at < size ? size - at : 0;
            const uint32_t expected = static_cast<uint32_t>(
                available < destination.size() ? available : destination.size());
            const uint32_t got =
                reader->read(destination.data(), static_cast<uint32_t>(destination.size()), first);
            check(got == expected, "a read did not stop exactly at the end of the file");
        }
        check(reader->read(destination.data(), 0, 0) == 0, "a read of 0 bytes read something");
    }

    // A segment over the file on a track at volume 200, in the file's own format and in
    // another one.
    Song song(fuzzfolder::root() / "wave.zelproj", Song::AudioFolder::LeaveAlone);
    auto made = std::make_unique<Segment>(TimeTicks(1000));
    made->setFile(file);
    Track* track = song.addTrack();
    track->setVolume(200);
    const Segment& segment = *track->addSegment(std::move(made));
    SongRenderer renderer(song);
    check(segment.hasAudio() == (reader != nullptr), "the segment and the reader disagree");
    const int32_t rate = reader ? static_cast<int32_t>(reader->sampleRate()) : 44100;
    const int32_t width = reader ? static_cast<int32_t>(reader->bytesPerSample()) : 2;
    const int32_t channels = reader ? static_cast<int32_t>(reader->channels()) : 1;
    AudioBuffer own(700, channels, rate, width);
    AudioBuffer other(700, 3 - channels, 44100, width == 1 ? 2 : 1);
    for (AudioBuffer* out : {&own, &other}) {
        out->silence();
        const TimeTicks positions[] = {TimeTicks(0), TimeTicks(1000), TimeTicks(5000),
                                       segment.position() + segment.length() - TimeTicks(1),
                                       segment.position() + segment.length()};
        for (const TimeTicks at : positions) {
            renderer.render(*out, at);
        }
    }
    return 0;
}
