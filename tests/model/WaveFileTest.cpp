/*
 * Exercises the WAV writer and reader from both sides: what the writer puts on disk is checked
 * byte by byte and then opened by the reader, while most of the reader's own tests start from a
 * 44-byte header built by hand in plainWave. Single header fields are then patched at their byte
 * offsets to see which ones the reader insists on. Each test works in its own TempDir, so files
 * never leak from one test to the next. The later tests follow a reader's states, open, parked and
 * closed, and what reopen and discard may do in each.
 */
#include "audio/AudioBuffer.h"
#include "model/WaveReader.h"
#include "model/WaveWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace {

// Opens the path through a stream of its own, so it sees what has reached the file even while a
// writer still holds it. A file that cannot be opened gives an empty vector, which the size checks
// in the callers then catch.
std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates in place, so an existing file keeps its inode. A test that needs a different file at
// the same path has to write it elsewhere and rename it over.
void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The top byte is widened before its shift because a uint8_t promotes to int, and 128 or more
// shifted by 24 would not fit there. Nothing checks the range: at + 3 must lie inside b, so
// callers assert the file size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Low byte first: 44100 is 0xAC44 and is stored as 44 AC 00 00. The four bytes must already exist,
// since the vector is not grown.
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void putLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A header as the writer makes it, with the given format and data size, then the data bytes.
std::vector<uint8_t> plainWave(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t dataSize) {
    // The fill survives only in the data, as the lines below overwrite all 44 header bytes. Tests
    // that care about sample values replace it from offset 44 on.
    std::vector<uint8_t> b(44 + dataSize, 0x80);
    std::memcpy(b.data(), "RIFF", 4);
    // The RIFF size leaves out its own eight bytes of tag and size: 44 + dataSize − 8.
    putLe32(b, 4, 36 + dataSize);
    // Eight bytes cover two tags at once, WAVE at 8 and the fmt chunk's at 12, with its trailing
    // space.
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    putLe32(b, 16, 16);
    putLe16(b, 20, 1);
    putLe16(b, 22, channels);
    putLe32(b, 24, rate);
    // The division drops spare bits, so 12 bits count as one byte a sample here and in the block
    // alignment. Mono 16-bit at 44100 Hz gives 88200.
    putLe32(b, 28, rate * channels * (bits / 8));
    putLe16(b, 32, static_cast<uint16_t>(channels * (bits / 8)));
    putLe16(b, 34, bits);
    std::memcpy(b.data() + 36, "data", 4);
    putLe32(b, 40, dataSize);
    return b;
}

TEST(WaveWriter, WritesTheHeaderAndTheSamples) {
    TempDir dir;
    auto writer = WaveWriter::create(dir / "take.wav", 44100, 1, 2);
    ASSERT_NE(writer, nullptr);
    AudioBuffer second(44100, 1, 44100, 2);
    // Seven is odd, so the pattern runs through all 256 byte values before repeating, and a lost
    // or shifted byte shows in the comparison below.
    for (uint32_t i = 0; i < second.sizeInBytes(); ++i) {
        second.data()[i] = static_cast<uint8_t>(i * 7);
    }
    EXPECT_TRUE(writer->append(second));
    EXPECT_TRUE(writer->finish());
    writer->close();

    const auto bytes = fileBytes(dir / "take.wav");
    ASSERT_EQ(bytes.size(), 44u + 88200u);
    // Bytes 4 to 7 stay zero because the RIFF size depends on the data; the loop therefore starts
    // at 8 and the size is checked on its own. The rate reads 0xAC44 = 44100 and the byte rate
    // 0x15888 = 88200.
    const uint8_t header[36] = {'R',  'I',  'F', 'F', 0,    0,    0,    0, 'W', 'A', 'V', 'E',
                                'f',  'm',  't', ' ', 16,   0,    0,    0, 1,   0,   1,   0,
                                0x44, 0xAC, 0,   0,   0x88, 0x58, 0x01, 0, 2,   0,   16,  0};
    for (size_t i = 8; i < 36; ++i) {
        EXPECT_EQ(bytes[i], header[i]) << "header byte " << i;
    }
    EXPECT_EQ(le32(bytes, 4), 44u + 88200u - 8u);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(bytes, 40), 88200u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, second.data(), 88200), 0);

    auto reader = WaveReader::open(dir / "take.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->frames(), 44100u);
    // 44100 frames at 44100 Hz last one second, which is 96000 ticks.
    EXPECT_EQ(reader->length().count(), 96000);
    EXPECT_EQ(reader->sampleRate(), 44100u);
    EXPECT_EQ(reader->channels(), 1u);
    EXPECT_EQ(reader->bytesPerSample(), 2u);
    EXPECT_EQ(reader->dataOffset(), 44u);
}

TEST(WaveWriter, AnEmptyTakeIsAFortyFourByteFile) {
    TempDir dir;
    auto writer = WaveWriter::create(dir / "empty.wav", 22050, 1, 1);
    ASSERT_NE(writer, nullptr);
    // Nothing was appended, so the header alone has to be a readable file: RIFF size 44 − 8 = 36
    // and data size 0.
    writer->finish();
    writer->close();
    const auto bytes = fileBytes(dir / "empty.wav");
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(le32(bytes, 4), 36u);
    EXPECT_EQ(le32(bytes, 40), 0u);
    auto reader = WaveReader::open(dir / "empty.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->frames(), 0u);
    EXPECT_EQ(reader->length().count(), 0);
    EXPECT_EQ(reader->bytesPerSample(), 1u);
}

TEST(WaveWriter, AnUnfinishedTakeIsAValidFileOfWhatWasAppended) {
    TempDir dir;
    auto writer = WaveWriter::create(dir / "crash.wav", 44100, 1, 2);
    ASSERT_NE(writer, nullptr);
    // Each append adds 8192 frames of two bytes, 16384 bytes. After the second one the data size
    // must read 32768 and the RIFF size 32804.
    AudioBuffer block(8192, 1, 44100, 2);
    block.silence();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writer->append(block));
        // What a crash right now would leave behind is already a complete file.
        const auto bytes = fileBytes(dir / "crash.wav");
        const uint32_t samples = 16384u * (i + 1);
        ASSERT_EQ(bytes.size(), 44u + samples);
        EXPECT_EQ(le32(bytes, 4), 36u + samples);
        EXPECT_EQ(le32(bytes, 40), samples);
        auto reader = WaveReader::open(dir / "crash.wav");
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->frames(), 8192u * (i + 1));
    }
    // Dropped without finish or close, as a killed process would.
    writer.reset();
    // Destroying the writer must neither cut the file nor touch its sizes: all 24576 frames are
    // still there.
    EXPECT_EQ(WaveReader::open(dir / "crash.wav")->frames(), 3u * 8192u);
}

TEST(WaveWriter, CreateFailsWhereTheFileCannotBeMade) {
    TempDir dir;
    // The parent folder does not exist, and create reports that with null instead of making the
    // folder.
    EXPECT_EQ(WaveWriter::create(dir / "missing-folder" / "take.wav", 44100, 1, 2), nullptr);
}

TEST(WaveWriter, CreateEmptiesAnExistingFile) {
    TempDir dir;
    // Longer than a header, so any old bytes left behind would make the final size differ from 44.
    writeBytes(dir / "old.wav", std::vector<uint8_t>(1000, 7));
    auto writer = WaveWriter::create(dir / "old.wav", 11025, 1, 1);
    ASSERT_NE(writer, nullptr);
    writer->finish();
    EXPECT_EQ(fileBytes(dir / "old.wav").size(), 44u);
}

TEST(WaveWriter, AppendReportsAFullDiskAndKeepsTheHeaderTrue) {
    TempDir dir;
    auto writer = WaveWriter::create(dir / "full.wav", 44100, 1, 2);
    ASSERT_NE(writer, nullptr);
    AudioBuffer block(8192, 1, 44100, 2);
    block.silence();
    {
        // Room for the header, one whole block and 1000 bytes of the next. The braces end the
        // limit's life before the file is examined.
        FileSizeLimit limit(44 + 16384 + 1000);
        EXPECT_TRUE(writer->append(block));
        // A failed append is not undone: the 1000 bytes that fitted stay in the file and the
        // header counts them, which gives the extra 500 frames below. The third append adds
        // nothing more.
        EXPECT_FALSE(writer->append(block)) << "only 1000 of 16384 bytes fit";
        EXPECT_FALSE(writer->append(block)) << "nothing fits any more";
    }
    const auto bytes = fileBytes(dir / "full.wav");
    ASSERT_EQ(bytes.size(), 44u + 16384u + 1000u);
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 40), 16384u + 1000u);
    auto reader = WaveReader::open(dir / "full.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->frames(), 8192u + 500u);
}

TEST(WaveWriter, CreateRefusesATakeWhoseHeaderDoesNotFit) {
    TempDir dir;
    {
        // Less than the 44 header bytes, so create fails after the file has come into being and
        // has to remove it again.
        FileSizeLimit limit(20);
        EXPECT_EQ(WaveWriter::create(dir / "full.wav", 44100, 1, 2), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "full.wav")) << "no broken take is left behind";
}

TEST(WaveReader, ReadsFromAnyFrameAndStopsAtTheEnd) {
    TempDir dir;
    // Twenty data bytes are ten 16-bit mono frames. Each byte holds its own index, so frame f
    // starts with the value 2f.
    std::vector<uint8_t> bytes = plainWave(44100, 1, 16, 20);
    for (uint8_t i = 0; i < 20; ++i) {
        bytes[44 + i] = i;
    }
    writeBytes(dir / "t.wav", bytes);
    auto reader = WaveReader::open(dir / "t.wav");
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->frames(), 10u);

    uint8_t out[8];
    // The marker value shows which bytes read left alone; it must not write past the count it
    // returns.
    std::memset(out, 0xEE, sizeof out);
    // The arguments are a size in bytes and a first frame, and the result is in bytes. Frame 3
    // starts at data byte 6, so four bytes give 6 to 9.
    EXPECT_EQ(reader->read(out, 4, 3), 4u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(out[4], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(reader->read(out, 8, 8), 4u); // frames 8 and 9, then the end of the file
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[3], 19);
    EXPECT_EQ(out[4], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(reader->read(out, 8, 10), 0u);
    // Four billion frames of two bytes make an offset beyond 32 bits; it must count as past the
    // end and not wrap round into the data.
    EXPECT_EQ(reader->read(out, 8, 4000000000u), 0u);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(WaveReader, FrameCountsFollowTheDataSize) {
    struct Case {
        const char* what;
        uint32_t rate;
        uint16_t bits;
        uint32_t dataSize;
        uint32_t frames;
        uint32_t bytesPerSample;
    };
    // Frames are the data size divided by the bytes per frame, rounded down: 88201 / 2 gives 44100
    // and the odd byte is ignored.
    const Case cases[] = {
        {"8-bit 22050", 22050, 8, 1001, 1001, 1},
        {"16-bit odd size", 44100, 16, 88201, 44100, 2},
        {"8-bit 11025", 11025, 8, 11025, 11025, 1},
        {"12-bit counts as one byte", 44100, 12, 10, 10, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeBytes(dir / "f.wav", plainWave(c.rate, 1, c.bits, c.dataSize));
        auto reader = WaveReader::open(dir / "f.wav");
        ASSERT_NE(reader, nullptr) << c.what;
        EXPECT_EQ(reader->frames(), c.frames) << c.what;
        EXPECT_EQ(reader->bytesPerSample(), c.bytesPerSample) << c.what;
        EXPECT_EQ(reader->sampleRate(), c.rate) << c.what;
    }
}

TEST(WaveReader, AcceptsOnlyThePlainLayoutInMonoOrStereo) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // Takes the vector by value, so good stays intact for the next row. A width of 4 writes a
    // 32-bit field, and any other width a 16-bit one.
    auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v, int width) {
        if (width == 4) {
            putLe32(b, at, v);
        } else {
            putLe16(b, at, static_cast<uint16_t>(v));
        }
        return b;
    };
    const auto good = plainWave(44100, 1, 16, 100);
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = good;
    notWave[8] = 'X';
    std::vector<uint8_t> notFmt = good;
    notFmt[12] = 'X';
    std::vector<uint8_t> notData = good;
    // The chunk size at 40 is left alone, so the tag is the sole difference. The reader wants the
    // data tag at offset 36 and does not skip over other chunks to find it.
    std::memcpy(notData.data() + 36, "LIST", 4);
    std::vector<uint8_t> fact = good;
    std::memcpy(fact.data() + 36, "fact", 4);
    // The accepted rows show fields the reader does not rely on: the RIFF size, the fmt size, the
    // byte rate and the block alignment. The refused ones show what it does check: the tags,
    // format 1, one or two channels, the sample width, and a rate from 8000 to 192000 Hz, both
    // ends included. A file one byte short of the header is refused too.
    const Case cases[] = {
        {"plain", good, true},
        {"wrong RIFF size", with(good, 4, 12345, 4), true},
        {"wrong fmt size field", with(good, 16, 18, 4), true},
        {"wrong byte rate", with(good, 28, 1, 4), true},
        {"wrong block alignment", with(good, 32, 9, 2), true},
        {"stereo", with(good, 22, 2, 2), true},
        {"8000 Hz", with(good, 24, 8000, 4), true},
        {"48000 Hz", with(good, 24, 48000, 4), true},
        {"96000 Hz", with(good, 24, 96000, 4), true},
        {"192000 Hz", with(good, 24, 192000, 4), true},
        {"7999 Hz", with(good, 24, 7999, 4), false},
        {"192001 Hz", with(good, 24, 192001, 4), false},
        {"0 Hz", with(good, 24, 0, 4), false},
        {"3 channels", with(good, 22, 3, 2), false},
        {"no channels", with(good, 22, 0, 2), false},
        {"24-bit", with(good, 34, 24, 2), false},
        {"4-bit", with(good, 34, 4, 2), false},
        {"format tag 3", with(good, 20, 3, 2), false},
        {"not RIFF", notRiff, false},
        {"not WAVE", notWave, false},
        {"no fmt chunk", notFmt, false},
        {"LIST before data", notData, false},
        {"fact before data", fact, false},
        {"43 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 43), false},
        {"12 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 12), false},
        {"empty", {}, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeBytes(dir / "c.wav", c.bytes);
        EXPECT_EQ(WaveReader::open(dir / "c.wav") != nullptr, c.accepted) << c.what;
    }
    EXPECT_EQ(WaveReader::open(dir / "missing.wav"), nullptr);
}

// A header that claims more samples than the file holds: the take is as long as what is there.
TEST(WaveReader, TheLengthIsWhatTheFileHoldsWhenTheHeaderClaimsMore) {
    TempDir dir;
    const struct {
        const char* what;
        uint32_t claimed;
        size_t held;
        uint32_t frames;
    } cases[] = {
        {"44 bytes claiming 50 MB", 50'000'000, 0, 0},
        {"100 bytes claiming 50 MB", 50'000'000, 100, 50},
        {"an odd byte held", 4'000'000'000u, 7, 3},
        {"claiming less than held", 10, 100, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = plainWave(44100, 1, 16, static_cast<uint32_t>(c.held));
        // Only the size field changes; the file still holds c.held data bytes. The smaller of the
        // two counts, in whole frames: 7 bytes held give 3 frames, and 10 claimed of 100 held give
        // 5.
        putLe32(bytes, 40, c.claimed);
        writeBytes(dir / "t.wav", bytes);
        auto reader = WaveReader::open(dir / "t.wav");
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->frames(), c.frames);
    }
}

// Why a take could not be opened, for those who report it; a file that opened but is no take
// of ours is refused without an error.
TEST(WaveReader, OpenSaysWhyTheFileCouldNotBeOpened) {
    TempDir dir;
    // No process ever writes to this FIFO, so an open that waited for a writer would hang the
    // test; EINVAL is expected at once.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
    writeBytes(dir / "three.wav", plainWave(44100, 3, 16, 8));
    const struct {
        const char* name;
        int code;
    } cases[] = {{"missing.wav", ENOENT}, {"fifo.wav", EINVAL}, {"three.wav", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so the 0 expected for three.wav cannot be hidden by a code left
        // from the FIFO before it.
        fileio::Error error;
        EXPECT_EQ(WaveReader::open(dir / c.name, &error), nullptr);
        EXPECT_EQ(error.code, c.code) << error.message();
    }
}

TEST(WaveReader, AStereoTakeIsWrittenAndReadFrameByFrame) {
    TempDir dir;
    auto writer = WaveWriter::create(dir / "stereo.wav", 48000, 2, 2);
    ASSERT_NE(writer, nullptr);
    AudioBuffer block(100, 2, 48000, 2);
    for (uint32_t i = 0; i < block.sizeInBytes(); ++i) {
        block.data()[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    writer->append(block);
    writer->finish();
    writer->close();
    // 100 frames of two channels and two bytes are 400 data bytes.
    EXPECT_EQ(fileBytes(dir / "stereo.wav").size(), 44u + 400u);
    auto reader = WaveReader::open(dir / "stereo.wav");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->channels(), 2u);
    EXPECT_EQ(reader->sampleRate(), 48000u);
    EXPECT_EQ(reader->bytesPerSample(), 2u);
    EXPECT_EQ(reader->frames(), 100u);
    EXPECT_EQ(reader->length(), TimeTicks::fromFrames(100, 48000));
    // Frame 10 on: four bytes a frame.
    std::vector<uint8_t> got(8);
    EXPECT_EQ(reader->read(got.data(), 8, 10), 8u);
    // Frame 10 starts at data byte 40, and eight bytes are two whole frames, left and right
    // together.
    EXPECT_EQ(got, std::vector<uint8_t>(block.data() + 40, block.data() + 48));
}

TEST(WaveReader, DiscardDeletesTheFileOnlyWhileOpen) {
    TempDir dir;
    writeBytes(dir / "a.wav", plainWave(22050, 1, 8, 10));
    auto a = WaveReader::open(dir / "a.wav");
    ASSERT_NE(a, nullptr);
    a->discard();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));

    writeBytes(dir / "b.wav", plainWave(22050, 1, 8, 10));
    auto b = WaveReader::open(dir / "b.wav");
    ASSERT_NE(b, nullptr);
    // Closing gives up the reader's claim on the file, so the discard that follows must do
    // nothing. A parked reader, by contrast, keeps that claim.
    b->close();
    b->discard();
    EXPECT_TRUE(std::filesystem::exists(dir / "b.wav"));
}

// A parked reader keeps what its check found, reads again once reopened, still deletes its file
// when discarded, and takes no other file that has since been put at its path.
TEST(WaveReader, AParkedReaderReopensOnlyItsOwnFile) {
    TempDir dir;
    std::vector<uint8_t> wave = plainWave(22050, 1, 16, 8);
    for (size_t i = 0; i < 8; ++i) {
        wave[44 + i] = static_cast<uint8_t>(i + 1);
    }
    writeBytes(dir / "a.wav", wave);
    auto a = WaveReader::open(dir / "a.wav");
    ASSERT_NE(a, nullptr);
    a->park();
    EXPECT_FALSE(a->isOpen());
    EXPECT_EQ(a->frames(), 4u);
    uint8_t got[8] = {};
    EXPECT_EQ(a->read(got, 8, 0), 0u) << "no read while parked";
    ASSERT_TRUE(a->reopen());
    // Frame 1 starts at data byte 2, which holds 3, and six of the eight bytes remain from there.
    EXPECT_EQ(a->read(got, 8, 1), 6u);
    EXPECT_EQ(got[0], 3);
    a->park();
    a->discard();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));

    // Replaced by another file (a new inode at the same path): not reopened, not read.
    writeBytes(dir / "b.wav", wave);
    auto b = WaveReader::open(dir / "b.wav");
    ASSERT_NE(b, nullptr);
    b->park();
    // Same format and same length as the file it replaces, so neither the header nor the size
    // gives the swap away; the reader has to recognise the file itself.
    writeBytes(dir / "c.wav", plainWave(22050, 1, 16, 8));
    std::filesystem::rename(dir / "c.wav", dir / "b.wav");
    EXPECT_FALSE(b->reopen());
    std::filesystem::remove(dir / "b.wav");
    EXPECT_FALSE(b->reopen()) << "gone";
    // reopen takes no error argument, so the reason is read from errno, before any other call can
    // change it.
    EXPECT_EQ(errno, ENOENT);
    // A FIFO put there: refused at once, where a plain open would wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "b.wav").c_str(), 0644), 0);
    EXPECT_FALSE(b->reopen()) << "a FIFO";
    // None of the failed reopens may leave the reader half open.
    EXPECT_FALSE(b->isOpen());

    // Closed for good: not reopened, nothing deleted.
    writeBytes(dir / "d.wav", wave);
    auto d = WaveReader::open(dir / "d.wav");
    ASSERT_NE(d, nullptr);
    // Unlike park, close is final: the file is still there unchanged, yet reopen must refuse it.
    d->close();
    EXPECT_FALSE(d->reopen());
    d->discard();
    EXPECT_TRUE(std::filesystem::exists(dir / "d.wav"));
}

} // namespace
