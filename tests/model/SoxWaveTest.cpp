// Take files against sox, a WAV implementation we did not write: the reader accepts and
// rejects what sox makes, and sox reads our finished takes back with the same format.
#include "audio/AudioBuffer.h"
#include "model/WaveReader.h"
#include "model/WaveWriter.h"
#include "tests/support/ExternalTool.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the stream buffer directly, so no byte is skipped as whitespace. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates, so shorter content fully replaces a longer file. The stream closes on return, and the
// bytes are on file before a reader opens it.
void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Makes a 0.5 s tone with sox. -D: no dither, so every run writes the same file.
void soxTone(const std::filesystem::path& out, const std::vector<std::string>& format) {
    // The order matters to sox: -n stands for the missing input, format options apply to the file
    // named after them, and the effect comes last.
    std::vector<std::string> args = {"-D", "-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(out.string());
    args.insert(args.end(), {"synth", "0.5", "sine", "440"});
    const auto r = externaltool::run("sox", args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

TEST(SoxWave, AcceptsWhatSoxWritesInOurFormats) {
    KORVALT_REQUIRE_TOOL("sox");
    struct Case {
        const char* what;
        std::vector<std::string> format;
        uint32_t rate;
        uint32_t bytesPerSample;
        // Mono unless a case says otherwise.
        uint32_t channels = 1;
    };
    const Case cases[] = {
        {"16-bit stereo 44100",
         {"-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"},
         44100,
         2,
         2},
        {"8-bit stereo 48000",
         {"-r", "48000", "-c", "2", "-b", "8", "-e", "unsigned-integer"},
         48000,
         1,
         2},
        {"16-bit mono 8000", {"-r", "8000", "-c", "1", "-b", "16"}, 8000, 2},
        {"16-bit mono 96000", {"-r", "96000", "-c", "1", "-b", "16"}, 96000, 2},
        {"16-bit mono 44100",
         {"-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer"},
         44100,
         2},
        {"8-bit mono 22050",
         {"-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
         22050,
         1},
        {"8-bit mono 11025",
         {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
         11025,
         1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "tone.wav";
        soxTone(path, c.format);
        auto reader = WaveReader::open(path);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate(), c.rate);
        EXPECT_EQ(reader->bytesPerSample(), c.bytesPerSample);
        EXPECT_EQ(reader->channels(), c.channels);
        // Half a second of frames, rounded down: at 11025 Hz that is 5512, not 5512.5.
        EXPECT_EQ(reader->frames(), c.rate / 2);
        EXPECT_EQ(reader->length(), TimeTicks::fromFrames(c.rate / 2, c.rate));

        // The samples read are the ones sox puts out as raw data.
        const auto raw = dir / "tone.raw";
        // Raw output has no header, so the file is just the samples in the encoding of the WAV
        // file.
        const auto r = externaltool::run("sox", {"-D", path.string(), "-t", "raw", raw.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto expected = fileBytes(raw);
        std::vector<uint8_t> got(expected.size());
        // Sizes and the return value are in bytes: 16-bit stereo at 44100 Hz is 22050 * 2 * 2 =
        // 88200. Reading starts at the first sample.
        EXPECT_EQ(reader->read(got.data(), static_cast<uint32_t>(got.size()), 0), expected.size());
        EXPECT_EQ(got, expected);
    }
}

// Each case leaves the accepted formats in one respect: channels, rate, sample width or encoding.
// The lowest rate accepted above is 8000 Hz. A refusal is a null reader.
TEST(SoxWave, RejectsWhatSoxWritesInOtherFormats) {
    KORVALT_REQUIRE_TOOL("sox");
    struct Case {
        const char* what;
        std::vector<std::string> format;
    };
    const Case cases[] = {
        {"3 channels, an extensible format chunk", {"-r", "44100", "-c", "3", "-b", "16"}},
        {"6000 Hz", {"-r", "6000", "-c", "1", "-b", "16"}},
        {"24-bit, an extensible format chunk", {"-r", "44100", "-c", "1", "-b", "24"}},
        {"32-bit float, an 18-byte format chunk",
         {"-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / "other.wav";
        soxTone(path, c.format);
        EXPECT_EQ(WaveReader::open(path), nullptr);
    }
}

TEST(SoxWave, RejectsAListChunkBeforeTheDataAndShortFiles) {
    KORVALT_REQUIRE_TOOL("sox");
    TempDir dir;
    const auto path = dir / "tone.wav";
    soxTone(path, {"-r", "44100", "-c", "1", "-b", "16"});
    const auto plain = fileBytes(path);
    // The untouched file has to open, or the refusals below would prove nothing about the changes
    // made to it.
    ASSERT_NE(WaveReader::open(path), nullptr);

    // Editors put metadata between the format chunk and the samples: "LIST", size 4, "INFO".
    std::vector<uint8_t> listed(plain.begin(), plain.begin() + 36);
    // Spliced in at byte 36, where the data chunk starts: 12 bytes of RIFF header, then an 8-byte
    // chunk header and 16 bytes of format. The chunk size is little-endian and counts just the
    // four bytes after it.
    const uint8_t list[12] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    listed.insert(listed.end(), list, list + 12);
    listed.insert(listed.end(), plain.begin() + 36, plain.end());
    writeBytes(path, listed);
    EXPECT_EQ(WaveReader::open(path), nullptr) << "LIST chunk before the data";

    // One byte short of the 44-byte header, no data chunk, nothing after "WAVE", one byte short of
    // that, and empty.
    for (size_t size : {43u, 36u, 12u, 11u, 0u}) {
        writeBytes(path,
                   std::vector<uint8_t>(plain.begin(), plain.begin() + static_cast<long>(size)));
        EXPECT_EQ(WaveReader::open(path), nullptr) << "cut to " << size << " bytes";
    }
}

// Asks soxi for one property and returns its text without the line end, so that it compares equal
// to a plain number. It uses EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string soxInfo(const std::string& flag, const std::filesystem::path& file) {
    const auto r = externaltool::run("soxi", {flag, file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string value = r.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

TEST(SoxWave, SoxReadsOurTakesWithTheirFormatAndLength) {
    KORVALT_REQUIRE_TOOL("soxi");
    struct Case {
        uint32_t rate;
        uint32_t bytesPerSample;
    };
    const Case cases[] = {{44100, 2}, {22050, 2}, {22050, 1}, {11025, 1}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(8 * c.bytesPerSample) +
                     " bits");
        const auto path = dir / "take.wav";
        auto writer = WaveWriter::create(path, c.rate, 1, c.bytesPerSample);
        ASSERT_NE(writer, nullptr);
        // The block must have the writer's rate, channels and sample width. The buffer takes
        // signed numbers, hence the casts.
        AudioBuffer block(8192, 1, static_cast<int32_t>(c.rate),
                          static_cast<int32_t>(c.bytesPerSample));
        block.silence();
        for (int i = 0; i < 5; ++i) {
            writer->append(block);
        }
        // Checked before finish: the take is complete after every append.
        EXPECT_EQ(soxInfo("-s", path), std::to_string(5 * 8192));
        // One more block after sox has read the file: the writer goes on where it stopped, for
        // 49152 samples in all.
        writer->append(block);
        writer->finish();
        writer->close();
        EXPECT_EQ(soxInfo("-r", path), std::to_string(c.rate));
        EXPECT_EQ(soxInfo("-c", path), "1");
        EXPECT_EQ(soxInfo("-b", path), std::to_string(8 * c.bytesPerSample));
        EXPECT_EQ(soxInfo("-s", path), std::to_string(6 * 8192));
        char duration[32];
        // Six decimals, as soxi prints seconds: 49152 samples at 44100 Hz give "1.114558".
        std::snprintf(duration, sizeof duration, "%.6f", 6 * 8192.0 / c.rate);
        EXPECT_EQ(soxInfo("-D", path), duration);
    }
}

} // namespace
