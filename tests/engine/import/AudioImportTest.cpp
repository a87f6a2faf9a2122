// Files of other programs made takes of ours: the take's format whatever the file's, the
// channels averaged or kept, the rate converted to exact frame counts, samples rounded, and
// every refusal (unreadable, cut short, empty, cancelled) leaving no take file behind.
#include "engine/import/AudioImport.h"

#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The 16-bit samples of a take, interleaved.
std::vector<int16_t> samples16(const fs::path& take) {
    // Works on the raw bytes, so it holds only for a 16-bit take whose samples start at byte 44
    // and run to the end of the file; the caller has to know that.
    const std::string bytes = takefile::readAll(take);
    std::vector<int16_t> out;
    // Asking for i + 1 drops an odd last byte and gives an empty result for a file of 44 bytes or
    // fewer. The callers check the size before they index.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        // Each byte goes through uint8_t first because char may be signed: a low byte of 0xFF
        // would otherwise become -1 and set every high bit. Bytes 00 80 give 0x8000, which is
        // -32768.
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    return out;
}

// Left and right of a stereo file: two tones of their own.
std::vector<int16_t> twoTones(uint32_t frames, uint32_t rate) {
    // Widened to size_t before it is doubled, so the product is not cut to 32 bits.
    std::vector<int16_t> s(2 * size_t{frames});
    for (uint32_t i = 0; i < frames; ++i) {
        // Both tones start at phase zero and depend on i / rate alone, so the same span of time
        // can be computed at any rate; the test of rate conversion relies on this. The unequal
        // pitch and loudness make swapped channels show.
        s[2 * i] = static_cast<int16_t>(std::lrint(9000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        s[2 * i + 1] =
            static_cast<int16_t>(std::lrint(5000 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    }
    return s;
}

class AudioImportTest : public ::testing::Test {
protected:
    // A FLAC file holding exactly the samples: our WAV, encoded by sox (lossless).
    fs::path flacOf(const std::vector<int16_t>& interleaved, uint32_t rate, uint32_t channels) {
        // The names are fixed, so a second call within one test overwrites the file of the first.
        const fs::path wav = dir / "source.wav";
        if (channels == 2) {
            // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
            // returning a path cannot do. A failure here is recorded and the test goes on.
            EXPECT_TRUE(takefile::writeStereo16(wav, rate, interleaved));
        } else {
            EXPECT_TRUE(takefile::write16(wav, rate, interleaved));
        }
        const fs::path flac = dir / "source.flac";
        const auto made = externaltool::run("sox", {wav.string(), flac.string()});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        fs::remove(wav);
        return flac;
    }

    // Has to stay above the take's path, whose initialiser uses it: members are initialised in the
    // order they are declared.
    TempDir dir;
    fs::path take = dir / "zel0001.wav";
};

TEST_F(AudioImportTest, AStereoFlacAt48kHzBecomesATakeOfTheInputFormat) {
    KORVALT_REQUIRE_TOOL("sox");
    const std::vector<int16_t> source = twoTones(96000, 48000);
    const fs::path flac = flacOf(source, 48000, 2);
    struct Case {
        AudioImport::Format format;
        uint32_t wantFrames;
    };
    // 96000 frames at 48000 Hz last two seconds, hence 88200 frames at 44100 Hz and 44100 at 22050
    // Hz. The channel count never changes the number of frames.
    const Case cases[] = {
        {{44100, 1, 2}, 88200}, {{44100, 2, 2}, 88200}, {{22050, 1, 1}, 44100},
        {{48000, 1, 2}, 96000}, {{48000, 2, 2}, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.channels << " x " << 8 * c.format.bytesPerSample
                                        << "-bit at " << c.format.sampleRate);
        const AudioImport::Result result = AudioImport::run(flac, take, c.format);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.frames, c.wantFrames);
        const auto reader = WaveReader::open(take);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->sampleRate(), c.format.sampleRate);
        EXPECT_EQ(reader->channels(), c.format.channels);
        EXPECT_EQ(reader->bytesPerSample(), c.format.bytesPerSample);
        EXPECT_EQ(reader->frames(), c.wantFrames);
        if (c.format.sampleRate == 48000 && c.format.bytesPerSample == 2) {
            // No conversion of the rate: kept bit for bit, or averaged and rounded.
            const std::vector<int16_t> got = samples16(take);
            // Fatal, because the loop below indexes up to this size.
            ASSERT_EQ(got.size(), size_t{96000} * c.format.channels);
            for (size_t f = 0; f < 96000; ++f) {
                if (c.format.channels == 2) {
                    ASSERT_EQ(got[2 * f], source[2 * f]) << f;
                    ASSERT_EQ(got[2 * f + 1], source[2 * f + 1]) << f;
                } else {
                    // Dividing by 2.0 keeps the half, and nearbyint then rounds a tie to the even
                    // neighbour in the default rounding mode: 2 and 3 average to 2.5 and give 2,
                    // while 3 and 4 average to 3.5 and give 4. An import that rounded ties away
                    // from zero would fail here.
                    const double mean = (source[2 * f] + source[2 * f + 1]) / 2.0;
                    ASSERT_EQ(got[f], static_cast<int16_t>(std::nearbyint(mean))) << f;
                }
            }
        }
        // Removed so that the next case cannot pass on the file this one left.
        fs::remove(take);
    }
}

// The converted take is the tones at the new rate: compared with the tones computed there,
// the error stays far below them (libsoxr's high quality).
TEST_F(AudioImportTest, AConvertedRateKeepsTheTones) {
    KORVALT_REQUIRE_TOOL("sox");
    const fs::path flac = flacOf(twoTones(48000, 48000), 48000, 2);
    ASSERT_TRUE(AudioImport::run(flac, take, {44100, 2, 2}).ok());
    const std::vector<int16_t> got = samples16(take);
    // One second at the new rate, as the source is one second at the old. The comparison is sample
    // by sample, so a conversion that delayed the sound would count as noise too.
    const std::vector<int16_t> want = twoTones(44100, 44100);
    ASSERT_EQ(got.size(), want.size());
    double signal = 0;
    double noise = 0;
    // Away from both ends, where the filter starts and stops.
    for (size_t i = 2 * 1000; i < want.size() - 2 * 1000; ++i) {
        const double w = want[i];
        const double e = got[i] - w;
        signal += w * w;
        noise += e * e;
    }
    // 60 dB means the error holds less than a millionth of the tones' energy. The mean square of
    // the two tones is (9000² / 2 + 5000² / 2) / 2 = 26.5 million, about 5148 RMS, so the error
    // must stay below roughly 5 sample steps RMS, rounding to 16 bits included.
    EXPECT_GT(10 * std::log10(signal / noise), 60.0);
}

TEST_F(AudioImportTest, AnEightBitWavBecomesSixteenBitExactly) {
    KORVALT_REQUIRE_TOOL("sox");
    const fs::path wav = dir / "eight.wav";
    // With -n sox reads no input and synth makes the sound: half a second at 22050 Hz is the 11025
    // frames expected below.
    const auto made =
        externaltool::run("sox", {"-n", "-r", "22050", "-c", "1", "-b", "8", wav.string(), "synth",
                                  "0.5", "sine", "300", "gain", "-3"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string source = takefile::readAll(wav);
    ASSERT_TRUE(AudioImport::run(wav, take, {22050, 1, 2}).ok());
    const std::vector<int16_t> got = samples16(take);
    ASSERT_EQ(got.size(), 11025u);
    // sox writes a plain 44-byte header for this file.
    for (size_t i = 0; i < got.size(); ++i) {
        // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512. Full scale, 32767, is never reached.
        ASSERT_EQ(got[i], (static_cast<uint8_t>(source[44 + i]) - 128) * 256) << i;
    }
}

TEST_F(AudioImportTest, ATakeOfTheFilesOwnFormatIsTheSameBytes) {
    const fs::path ours = dir / "ours.wav";
    std::vector<int16_t> samples;
    for (int i = 0; i < 20000; ++i) {
        // The cast wraps, so the ramp sweeps the 16-bit range about eleven times: i = 1771 gives
        // 32759 and i = 1772 gives -32740. As 37 is odd, no value comes twice in 20000 samples,
        // and a lost or moved sample would show.
        samples.push_back(static_cast<int16_t>(i * 37 - 32768));
    }
    ASSERT_TRUE(takefile::write16(ours, 44100, samples));
    ASSERT_TRUE(AudioImport::run(ours, take, {44100, 1, 2}).ok());
    // Compares the header as well as the samples.
    EXPECT_EQ(takefile::readAll(take), takefile::readAll(ours));
}

TEST_F(AudioImportTest, IntoAnEightBitTakeSamplesAreRoundedAndClipped) {
    const fs::path ours = dir / "ours.wav";
    // 16-bit values and the 8-bit take sample nearest to each: v / 256 rounded, plus 128.
    const std::vector<int16_t> in{0, 127, 129, 383, -129, -32768, 32767, 32640};
    // 127 / 256 is just under a half and stays at 128, 129 / 256 is just over and gives 129; -129
    // goes down to 127 in the same way. 32767 rounds to 128, which plus 128 is 256: without the
    // clip it would wrap to 0, the loudest negative value.
    const std::vector<uint8_t> want{128, 128, 129, 129, 127, 0, 255, 255};
    ASSERT_TRUE(takefile::write16(ours, 44100, in));
    ASSERT_TRUE(AudioImport::run(ours, take, {44100, 1, 1}).ok());
    const std::string bytes = takefile::readAll(take);
    ASSERT_EQ(bytes.size(), 44 + want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(static_cast<uint8_t>(bytes[44 + i]), want[i]) << in[i];
    }
}

TEST_F(AudioImportTest, AFileThatCannotBeImportedSaysWhyAndLeavesNoTake) {
    KORVALT_REQUIRE_TOOL("sox");
    const fs::path wav = dir / "whole.wav";
    ASSERT_EQ(externaltool::run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(),
                                        "synth", "1", "sine", "300"})
                  .exitCode,
              0);
    const fs::path flac = dir / "whole.flac";
    ASSERT_EQ(externaltool::run("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", flac.string(),
                                        "synth", "2", "sine", "300"})
                  .exitCode,
              0);
    const std::string wavBytes = takefile::readAll(wav);
    const std::string flacBytes = takefile::readAll(flac);
    // The first third still holds the header, so the file opens and announces more audio than
    // follows.
    takefile::writeAll(dir / "cut.wav", wavBytes.substr(0, wavBytes.size() / 3));
    takefile::writeAll(dir / "cut.flac", flacBytes.substr(0, flacBytes.size() / 3));
    takefile::writeAll(dir / "text.wav", "these are words, not audio\n");
    // A proper header with no frames behind it, which has to be told apart from a file that cannot
    // be read.
    ASSERT_TRUE(takefile::write16(dir / "empty.wav", 44100, {}));
    fs::create_directory(dir / "folder.wav");

    struct Case {
        const char* file;
        AudioImport::Failure failure;
        const char* reason;
    };
    // The reasons are compared whole, so a change in their wording fails here. No file named
    // missing.wav is ever made.
    const Case cases[] = {
        {"cut.wav", AudioImport::Failure::CutShort,
         "the file is cut short: it ends before the end of the audio its header announces"},
        {"cut.flac", AudioImport::Failure::CutShort,
         "the file is cut short or damaged (flac decoder lost sync)"},
        {"text.wav", AudioImport::Failure::Unreadable, "Format not recognised"},
        {"empty.wav", AudioImport::Failure::Empty, "it holds no audio"},
        {"missing.wav", AudioImport::Failure::Unreadable, "No such file or directory"},
        {"folder.wav", AudioImport::Failure::Unreadable, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // With a file already standing at the path, its absence afterwards shows that the failed
        // run removed it, and not merely that none was written.
        takefile::writeAll(take, ""); // the reservation the song makes
        const AudioImport::Result result = AudioImport::run(dir / c.file, take, {44100, 1, 2});
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_FALSE(fs::exists(take));
    }
}

// Three seconds of a tone in each format sox writes and libsndfile reads, and the same file
// cut to half its length: the whole one becomes a take of every frame, the cut one is refused
// as cut short, however its format tells (or hides) what its header announced.
TEST_F(AudioImportTest, AFileCutShortIsRefusedWhateverItsFormat) {
    KORVALT_REQUIRE_TOOL("sox");
    for (const char* format : {"wav", "aiff", "aifc", "au", "w64", "voc", "flac", "ogg"}) {
        SCOPED_TRACE(format);
        // sox picks the format from the extension.
        const fs::path whole = dir / (std::string("whole.") + format);
        const auto made = externaltool::run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16",
                                                    whole.string(), "synth", "3", "sine", "300"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string bytes = takefile::readAll(whole);
        const fs::path cut = dir / (std::string("cut.") + format);
        takefile::writeAll(cut, bytes.substr(0, bytes.size() / 2));

        takefile::writeAll(take, ""); // the reservation the song makes
        const AudioImport::Result imported = AudioImport::run(whole, take, {44100, 1, 2});
        EXPECT_TRUE(imported.ok()) << imported.reason;
        // The rate is unchanged, so the count must be exact even for ogg, which is lossy and whose
        // samples could not be compared.
        EXPECT_EQ(imported.frames, 3u * 44100);

        // Puts an empty file in place of the take just imported, so the refusal starts from the
        // same state as the import did.
        takefile::writeAll(take, "");
        const AudioImport::Result refused = AudioImport::run(cut, take, {44100, 1, 2});
        EXPECT_EQ(refused.failure, AudioImport::Failure::CutShort) << refused.reason;
        // Only the start is compared, because the rest of the reason differs between formats.
        EXPECT_TRUE(refused.reason.starts_with("the file is cut short")) << refused.reason;
        EXPECT_FALSE(fs::exists(take));
    }
}

TEST_F(AudioImportTest, ACancelLeavesNoTakeAndProgressCountsTheFilesFrames) {
    const fs::path ours = dir / "ours.wav";
    ASSERT_TRUE(takefile::write16(ours, 44100, std::vector<int16_t>(100000, 5)));
    std::vector<uint64_t> told;
    const AudioImport::Result whole =
        AudioImport::run(ours, take, {44100, 1, 2}, [&](uint64_t done, uint64_t total) {
            EXPECT_EQ(total, 100000u);
            told.push_back(done);
        });
    ASSERT_TRUE(whole.ok());
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 100000u);

    int asked = 0;
    // The first two questions are answered no and the third yes, so the import must ask at least
    // three times within 100000 frames or it would finish. The take of the run before still stands
    // at this path, and the cancelled run has to leave none there either.
    const AudioImport::Result cancelled =
        AudioImport::run(ours, take, {44100, 1, 2}, {}, [&] { return ++asked > 2; });
    EXPECT_EQ(cancelled.failure, AudioImport::Failure::Cancelled);
    EXPECT_FALSE(fs::exists(take));
}

} // namespace

namespace {

// A file written by libsndfile itself: 16-bit samples, interleaved, in the given format.
bool writeWithLibsndfile(const fs::path& path, int format, uint32_t rate, uint32_t channels,
                         const std::vector<int16_t>& interleaved) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    // A format this libsndfile cannot write gives false before any file is opened; the MP3 test
    // takes that as its cue to skip.
    if (!sf_format_check(&info)) {
        return false;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channels);
    const bool ok = sf_writef_short(file, interleaved.data(), frames) == frames;
    // The close comes first in the condition so that it also happens after a short write; with ok
    // in front, && would skip it and leak the handle.
    return sf_close(file) == 0 && ok;
}

TEST_F(AudioImportTest, FourChannelsAreAveragedForMonoAndTheFirstTwoKeptForStereo) {
    const fs::path wav = dir / "four.wav";
    std::vector<int16_t> source;
    for (int f = 0; f < 1000; ++f) {
        // Four unlike values, so a wrong choice of channels shows: averaging just the first two
        // would give -100 + f. The largest sample is 2001 + 999 = 3000, far from overflow.
        for (int16_t c : {int16_t(100), int16_t(-300), int16_t(1000), int16_t(2001)}) {
            source.push_back(static_cast<int16_t>(c + f));
        }
    }
    ASSERT_TRUE(writeWithLibsndfile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 4, source));
    ASSERT_TRUE(AudioImport::run(wav, take, {44100, 1, 2}).ok());
    std::vector<int16_t> got = samples16(take);
    ASSERT_EQ(got.size(), 1000u);
    for (int f = 0; f < 1000; ++f) {
        // (100 - 300 + 1000 + 2001 + 4f) / 4 = 700.25 + f: rounded to 700 + f.
        ASSERT_EQ(got[f], 700 + f) << f;
    }
    // Written over the mono take at the same path; the 2000 samples expected below, against 1000
    // before, show that it was replaced.
    ASSERT_TRUE(AudioImport::run(wav, take, {44100, 2, 2}).ok());
    got = samples16(take);
    ASSERT_EQ(got.size(), 2000u);
    for (int f = 0; f < 1000; ++f) {
        ASSERT_EQ(got[2 * f], 100 + f);
        ASSERT_EQ(got[2 * f + 1], -300 + f);
    }
}

TEST_F(AudioImportTest, AnMp3ComesInWhereTheInstalledLibsndfileReadsIt) {
    const fs::path mp3 = dir / "song.mp3";
    const std::vector<int16_t> source = twoTones(44100, 44100);
    if (!writeWithLibsndfile(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, source)) {
        GTEST_SKIP() << "the installed libsndfile does not write MP3: " << sf_strerror(nullptr);
    }
    const AudioImport::Result result = AudioImport::run(mp3, take, {44100, 1, 2});
    ASSERT_TRUE(result.ok()) << result.reason;
    // MP3 codes blocks of 1152 frames, so 44100 frames need at least 39 blocks, or 44928 frames.
    // The exact count means the encoder's padding has not come into the take. The samples are not
    // compared, as the format is lossy.
    EXPECT_EQ(result.frames, 44100u);
}

} // namespace
