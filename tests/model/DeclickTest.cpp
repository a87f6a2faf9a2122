// The fades edits add on their own: a de-click fade where an edit leaves an edge inside its
// take, none where a split's parts still play on seamlessly, crossfades where a move makes two
// segments of a track overlap; all within the edit's one step, which undoes to the same file.
#include "model/ProjectFile.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "model/Track.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTakeFrames = 44100;

TimeTicks at(int64_t frame) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(frame), kRate);
}

class DeclickTest : public ::testing::Test {
protected:
    void SetUp() override {
        take = song.takes().makeTakePath();
        ASSERT_TRUE(takefile::write16(take, kRate, std::vector<int16_t>(kTakeFrames, 5)));
        track = song.addTrack();
        other = song.addTrack();
        whole = add(*track, 1000);
    }
    Segment* add(Track& to, int64_t frame) {
        return to.addSegment(std::make_unique<Segment>(at(frame), song.takes().takeFor(take)));
    }
    // Applies the edit as one step named so, and returns the file as it was before it.
    std::string applyStep(std::unique_ptr<SongEdit> edit, const char* name) {
        const std::string text = ProjectFile::text(song);
        const size_t steps = song.history().undoCount();
        EXPECT_NE(edit, nullptr);
        if (edit == nullptr) {
            return text;
        }
        EXPECT_EQ(edit->name(), name);
        EXPECT_TRUE(song.history().apply(std::move(edit)));
        EXPECT_EQ(song.history().undoCount(), steps + 1) << "one step";
        return text;
    }
    void undoTo(const std::string& text) {
        ASSERT_TRUE(song.history().undo());
        EXPECT_EQ(ProjectFile::text(song), text);
    }
    void splitAt(int64_t frame) {
        applyStep(SegmentEdits::split(song, {}, track, at(frame), nullptr), "Split");
    }
    Segment& part(size_t i) { return *track->segments().at(i); }

    TempDir dir;
    Song song{dir / "demo.zelproj"};
    std::filesystem::path take;
    Track* track = nullptr;
    Track* other = nullptr;
    Segment* whole = nullptr;
};

TEST_F(DeclickTest, ASeamlessSplitAddsNoFade) {
    splitAt(1000 + 20000);
    ASSERT_EQ(track->segments().size(), 2u);
    for (const auto& s : track->segments()) {
        EXPECT_EQ(s->fadeIn(), 0u);
        EXPECT_EQ(s->fadeOut(), 0u);
    }
    EXPECT_TRUE(SegmentEdits::continues(part(0), part(1)));
    EXPECT_EQ(ProjectFile::text(song).find("fade"), std::string::npos);
}

TEST_F(DeclickTest, DeletingTheSecondPartOfASplitFadesOutTheFirstAndSavesIt) {
    splitAt(1000 + 20000);
    Segment* second = &part(1);
    const std::string before = applyStep(SegmentEdits::remove(song, {second}, nullptr), "Delete");
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(part(0).fadeIn(), 0u) << "the take's first frame needs none";
    EXPECT_EQ(part(0).fadeOut(), SegmentEdits::kDeclickFrames);
    ASSERT_TRUE(song.save());
    const std::string saved = takefile::readAll(dir / "demo.zelproj");
    EXPECT_NE(saved.find("\" offset=\"0\" length=\"20000\" fadeOut=\"64\"/>"), std::string::npos)
        << saved;
    undoTo(before);
}

TEST_F(DeclickTest, DeletingTheFirstPartFadesInTheSecond) {
    splitAt(1000 + 20000);
    const std::string before = applyStep(SegmentEdits::remove(song, {&part(0)}, nullptr), "Delete");
    EXPECT_EQ(part(0).fadeIn(), SegmentEdits::kDeclickFrames);
    EXPECT_EQ(part(0).fadeOut(), 0u) << "the take's last frame needs none";
    undoTo(before);
}

TEST_F(DeclickTest, TrimsFadeTheEdgesTheyLeaveInsideTheTake) {
    const struct {
        const char* what;
        SegmentEdge edge;
        int64_t to; // song frame
        uint32_t fadeIn, fadeOut;
    } cases[] = {
        {"the left edge in", SegmentEdge::Left, 1000 + 300, 64, 0},
        {"the right edge in", SegmentEdge::Right, 1000 + 300, 0, 64},
        {"to a short part: the fade is cut to it", SegmentEdge::Right, 1000 + 10, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before =
            applyStep(SegmentEdits::trim(song, *whole, c.edge, at(c.to), nullptr), "Trim");
        EXPECT_EQ(whole->fadeIn(), c.fadeIn);
        EXPECT_EQ(whole->fadeOut(), c.fadeOut);
        undoTo(before);
    }
}

TEST_F(DeclickTest, TrimmingBetweenSplitPartsFadesBothEdgesAndKeepsAFadeThatIsThere) {
    splitAt(1000 + 20000);
    applyStep(SongEdit::setFades(*track, part(1), 0, 500), "Fade");
    const std::string before = applyStep(
        SegmentEdits::trim(song, part(0), SegmentEdge::Right, at(1000 + 19000), nullptr), "Trim");
    EXPECT_EQ(part(0).fadeOut(), 64u);
    EXPECT_EQ(part(1).fadeIn(), 64u) << "its edge is uncovered";
    EXPECT_EQ(part(1).fadeOut(), 500u);
    undoTo(before);
}

TEST_F(DeclickTest, MovingAPartAwayFadesBothNewEdges) {
    splitAt(1000 + 20000);
    const SegmentMove byFrames{0, 50000, kRate, 0};
    const std::string before =
        applyStep(SegmentEdits::move(song, {&part(1)}, byFrames, nullptr), "Move");
    EXPECT_EQ(part(0).fadeOut(), 64u);
    EXPECT_EQ(part(1).fadeIn(), 64u);
    EXPECT_EQ(part(1).fadeOut(), 0u);
    undoTo(before);
    // To the other track: the same.
    const SegmentMove down{0, 0, kRate, 1};
    const std::string again =
        applyStep(SegmentEdits::move(song, {&part(1)}, down, nullptr), "Move");
    EXPECT_EQ(part(0).fadeOut(), 64u);
    EXPECT_EQ(other->segments().at(0)->fadeIn(), 64u);
    undoTo(again);
}

TEST_F(DeclickTest, APunchedInPartGetsItsFadesThroughTheEditsOwnStep) {
    // A part of the take added over nothing, as a punch or a paste adds one.
    auto punched = std::make_unique<Segment>(at(90000), song.takes().takeFor(take), 100, 4000);
    Segment* p = punched.get();
    const std::string before = applyStep(
        SegmentEdits::declickEdges(song, SongEdit::addSegment(*other, std::move(punched)), {p}),
        "Recording");
    EXPECT_EQ(p->fadeIn(), 64u);
    EXPECT_EQ(p->fadeOut(), 64u);
    undoTo(before);
}

TEST_F(DeclickTest, AMoveOverAnotherSegmentCrossfadesTheOverlap) {
    // Another segment at 3 s; the whole take (1 s) moved to start at 2.25 s overlaps it by a
    // quarter second, 11025 frames.
    Segment* later = add(*track, 3 * 44100);
    const SegmentMove move{0, 2 * 44100 + 11025 - 1000, kRate, 0};
    const std::string before = applyStep(SegmentEdits::move(song, {whole}, move, nullptr), "Move");
    EXPECT_EQ(whole->position(), at(2 * 44100 + 11025));
    EXPECT_EQ(whole->fadeIn(), 0u);
    EXPECT_EQ(whole->fadeOut(), 11025u);
    EXPECT_EQ(later->fadeIn(), 11025u);
    EXPECT_EQ(later->fadeOut(), 0u);
    undoTo(before);
}

TEST_F(DeclickTest, ACrossfadeIsAtMostTheShorterSegment) {
    // A take of 2 s at 3 s; the whole 1 s take moved into its middle, at 3.5 s.
    const std::filesystem::path longTake = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(longTake, kRate, std::vector<int16_t>(2 * 44100, 9)));
    Segment* longer =
        track->addSegment(std::make_unique<Segment>(at(3 * 44100), song.takes().takeFor(longTake)));
    const SegmentMove onto{0, 3 * 44100 + 22050 - 1000, kRate, 0};
    const std::string before = applyStep(SegmentEdits::move(song, {whole}, onto, nullptr), "Move");
    EXPECT_EQ(longer->fadeOut(), kTakeFrames);
    EXPECT_EQ(longer->fadeIn(), 0u);
    EXPECT_EQ(whole->fadeIn(), kTakeFrames);
    EXPECT_EQ(whole->fadeOut(), 0u);
    undoTo(before);
}

TEST_F(DeclickTest, RemoveFadesTakesThemAllOffInOneStep) {
    splitAt(1000 + 20000);
    applyStep(SegmentEdits::remove(song, {&part(1)}, nullptr), "Delete");
    applyStep(SongEdit::setFades(*track, part(0), 300, 64), "Fade");
    const std::string before =
        applyStep(SegmentEdits::removeFades(song, {}, track, nullptr), "Remove fades");
    EXPECT_EQ(part(0).fadeIn(), 0u);
    EXPECT_EQ(part(0).fadeOut(), 0u);
    EXPECT_EQ(SegmentEdits::removeFades(song, {}, track, nullptr), nullptr);
    EXPECT_EQ(SegmentEdits::removeFades(song, {}, track, track), nullptr) << "locked";
    undoTo(before);
}

} // namespace
