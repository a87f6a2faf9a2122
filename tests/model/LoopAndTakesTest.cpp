// The song's loop range and its alternative segments: what the project file keeps of them, that
// no render hears an alternative while it keeps its take, and "Use take" with its undo.
#include "audio/AudioBuffer.h"
#include "model/ProjectFile.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/SongRenderer.h"
#include "model/Take.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTakeFrames = 4000;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<int16_t> samplesOf(const AudioBuffer& b) {
    std::vector<int16_t> out(b.frames());
    for (uint32_t i = 0; i < b.frames(); ++i) {
        out[i] = static_cast<int16_t>(
            static_cast<uint16_t>(b.data()[2 * i] | (b.data()[2 * i + 1] << 8)));
    }
    return out;
}

class LoopAndTakes : public ::testing::Test {
protected:
    LoopAndTakes() : project(dir.path() / "song.zelproj") {}

    // A mono take whose every sample is `value`.
    fs::path makeTake(const std::string& name, int16_t value) {
        const fs::path path = Song::audioFolderFor(project) / name;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(takefile::write16(path, kRate, std::vector<int16_t>(kTakeFrames, value)));
        return path;
    }

    static std::vector<int16_t> render(Song& song, uint32_t frames) {
        AudioBuffer out(frames, 1, kRate, 2);
        out.silence();
        SongRenderer(song).render(out, TimeTicks());
        return samplesOf(out);
    }

    // The segments of the track as (first song frame, frames, value heard, alternative).
    struct Seen {
        int64_t at;
        uint32_t frames;
        uint32_t offset;
        bool alternative;
        bool operator==(const Seen&) const = default;
    };
    static std::vector<Seen> seen(const Track& track) {
        std::vector<Seen> out;
        for (const auto& s : track.segments()) {
            out.push_back({s->position().toNearestFrames(kRate), s->frameCount(), s->offset(),
                           s->isAlternative()});
        }
        return out;
    }

    // What a render gives for a take of `under` covered over song frames [from, to) by a take
    // of `over`, crossfaded at both joins over the de-click length: at the first the covered
    // one's last frames fall (frame j from its last: × j / N) while the new one's first rise
    // (frame i: × i / N), at the second the other way round; each product truncated.
    static std::vector<int16_t> crossfaded(int64_t from, int64_t to, int16_t under, int16_t over,
                                           int64_t frames) {
        const int64_t n = SegmentEdits::kDeclickFrames;
        std::vector<int16_t> out;
        for (int64_t f = 0; f < frames; ++f) {
            int64_t v = f < from || f >= to ? under : over;
            if (f >= from && f < from + n) {
                const int64_t i = f - from;
                v = under * (n - 1 - i) / n + over * i / n;
            } else if (f >= to - n && f < to) {
                const int64_t i = f - (to - n);
                v = over * (n - 1 - i) / n + under * i / n;
            }
            out.push_back(static_cast<int16_t>(v));
        }
        return out;
    }

    TempDir dir;
    fs::path project;
};

// How a new take comes to play over frames 1000..1999 of an old one.
enum class Covering { Punch, LoopPass, UseTake };

class CrossfadedJoins : public LoopAndTakes, public ::testing::WithParamInterface<Covering> {};

TEST_P(CrossfadedJoins, EachJoinCrossfadesOverTheDeclickLengthAndUndoes) {
    const fs::path a = makeTake("a.wav", 100);
    const fs::path b = makeTake("b.wav", 50);
    Song song(project);
    Track* track = song.addTrack();
    track->addSegment(std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(a)));
    const TimeTicks from = TimeTicks::fromFrames(1000, kRate);
    const TimeTicks to = TimeTicks::fromFrames(2000, kRate);
    const std::string before = ProjectFile::text(song);
    std::unique_ptr<SongEdit> edit;
    std::vector<std::unique_ptr<Segment>> added;
    switch (GetParam()) {
    case Covering::Punch: {
        // A punch-in's take, faded at both its ends as the session makes it.
        auto punch = std::make_unique<Segment>(from, song.takes().takeFor(b), 0, 1000);
        punch->setFades(SegmentEdits::kDeclickFrames, SegmentEdits::kDeclickFrames);
        added.push_back(std::move(punch));
        edit = SegmentEdits::cover(song, *track, "Recording", from, to, {}, std::move(added));
        break;
    }
    case Covering::LoopPass: {
        // Two passes of one take: the first kept, the second (from inside the take) plays.
        auto first = std::make_unique<Segment>(from, song.takes().takeFor(b), 0, 1000);
        first->setAlternative(true);
        added.push_back(std::move(first));
        added.push_back(std::make_unique<Segment>(from, song.takes().takeFor(b), 1000, 1000));
        edit = SegmentEdits::cover(song, *track, "Loop recording", from, to, {}, std::move(added));
        break;
    }
    case Covering::UseTake: {
        // An alternative from the very start of its take, without fades of its own.
        auto alt = std::make_unique<Segment>(from, song.takes().takeFor(b), 0, 1000);
        alt->setAlternative(true);
        Segment* chosen = track->addSegment(std::move(alt));
        edit = SegmentEdits::useTake(song, *chosen, nullptr);
        break;
    }
    }
    const std::string kept = ProjectFile::text(song);
    ASSERT_TRUE(song.history().apply(std::move(edit)));
    EXPECT_EQ(render(song, 3000), crossfaded(1000, 2000, 100, 50, 3000));
    for (const auto& s : track->segments()) {
        bool later = false;
        EXPECT_FALSE(SegmentEdits::overlapsPlaying(*track, *s, later))
            << "a crossfade is drawn as no overlap";
    }
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(ProjectFile::text(song), kept);
    EXPECT_EQ(render(song, 3000), std::vector<int16_t>(3000, 100));
    if (GetParam() != Covering::UseTake) {
        EXPECT_EQ(ProjectFile::text(song), before);
    }
}

std::string nameOf(const ::testing::TestParamInfo<Covering>& info) {
    switch (info.param) {
    case Covering::Punch:
        return "Punch";
    case Covering::LoopPass:
        return "LoopPass";
    case Covering::UseTake:
        return "UseTake";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Takes, CrossfadedJoins,
                         ::testing::Values(Covering::Punch, Covering::LoopPass, Covering::UseTake),
                         nameOf);

// A covered segment that reaches into the new take by less than a crossfade stays whole: it
// fades out over what it covers, and the new take fades in.
TEST_F(LoopAndTakes, ASegmentEndingInsideTheCrossfadeStaysWhole) {
    const fs::path a = makeTake("a.wav", 100);
    const fs::path b = makeTake("b.wav", 50);
    Song song(project);
    Track* track = song.addTrack();
    Segment* old =
        track->addSegment(std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(a), 0, 1020));
    std::vector<std::unique_ptr<Segment>> added;
    added.push_back(std::make_unique<Segment>(TimeTicks::fromFrames(1000, kRate),
                                              song.takes().takeFor(b), 0, 1000));
    ASSERT_TRUE(song.history().apply(
        SegmentEdits::cover(song, *track, "Recording", TimeTicks::fromFrames(1000, kRate),
                            TimeTicks::fromFrames(2000, kRate), {}, std::move(added))));
    ASSERT_EQ(track->segments().size(), 2u);
    const Segment& whole = *track->segments()[0];
    EXPECT_FALSE(whole.isAlternative());
    EXPECT_EQ(whole.frameCount(), 1020u);
    EXPECT_EQ(whole.fadeOut(), 20u);
    EXPECT_EQ(track->segments()[1]->fadeIn(), SegmentEdits::kDeclickFrames);
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(track->segments()[0].get(), old);
    EXPECT_EQ(old->fadeOut(), 0u);
}

const char* const kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n";

TEST_F(LoopAndTakes, TheLoopRangeAndAlternativesRoundTrip) {
    makeTake("a.wav", 100);
    makeTake("b.wav", 200);
    const std::string text =
        std::string(kHead) +
        "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" beatNoteType=\"4\" "
        "loopStart=\"96000\" loopEnd=\"192000\">\n"
        "    <tracks>\n"
        "        <track name=\"Track 1\" volume=\"255\" pan=\"0\" muted=\"false\">\n"
        "            <segment waveFile=\"a.wav\" position=\"0\"/>\n"
        "            <segment waveFile=\"b.wav\" position=\"0\" offset=\"10\" length=\"20\" "
        "fadeIn=\"5\" fadeOut=\"7\" alternative=\"true\"/>\n"
        "            <segment waveFile=\"b.wav\" position=\"96000\" alternative=\"true\"/>\n"
        "        </track>\n"
        "    </tracks>\n"
        "</zelProject>";
    writeFile(project, text);
    Song song(project);
    EXPECT_TRUE(song.hasLoopRange());
    EXPECT_EQ(song.loopStart(), TimeTicks(96000));
    EXPECT_EQ(song.loopEnd(), TimeTicks(192000));
    const auto& segments = song.tracks().front()->segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_FALSE(segments[0]->isAlternative());
    EXPECT_TRUE(segments[1]->isAlternative());
    EXPECT_TRUE(segments[2]->isAlternative());
    EXPECT_EQ(ProjectFile::text(song), text);
    // The snapshot a worker renders keeps both.
    const auto copy = song.snapshot();
    EXPECT_EQ(ProjectFile::text(*copy), text);
}

TEST_F(LoopAndTakes, AFileWithoutThemIsWrittenAsBefore) {
    makeTake("a.wav", 100);
    const std::string text =
        std::string(kHead) +
        "<zelProject beatsPerMinute=\"90\" beatsPerMeasure=\"3\" beatNoteType=\"4\">\n"
        "    <tracks>\n"
        "        <track name=\"Track 1\" volume=\"200\" pan=\"-5\" muted=\"true\">\n"
        "            <segment waveFile=\"a.wav\" position=\"480\"/>\n"
        "            <segment waveFile=\"a.wav\" position=\"96000\" offset=\"5\" length=\"7\"/>\n"
        "        </track>\n"
        "    </tracks>\n"
        "</zelProject>";
    writeFile(project, text);
    Song song(project);
    EXPECT_FALSE(song.hasLoopRange());
    ASSERT_TRUE(song.save());
    EXPECT_EQ(readAll(project), text);
    // A range set and cleared again writes the same bytes.
    song.setLoopRange(TimeTicks(10), TimeTicks(20));
    song.setLoopRange(TimeTicks(), TimeTicks());
    EXPECT_EQ(ProjectFile::text(song), text);
}

TEST_F(LoopAndTakes, BadRangesInAFileAreIgnored) {
    struct Case {
        const char* attributes;
        const char* why;
    };
    const Case cases[] = {
        {" loopStart=\"500\" loopEnd=\"500\"", "end at the start"},
        {" loopStart=\"500\" loopEnd=\"400\"", "end before the start"},
        {" loopStart=\"-100\" loopEnd=\"400\"", "negative start"},
        {" loopStart=\"-400\" loopEnd=\"-100\"", "both negative"},
        {" loopStart=\"100\"", "no end"},
        {" loopEnd=\"100\"", "no start"},
        {" loopStart=\"x\" loopEnd=\"y\"", "no numbers"},
    };
    for (const Case& c : cases) {
        writeFile(project, std::string(kHead) +
                               "<zelProject beatsPerMinute=\"100\" beatsPerMeasure=\"3\" "
                               "beatNoteType=\"8\"" +
                               c.attributes +
                               ">\n    <tracks>\n        <track name=\"A\"/>\n    "
                               "</tracks>\n</zelProject>");
        Song song(project);
        EXPECT_FALSE(song.hasLoopRange()) << c.why;
        // Nothing else changes.
        EXPECT_EQ(song.tempo(), 100) << c.why;
        EXPECT_EQ(song.beatsPerMeasure(), 3) << c.why;
        EXPECT_EQ(song.beatNoteType(), 8) << c.why;
        EXPECT_EQ(song.tracks().size(), 1u) << c.why;
        EXPECT_FALSE(song.isModified()) << c.why;
    }
}

TEST_F(LoopAndTakes, SettingTheRangeIsOneUndoStep) {
    Song song(project);
    song.setLoopRange(TimeTicks(1000), TimeTicks(5000));
    EXPECT_TRUE(song.isModified());
    ASSERT_NE(song.history().nextUndo(), nullptr);
    EXPECT_EQ(song.history().nextUndo()->name(), "Loop range");
    // A range that makes no sense clears it.
    song.setLoopRange(TimeTicks(5000), TimeTicks(1000));
    EXPECT_FALSE(song.hasLoopRange());
    song.history().undo();
    EXPECT_EQ(song.loopStart(), TimeTicks(1000));
    EXPECT_EQ(song.loopEnd(), TimeTicks(5000));
    song.history().undo();
    EXPECT_FALSE(song.hasLoopRange());
    EXPECT_FALSE(song.isModified());
}

TEST_F(LoopAndTakes, NoRenderHearsAnAlternative) {
    Song song(project);
    Track* track = song.addTrack();
    track->addSegment(
        std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(makeTake("a.wav", 100))));
    auto kept = std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(makeTake("b.wav", 50)));
    kept->setAlternative(true);
    track->addSegment(std::move(kept));
    const std::vector<int16_t> heard = render(song, 1000);
    EXPECT_EQ(heard, std::vector<int16_t>(1000, 100));
    // Nor in blocks, as the mixdown renders.
    AudioBuffer blocks(1024, 1, kRate, 2);
    blocks.silence();
    const std::vector<TimeTicks> positions = {TimeTicks(), TimeTicks::fromFrames(512, kRate)};
    SongRenderer(song, kRate, 4).renderBlocks(blocks, 512, positions);
    EXPECT_EQ(samplesOf(blocks), std::vector<int16_t>(1024, 100));
}

TEST_F(LoopAndTakes, AnAlternativeKeepsItsTakeThroughDeferredDeletion) {
    const fs::path a = makeTake("a.wav", 100);
    const fs::path b = makeTake("b.wav", 50);
    {
        Song song(project);
        Track* track = song.addTrack();
        track->addSegment(std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(a)));
        auto kept = std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(b));
        kept->setAlternative(true);
        track->addSegment(std::move(kept));
        ASSERT_TRUE(song.save());
        song.takes().deleteUnnamed({});
        song.closeHistory({});
    }
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

TEST_F(LoopAndTakes, UseTakeMakesWhatPlayedThereAlternativeAndUndoes) {
    const fs::path a = makeTake("a.wav", 100);
    const fs::path b = makeTake("b.wav", 50);
    Song song(project);
    Track* track = song.addTrack();
    track->addSegment(std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(a)));
    // Frames 1000..1999 of take b, placed at song frame 1500: inside the playing segment.
    auto alt = std::make_unique<Segment>(TimeTicks::fromFrames(1500, kRate),
                                         song.takes().takeFor(b), 1000, 1000);
    alt->setAlternative(true);
    Segment* chosen = track->addSegment(std::move(alt));
    const std::string before = ProjectFile::text(song);
    const std::vector<Seen> was = seen(*track);
    const size_t steps = song.history().undoCount();

    ASSERT_TRUE(song.history().apply(SegmentEdits::useTake(song, *chosen, nullptr)));
    EXPECT_EQ(song.history().undoCount(), steps + 1);
    EXPECT_EQ(song.history().nextUndo()->name(), "Use take");
    const uint32_t fade = SegmentEdits::kDeclickFrames;
    const std::vector<Seen> expected = {
        {0, 1500 + fade, 0, false}, // before the span: plays on into the crossfade
        {1500, 1000, 1500, true},   // under it: kept
        {2500 - fade, 1500 + fade, 2500 - fade, false}, // after it, from the crossfade on
        {1500, 1000, 1000, false},                      // the chosen take plays
    };
    EXPECT_EQ(seen(*track), expected);
    EXPECT_EQ(render(song, 4000), crossfaded(1500, 2500, 100, 50, 4000));
    // Nothing more to do for a take that plays.
    EXPECT_EQ(SegmentEdits::useTake(song, *chosen, nullptr), nullptr);

    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(seen(*track), was);
    EXPECT_EQ(ProjectFile::text(song), before);
    EXPECT_EQ(render(song, 4000), std::vector<int16_t>(4000, 100));
    ASSERT_TRUE(song.history().redo());
    EXPECT_EQ(seen(*track), expected);
}

TEST_F(LoopAndTakes, UseTakeOverAWholeSegmentFlipsIt) {
    const fs::path a = makeTake("a.wav", 100);
    const fs::path b = makeTake("b.wav", 50);
    Song song(project);
    Track* track = song.addTrack();
    Segment* played =
        track->addSegment(std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(a), 0, 1000));
    auto alt = std::make_unique<Segment>(TimeTicks(), song.takes().takeFor(b));
    alt->setAlternative(true);
    Segment* chosen = track->addSegment(std::move(alt));
    ASSERT_TRUE(song.history().apply(SegmentEdits::useTake(song, *chosen, nullptr)));
    ASSERT_EQ(track->segments().size(), 2u);
    EXPECT_TRUE(played->isAlternative());
    EXPECT_FALSE(chosen->isAlternative());
    EXPECT_EQ(render(song, 4000), std::vector<int16_t>(4000, 50));
    // On the locked track (being recorded onto) nothing changes.
    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(SegmentEdits::useTake(song, *chosen, track), nullptr);
}

// A take placed between two frames (as an aligned recording is) and covered from its middle on:
// the piece before the cover keeps the exact position, so the file does not move it a tick, and
// each piece still plays at the song frame the whole did.
TEST_F(LoopAndTakes, ThePieceBeforeACoverKeepsItsExactPosition) {
    const fs::path a = makeTake("a.wav", 100);
    Song song(project);
    Track* track = song.addTrack();
    // Between song frames 1151 and 1152; the render plays its first frame at 1151.
    const TimeTicks between(2506);
    ASSERT_NE(TimeTicks::fromFrames(between.toNearestFrames(kRate), kRate), between);
    Segment* played =
        track->addSegment(std::make_unique<Segment>(between, song.takes().takeFor(a)));
    const std::vector<int16_t> before = render(song, 6000);
    const TimeTicks from = TimeTicks::fromFrames(2000, kRate);
    ASSERT_TRUE(song.history().apply(SegmentEdits::cover(
        song, *track, "Punch", from, TimeTicks::fromFrames(3000, kRate), {}, {})));
    ASSERT_EQ(track->segments().size(), 3u);
    const Segment& kept = *track->segments()[0];
    EXPECT_NE(&kept, played) << "the segment is replaced by its pieces";
    EXPECT_EQ(kept.position(), between);
    EXPECT_FALSE(kept.isAlternative());
    // The pieces that go on playing reach a crossfade's length into the cover.
    const uint32_t x = SegmentEdits::kDeclickFrames;
    const std::vector<Seen> expected = {
        {1151, 849 + x, 0, false}, // before the cover
        {2000, 1000, 849, true},   // under it
        {3000 - x, 2151 + x, 1849 - x, false},
    };
    EXPECT_EQ(seen(*track), expected);
    // Away from the de-clicked joins, the pieces still play what the whole did.
    const std::vector<int16_t> after = render(song, 6000);
    for (int64_t f = 0; f < 1151 + 849 - SegmentEdits::kDeclickFrames; ++f) {
        ASSERT_EQ(after[static_cast<size_t>(f)], before[static_cast<size_t>(f)]) << f;
    }
}

} // namespace
