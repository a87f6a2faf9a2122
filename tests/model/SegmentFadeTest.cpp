// A segment's fades: kept in frames of its take, each at most the segment's frame count, and
// written into the project file after the offset and length only when set.
#include "audio/AudioBuffer.h"
#include "model/ProjectFile.h"
#include "model/Segment.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/SongRenderer.h"
#include "model/Take.h"
#include "model/Track.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTakeFrames = 1000;

class SegmentFadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(kTakeFrames, 100)));
        track = song.addTrack();
    }
    // The segment starts at frame 441, which the file gives as position 960. The fades are set on
    // the segment itself and not by a SongEdit, so they add no step to the history.
    Segment* add(uint32_t offset, uint32_t frames, uint32_t fadeIn, uint32_t fadeOut) {
        auto segment = std::make_unique<Segment>(TimeTicks::fromFrames(441, kRate),
                                                 song.takes().takeFor(take), offset, frames);
        segment->setFades(fadeIn, fadeOut);
        return track->addSegment(std::move(segment));
    }
    std::string segmentLine() const {
        const std::string text = ProjectFile::text(song);
        // Finds the first segment in the text, so the table test empties the track before each
        // case.
        const size_t from = text.find("<segment ");
        return from == std::string::npos ? "" : text.substr(from, text.find('\n', from) - from);
    }
    // The song's file written and read back into a fresh song.
    std::string reloaded() {
        EXPECT_TRUE(song.save());
        // The same path gives the same audio folder, so the fresh song finds the take by its file
        // name.
        Song again(dir / "demo.zelproj");
        return ProjectFile::text(again);
    }

    TempDir dir;
    Song song{dir / "demo.zelproj"};
    fs::path take;
    Track* track = nullptr;
};

TEST_F(SegmentFadeTest, TheFileNamesEachFadeAfterOffsetAndLengthOnlyWhenSet) {
    const std::string name = take.filename().string();
    // Offset and length are written as a pair and left out when the segment is the whole take: 0
    // and 1000 give neither, 0 and 20 give both. A fade-in of 400 on 50 frames is cut to 50, and
    // the fade-out of 30 beside it stays, though together they are longer than the segment.
    const struct {
        uint32_t offset, frames, fadeIn, fadeOut;
        std::string attributes; // after the position
    } cases[] = {
        {0, kTakeFrames, 0, 0, ""},
        {0, kTakeFrames, 64, 0, " fadeIn=\"64\""},
        {0, kTakeFrames, 0, 10, " fadeOut=\"10\""},
        {100, 500, 64, 64, " offset=\"100\" length=\"500\" fadeIn=\"64\" fadeOut=\"64\""},
        {100, 500, 0, 64, " offset=\"100\" length=\"500\" fadeOut=\"64\""},
        // Each is cut to the frame count on its own; the two may overlap.
        {100, 50, 400, 30, " offset=\"100\" length=\"50\" fadeIn=\"50\" fadeOut=\"30\""},
        {0, 20, 7000, 7000, " offset=\"0\" length=\"20\" fadeIn=\"20\" fadeOut=\"20\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        while (!track->segments().empty()) {
            track->removeSegment(track->segments().back().get());
        }
        ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(kTakeFrames, 100)));
        add(c.offset, c.frames, c.fadeIn, c.fadeOut);
        EXPECT_EQ(segmentLine(),
                  "<segment waveFile=\"" + name + "\" position=\"960\"" + c.attributes + "/>");
        const std::string text = ProjectFile::text(song);
        EXPECT_EQ(reloaded(), text) << "read back as written";
    }
}

TEST_F(SegmentFadeTest, FadesLongerThanTheSegmentAreCutToItOnLoad) {
    const std::string name = take.filename().string();
    // The stream is a temporary that closes at the end of this statement, so the whole file is
    // there when Song reads it. The first segment's 900 is cut to its length of 100 and its -5 to
    // 0; the second gives no length, so its limit is the take's 1000 frames.
    std::ofstream(dir / "demo.zelproj")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<zelProject beatsPerMinute=\"120\" "
           "beatsPerMeasure=\"4\" beatNoteType=\"4\"><tracks><track name=\"T\">"
           "<segment waveFile=\"" +
               name +
               "\" position=\"0\" offset=\"10\" length=\"100\" fadeIn=\"900\" "
               "fadeOut=\"-5\"/>"
               "<segment waveFile=\"" +
               name +
               "\" position=\"0\" fadeIn=\"3\" fadeOut=\"999999\"/>"
               "</track></tracks></zelProject>";
    Song loaded(dir / "demo.zelproj");
    ASSERT_EQ(loaded.tracks().size(), 1u);
    const auto& segments = loaded.tracks()[0]->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]->fadeIn(), 100u);
    EXPECT_EQ(segments[0]->fadeOut(), 0u);
    EXPECT_EQ(segments[1]->fadeIn(), 3u);
    EXPECT_EQ(segments[1]->fadeOut(), kTakeFrames);
}

TEST_F(SegmentFadeTest, SplitAndTrimCutTheFadesAndTheirUndoBringsThemBack) {
    Segment* s = add(0, kTakeFrames, 300, 400);
    const std::string before = ProjectFile::text(song);

    // A split at frame 200: the first part keeps the fade-in cut to 200 frames and has no
    // fade-out; the second has the fade-out and no fade-in.
    ASSERT_TRUE(song.history().apply(
        SongEdit::splitSegment(*track, *s, s->position() + TimeTicks::fromFrames(200, kRate))));
    ASSERT_EQ(track->segments().size(), 2u);
    // The split shortens s itself to the first 200 frames and puts the other 800 into a new
    // segment after it, where the fade-out of 400 still fits.
    EXPECT_EQ(s->fadeIn(), 200u);
    EXPECT_EQ(s->fadeOut(), 0u);
    const Segment& rest = *track->segments()[1];
    EXPECT_EQ(rest.fadeIn(), 0u);
    EXPECT_EQ(rest.fadeOut(), 400u);
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(ProjectFile::text(song), before);

    // Both fades, 300 and 400, are longer than the 250 frames left, so each is cut to 250.
    ASSERT_TRUE(song.history().apply(SongEdit::trimSegment(*track, *s, 0, 250)));
    EXPECT_EQ(s->fadeIn(), 250u);
    EXPECT_EQ(s->fadeOut(), 250u);
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(ProjectFile::text(song), before);
}

TEST_F(SegmentFadeTest, SetFadesIsOneStepAndNoneWhenNothingChanges) {
    Segment* s = add(0, kTakeFrames, 0, 0);
    const std::string before = ProjectFile::text(song);
    EXPECT_EQ(SongEdit::setFades(*track, *s, 0, 0), nullptr);
    auto edit = SongEdit::setFades(*track, *s, 5000, 12);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->name(), "Fade");
    ASSERT_TRUE(song.history().apply(std::move(edit)));
    // 5000 was cut to the take's 1000 frames, so asking for 1000 and 12 next changes nothing and
    // gives no edit.
    EXPECT_EQ(s->fadeIn(), kTakeFrames);
    EXPECT_EQ(s->fadeOut(), 12u);
    EXPECT_EQ(SongEdit::setFades(*track, *s, kTakeFrames, 12), nullptr);
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(ProjectFile::text(song), before);
}

// Sample f of a 16-bit buffer, channel c.
int16_t sampleAt(const AudioBuffer& b, uint32_t f, int32_t c = 0) {
    // Samples are interleaved by channel, two bytes each with the low byte first. f is widened to
    // size_t before the multiplication, so the product cannot wrap at 32 bits.
    const uint8_t* p = b.data() + (size_t{f} * b.channels() + c) * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

TEST_F(SegmentFadeTest, ARenderFadesBeforeTheVolumeInEveryChannel) {
    // Take frames [100, 300) at frame 0: 200 frames of 1000, faded in over 64 and out over 10,
    // at volume 200: v = 1000 × i / 64, then × j / 10 near the end, then × 200 / 255.
    ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(kTakeFrames, 1000)));
    Segment* s = add(100, 200, 64, 10);
    // add puts the segment at frame 441, but the table counts from the segment's own first frame,
    // so it is moved to the song's start.
    song.history().apply(SongEdit::moveSegment(*track, *s, *track, TimeTicks()));
    track->setVolume(200);
    // Each step drops its fraction. Frame 1 shows the order: 1000 / 64 is 15 and 15 × 200 / 255 is
    // 11, while the volume first would give 784 and then 12. In the fade-out j is the number of
    // frames still to come: frame 190 has 9, which gives 900 and then 705, and frame 199 has 0.
    // From frame 200 on the segment is over and the buffer's silence stays.
    const struct {
        uint32_t frame;
        int16_t value;
    } table[] = {{0, 0},     {1, 11},    {2, 24},    {32, 392}, {63, 771}, {64, 784}, {150, 784},
                 {189, 784}, {190, 705}, {195, 313}, {199, 0},  {200, 0},  {300, 0}};
    for (const int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        AudioBuffer out(512, channels, kRate, 2);
        out.silence();
        SongRenderer(song).render(out, TimeTicks());
        for (const auto& row : table) {
            for (int32_t c = 0; c < channels; ++c) {
                EXPECT_EQ(sampleAt(out, row.frame, c), row.value) << "frame " << row.frame;
            }
        }
    }
}

TEST_F(SegmentFadeTest, AConvertedTakeFadesOverTheScaledFrames) {
    // At 48000 Hz the take's 441 frames are 480: fades of 64 and 3 take frames become 70 and 3
    // (64 × 48000 / 44100 = 69.66 and 3.27, rounded).
    ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(441, 1000)));
    const fs::path copy = dir / "copy.wav";
    ASSERT_TRUE(takefile::write16(copy, 48000, std::vector<int16_t>(480, 1000)));
    Segment* s = add(0, 441, 64, 3);
    // The 48000 Hz copy is handed to the take directly, started and then ready, so no conversion
    // has to run before the render.
    s->take()->conversionStarted(48000);
    ASSERT_TRUE(s->take()->conversionReady(48000, copy));
    song.history().apply(SongEdit::moveSegment(*track, *s, *track, TimeTicks()));
    AudioBuffer out(600, 1, 48000, 2);
    out.silence();
    SongRenderer(song).render(out, TimeTicks());
    EXPECT_EQ(sampleAt(out, 0), 0);
    EXPECT_EQ(sampleAt(out, 1), 14);   // 1000 × 1 / 70
    EXPECT_EQ(sampleAt(out, 35), 500); // 1000 × 35 / 70
    EXPECT_EQ(sampleAt(out, 69), 985);
    EXPECT_EQ(sampleAt(out, 70), 1000);
    // The fade-out covers the last three frames, 477 to 479, with 2, 1 and 0 frames still to come,
    // hence 2 / 3, 1 / 3 and 0.
    EXPECT_EQ(sampleAt(out, 477), 666); // 1000 × 2 / 3
    EXPECT_EQ(sampleAt(out, 478), 333);
    EXPECT_EQ(sampleAt(out, 479), 0);
    EXPECT_EQ(sampleAt(out, 480), 0);
}

} // namespace
