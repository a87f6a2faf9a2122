// Segments that play part of a take: exactly their frames, at their position; several of them
// over one shared take; what the project file keeps of them.
#include "audio/AudioBuffer.h"
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/SongRenderer.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <array>

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTakeFrames = 2000;
// Not zero, so that a render which overwrites the buffer instead of adding to it gives other
// values.
constexpr int16_t kBase = 7; // what the output holds before rendering

// Works for one channel of 16-bit samples, low byte first; `fill` below writes the same layout.
std::vector<int16_t> samplesOf(const AudioBuffer& b) {
    std::vector<int16_t> out(b.frames());
    for (uint32_t i = 0; i < b.frames(); ++i) {
        out[i] = static_cast<int16_t>(
            static_cast<uint16_t>(b.data()[2 * i] | (b.data()[2 * i + 1] << 8)));
    }
    return out;
}

void fill(AudioBuffer& b, int16_t value) {
    for (uint32_t i = 0; i < b.frames(); ++i) {
        // The value goes through uint16_t so that a negative one splits into its two bytes without
        // its sign spreading into the shift.
        b.data()[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
        b.data()[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
}

class PartialSegment : public ::testing::Test {
protected:
    PartialSegment() : project(dir / "song.zelproj") {}

    // A take whose frame i holds i + 1, followed by bytes that are no samples of it: a part
    // that read past its take's frames would show them.
    fs::path makeTake(const std::string& name, bool bytesAfter = true) {
        // The project file names a take by its file name alone, so the take has to lie in the
        // project's audio folder to be found on loading.
        const fs::path path = Song::audioFolderFor(project) / name;
        fs::create_directories(path.parent_path());
        std::vector<int16_t> samples(kTakeFrames);
        for (uint32_t i = 0; i < kTakeFrames; ++i) {
            samples[i] = static_cast<int16_t>(i + 1);
        }
        EXPECT_TRUE(takefile::write16(path, 44100, samples));
        if (bytesAfter) {
            // Appended after the finished file, so the header still says 2000 frames. The 64 bytes
            // read as 32 further frames of 0x7F7F.
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(64, '\x7F');
        }
        return path;
    }

    // The song rendered from 0 in one buffer, and in blocks of 256 frames as a mixdown does.
    static std::vector<int16_t> render(Song& song, uint32_t frames) {
        AudioBuffer out(frames, 1, 44100, 2);
        fill(out, kBase);
        SongRenderer(song).render(out, TimeTicks());
        AudioBuffer blocks(frames, 1, 44100, 2);
        fill(blocks, kBase);
        std::vector<TimeTicks> positions;
        // Whole blocks alone are listed: 4096 frames give 16 positions. Frames past the last whole
        // block would keep kBase in `blocks`, which is why both comparisons below stop at
        // positions.size() * 256.
        for (uint32_t f = 0; f + 256 <= frames; f += 256) {
            positions.push_back(TimeTicks::fromFrames(f, 44100));
        }
        SongRenderer(song).renderBlocks(blocks, 256, positions);
        const std::vector<int16_t> one = samplesOf(out);
        std::vector<int16_t> blockwise = samplesOf(blocks);
        EXPECT_TRUE(std::equal(blockwise.begin(),
                               blockwise.begin() + static_cast<ptrdiff_t>(positions.size() * 256),
                               one.begin()))
            << "blocks and one buffer differ";
        // The check above says just that the two differ; this loop names the first frame and both
        // values, then stops.
        for (size_t i = 0; i < positions.size() * 256; ++i) {
            if (blockwise[i] != one[i]) {
                ADD_FAILURE() << "first difference at " << i << ": " << blockwise[i] << " vs "
                              << one[i];
                break;
            }
        }
        return one;
    }

    // kBase with the take's frames [first, first + count) from output frame `at` on.
    static std::vector<int16_t> expected(uint32_t frames,
                                         std::initializer_list<std::array<uint32_t, 3>> parts) {
        std::vector<int16_t> out(frames, kBase);
        for (const auto& [at, first, count] : parts) {
            for (uint32_t i = 0; i < count && at + i < frames; ++i) {
                // Adding to what is there lets overlapping parts sum as in a mix. Frame n of a
                // take holds n + 1, so for {300, 500, 700} output frame 300 is 7 + 501 = 508 and
                // frame 999 is 7 + 1200 = 1207.
                out[at + i] = static_cast<int16_t>(out[at + i] + first + i + 1);
            }
        }
        return out;
    }

    TempDir dir;
    fs::path project;
};

TEST_F(PartialSegment, PlaysExactlyItsFramesAtItsPosition) {
    // The edges are the take's last 100 frames, its very last frame alone, and a part one frame
    // short of the whole, which must still stop at its end and not run into the bytes behind the
    // take.
    const struct {
        uint32_t at; // output frame of the position
        uint32_t offset;
        uint32_t frames;
    } cases[] = {
        {300, 500, 700}, {0, 0, 100}, {1000, 1900, 100}, {77, 1999, 1}, {5, 0, kTakeFrames - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.frames << " at " << c.at);
        Song song(project);
        const fs::path take = makeTake("zel0001.wav");
        Track* track = song.addTrack();
        Segment* segment = track->addSegment(std::make_unique<Segment>(
            TimeTicks::fromFrames(c.at, 44100), song.takes().takeFor(take), c.offset, c.frames));
        EXPECT_EQ(segment->offset(), c.offset);
        EXPECT_EQ(segment->frameCount(), c.frames);
        // The length is the difference of two converted ends, not the converted count. For 700
        // frames from 500 on it is 2612 - 1088 = 1524 ticks, while 700 frames alone give 1523.
        // Counted so, parts that follow each other add up without a lost tick.
        EXPECT_EQ(segment->length(), TimeTicks::fromFrames(c.offset + c.frames, 44100) -
                                         TimeTicks::fromFrames(c.offset, 44100));
        EXPECT_EQ(render(song, 4096), expected(4096, {{c.at, c.offset, c.frames}}));
    }
}

TEST_F(PartialSegment, TwoSegmentsShareOneTake) {
    const fs::path take = makeTake("zel0001.wav");
    {
        Song song(project);
        Track* a = song.addTrack();
        Track* b = song.addTrack();
        auto first = std::make_unique<Segment>(TimeTicks::fromFrames(100, 44100));
        first->setFile(take); // checked on its own, then shared once in the song
        Segment* whole = a->addSegment(std::move(first));
        Segment* part = b->addSegment(std::make_unique<Segment>(
            TimeTicks::fromFrames(3000, 44100), song.takes().takeFor(take), 10, 20));
        // Pointer equality: both segments hold the same take object, not two objects for one file.
        EXPECT_EQ(whole->take(), part->take());
        // The whole take plays on into the bytes after its samples, as it always has; the part
        // plays its frames alone.
        std::vector<int16_t> want = expected(4096, {{100, 0, kTakeFrames}, {3000, 10, 20}});
        // The whole take starts at output frame 100 and has 2000 frames, so the 32 frames behind
        // it sound from 2100 to 2131. The sum of 7 and 0x7F7F is 32646, which still fits in 16
        // bits.
        for (uint32_t f = 2100; f < 2132; ++f) {
            want[f] = static_cast<int16_t>(kBase + 0x7F7F);
        }
        EXPECT_EQ(render(song, 4096), want);
        ASSERT_TRUE(song.save());
    }
    Song loaded(project);
    const Segment& whole = *loaded.tracks()[0]->segments()[0];
    const Segment& part = *loaded.tracks()[1]->segments()[0];
    EXPECT_EQ(whole.take(), part.take()) << "one take for every segment of the file";
    // Saved as a whole take and loaded as one, although its neighbour on the same file is a part.
    EXPECT_TRUE(whole.playsWholeTake());
    EXPECT_EQ(part.offset(), 10u);
    EXPECT_EQ(part.frameCount(), 20u);
    render(loaded, 4096);
    // Checked after rendering, when both segments have been read: they share one open file.
    EXPECT_LE(loaded.takes().openTakes().openCount(), 1u);
}

// A split cuts the take's frames exactly between the two parts, which play them where the whole
// segment did; a trim leaves the frames that stay where they were.
TEST_F(PartialSegment, SplitAndTrimKeepEveryFrameWhereItSounded) {
    // Without the extra bytes: the unsplit segment would play on into them but its last part would
    // not, and the renders before and after the split could not be equal.
    const fs::path take = makeTake("zel0001.wav", false);
    for (const int64_t position : {int64_t{0}, int64_t{12345}}) {
        SCOPED_TRACE(position);
        Song song(project);
        Track* track = song.addTrack();
        Segment* segment = track->addSegment(
            std::make_unique<Segment>(TimeTicks(position), song.takes().takeFor(take)));
        const std::vector<int16_t> before = render(song, 8192);
        // Each cut goes into the track's last segment, the remainder of the cut before, so the
        // points have to rise and stay inside the take's 4353 ticks.
        for (const int64_t at : {int64_t{3}, int64_t{999}, int64_t{2000}, int64_t{4300}}) {
            ASSERT_TRUE(song.history().apply(SongEdit::splitSegment(
                *track, *track->segments().back(), TimeTicks(position + at))))
                << at;
        }
        ASSERT_EQ(track->segments().size(), 5u);
        uint32_t next = 0;
        TimeTicks length;
        // The parts must join without gap or overlap: each offset is the sum of the frame counts
        // before it, and each position the start plus the lengths before it.
        for (const auto& part : track->segments()) {
            EXPECT_EQ(part->take(), segment->take());
            EXPECT_EQ(part->offset(), next);
            EXPECT_EQ(part->position(), TimeTicks(position) + length);
            next += part->frameCount();
            length += part->length();
        }
        EXPECT_EQ(next, kTakeFrames);
        EXPECT_EQ(length, segment->take()->length());
        // A cut at the segment's own start would leave nothing on one side, and apply returns
        // false.
        EXPECT_FALSE(
            song.history().apply(SongEdit::splitSegment(*track, *segment, TimeTicks(position))))
            << "not inside";
        if (position != 0) {
            continue; // elsewhere a part's first frame may land a frame off its tick position
        }
        EXPECT_EQ(render(song, 8192), before);

        // Trimming the middle part to its last 3 frames keeps them where they were.
        Segment& middle = *track->segments()[2];
        // Read before the trim, which changes this same segment in place; afterwards its offset is
        // already end - 3.
        const uint32_t from = middle.offset();
        const uint32_t end = middle.offset() + middle.frameCount();
        // The last two arguments are the new first frame, counted in the take and not in the
        // segment, and the number of frames to keep.
        ASSERT_TRUE(song.history().apply(SongEdit::trimSegment(*track, middle, end - 3, 3)));
        std::vector<int16_t> trimmed = before;
        for (int16_t& sample : trimmed) {
            // Frame i of the take sounds as kBase + i + 1.
            const auto frame = static_cast<uint32_t>(sample - kBase - 1);
            if (sample != kBase && frame >= from && frame < end - 3) {
                // Frames from `from` up to, but not including, end - 3 fall silent; the other
                // parts and the kept 3 frames stay as they were.
                sample = kBase;
            }
        }
        EXPECT_EQ(render(song, 8192), trimmed);
        EXPECT_EQ(middle.offset(), end - 3);
    }
}

TEST_F(PartialSegment, TheProjectFileAddsOffsetAndLengthForAPartOnly) {
    const fs::path take = makeTake("zel0001.wav");
    std::string text;
    {
        Song song(project);
        Track* track = song.addTrack();
        track->addSegment(std::make_unique<Segment>(TimeTicks(5), song.takes().takeFor(take)));
        // Offset 0 with all 2000 frames is the whole take spelled out, and is written like the
        // segment at 5, without the two attributes.
        track->addSegment(
            std::make_unique<Segment>(TimeTicks(6), song.takes().takeFor(take), 0, kTakeFrames));
        track->addSegment(
            std::make_unique<Segment>(TimeTicks(7), song.takes().takeFor(take), 12, 34));
        // Starts at 0 but is not the whole take, so offset="0" is written as well: the two
        // attributes appear together or not at all.
        track->addSegment(
            std::make_unique<Segment>(TimeTicks(8), song.takes().takeFor(take), 0, 34));
        track->addSegment(
            std::make_unique<Segment>(TimeTicks(9), song.takes().takeFor(take), 1999, 1));
        ASSERT_TRUE(song.save());
        text = takefile::readAll(project);
    }
    const std::string lines = "            <segment waveFile=\"zel0001.wav\" position=\"5\"/>\n"
                              "            <segment waveFile=\"zel0001.wav\" position=\"6\"/>\n"
                              "            <segment waveFile=\"zel0001.wav\" position=\"7\" "
                              "offset=\"12\" length=\"34\"/>\n"
                              "            <segment waveFile=\"zel0001.wav\" position=\"8\" "
                              "offset=\"0\" length=\"34\"/>\n"
                              "            <segment waveFile=\"zel0001.wav\" position=\"9\" "
                              "offset=\"1999\" length=\"1\"/>\n";
    // The lines are looked for as one block, so their order and the absence of anything between
    // them are checked too.
    EXPECT_NE(text.find(lines), std::string::npos) << text;
    Song loaded(project);
    // Loading is no edit: the song is unmodified, has nothing to undo and gives the same text
    // again.
    EXPECT_FALSE(loaded.isModified());
    EXPECT_FALSE(loaded.history().canUndo());
    EXPECT_EQ(ProjectFile::text(loaded), text);
}

TEST_F(PartialSegment, PartsPastTheTakesEndAreCutToItOnLoad) {
    // The take has to exist before the songs below load, because its 2000 frames are the limit
    // they cut to.
    makeTake("zel0001.wav");
    const struct {
        const char* attributes;
        uint32_t offset;
        uint32_t frames;
    } cases[] = {
        {R"( offset="2500" length="10")", kTakeFrames, 0},
        {R"( offset="1990" length="100")", 1990, 10},
        {R"( offset="1990")", 1990, 10},
        {R"( length="5000")", 0, kTakeFrames},
        {R"( length="10")", 0, 10},
        {R"( offset="-5" length="10")", 0, 10},
        {R"( offset="2147483647" length="2147483647")", kTakeFrames, 0},
        {R"( offset="x" length="-1")", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        takefile::writeAll(
            project,
            std::string(
                R"(<zelProject beatsPerMinute="120" beatsPerMeasure="4" beatNoteType="4"><tracks>)"
                R"(<track name="T" volume="255" pan="0" muted="false">)"
                R"(<segment waveFile="zel0001.wav" position="0")") +
                c.attributes + "/></track></tracks></zelProject>");
        Song song(project);
        ASSERT_EQ(song.tracks().size(), 1u);
        ASSERT_EQ(song.tracks()[0]->segments().size(), 1u);
        const Segment& segment = *song.tracks()[0]->segments()[0];
        EXPECT_EQ(segment.offset(), c.offset);
        EXPECT_EQ(segment.frameCount(), c.frames);
        // A part hears nothing after the take's frames; the whole take plays on into the bytes
        // after them, as it always has.
        std::vector<int16_t> want = expected(2304, {{0, c.offset, c.frames}});
        // Holds for the length of 5000, which is cut to the full take and so becomes the whole of
        // it.
        if (segment.playsWholeTake()) {
            for (uint32_t f = kTakeFrames; f < kTakeFrames + 32; ++f) {
                want[f] = static_cast<int16_t>(kBase + 0x7F7F);
            }
        }
        // 2304 frames are 9 blocks of 256 and reach past frame 2031, the last one the extra bytes
        // could sound in.
        EXPECT_EQ(render(song, 2304), want);
    }
}

TEST_F(PartialSegment, AMissingTakeKeepsPositionOffsetAndLength) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n"
        "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" beatNoteType=\"4\">\n"
        "    <tracks>\n"
        "        <track name=\"T\" volume=\"255\" pan=\"0\" muted=\"false\">\n"
        "            <segment waveFile=\"gone.wav\" position=\"96000\" offset=\"5000\" "
        "length=\"77\"/>\n"
        "            <segment waveFile=\"gone.wav\" position=\"1\"/>\n"
        "        </track>\n"
        "    </tracks>\n"
        "</zelProject>";
    takefile::writeAll(project, text);
    Song song(project);
    // Segments keep the order of the file: the first is the one at 96000, although the second lies
    // at 1.
    const Segment& part = *song.tracks()[0]->segments()[0];
    EXPECT_FALSE(part.hasAudio());
    EXPECT_EQ(part.position(), TimeTicks(96000));
    // With no take there is no end to cut to, so 5000 and 77 stay as written, while the length in
    // time is zero.
    EXPECT_EQ(part.offset(), 5000u);
    EXPECT_EQ(part.frameCount(), 77u);
    EXPECT_EQ(part.length(), TimeTicks());
    EXPECT_EQ(ProjectFile::text(song), text);
    // Saving while the take is gone must not lose the part: the same numbers are written back, and
    // the second segment still has no offset or length.
    ASSERT_TRUE(song.save());
    EXPECT_EQ(takefile::readAll(project), text);
}

} // namespace
