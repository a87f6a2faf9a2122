// Takes that a loop recording and a punch-in leave: the passes of one take as segments at the
// range's start (the last whole pass playing, the rest alternatives), what a new take covers
// made alternative and cut at its ends with a crossfade at each join, one undo step each; a
// punch-out plays on.
#include "engine/session/SongSession.h"
#include "model/Segment.h"
#include "model/SegmentEdits.h"
#include "model/Song.h"
#include "model/Take.h"
#include "model/Track.h"
#include "tests/engine/session/SessionFixture.h"
#include "tests/model/TakeFile.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

// A segment as (first song frame, take offset, frames, alternative, take file name).
struct Seen {
    int64_t at;
    uint32_t offset;
    uint32_t frames;
    bool alternative;
    std::string take;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const Track& track) {
    std::vector<Seen> out;
    for (const auto& s : track.segments()) {
        out.push_back({s->position().toNearestFrames(kRate), s->offset(), s->frameCount(),
                       s->isAlternative(), s->path().filename().string()});
    }
    return out;
}

class LoopRecording : public SessionFixture {
protected:
    // A take of `frames` frames already on the track from song frame 0.
    void addOldTake(Track& track, uint32_t frames) {
        const auto path = session->song().audioFolder() / "old.wav";
        ASSERT_TRUE(takefile::write16(path, kRate, std::vector<int16_t>(frames, 5)));
        auto segment = std::make_unique<Segment>(TimeTicks());
        segment->setFile(path);
        track.addSegment(std::move(segment));
    }
    // One buffer of the input and one of the output, delivered.
    void oneBuffer(uint8_t level) {
        ASSERT_TRUE(inputStream()->complete(std::vector<uint8_t>(2 * kFrames, level)));
        ASSERT_TRUE(outputStream()->complete());
        qtevents::deliverPosted();
    }
};

TEST_F(LoopRecording, PassesBecomeSegmentsOfOneTakeAndTheLastWholeOnePlays) {
    open();
    Song& song = session->song();
    Track* track = song.addTrack();
    addOldTake(*track, 200000);
    // A range of one and a half buffers, from song frame 10000.
    const uint32_t pass = kFrames + kFrames / 2;
    const TimeTicks a = TimeTicks::fromFrames(10000, kRate);
    song.setLoopRange(a, TimeTicks::fromFrames(10000 + pass, kRate));
    session->transport().setLooping(true);
    const size_t steps = song.history().undoCount();
    const std::vector<Seen> before = seen(*track);

    session->transport().locate(TimeTicks::fromFrames(50000, kRate));
    session->selectTrack(track);
    ASSERT_TRUE(session->transport().record(track));
    EXPECT_EQ(session->transport().position(), a) << "recording starts at the range's start";
    // Seven buffers: four whole passes of 12288 frames and 8192 of a fifth.
    for (int i = 0; i < 7; ++i) {
        oneBuffer(static_cast<uint8_t>(i + 1));
    }
    EXPECT_EQ(seen(*track), before) << "no pass is in the song until the recording stops";
    session->transport().stop();
    EXPECT_EQ(session->transport().position(), a);

    ASSERT_EQ(heard.placed.size(), 1u);
    const auto& segments = track->segments();
    ASSERT_EQ(segments.size(), 8u);
    const std::string take = segments.back()->path().filename().string();
    ASSERT_EQ(segments.back()->take()->frames(), 7 * kFrames);
    const uint32_t fade = SegmentEdits::kDeclickFrames;
    const std::vector<Seen> expected = {
        // Before the range: plays on into the playing pass's fade-in, a crossfade.
        {0, 0, 10000 + fade, false, "old.wav"},
        {10000, 10000, pass, true, "old.wav"}, // under the passes: kept
        // After it: back under the pass's fade-out.
        {10000 + pass - fade, 10000 + pass - fade, 200000 - 10000 - pass + fade, false, "old.wav"},
        {10000, 0 * pass, pass, true, take}, // the passes, in order
        {10000, 1 * pass, pass, true, take},
        {10000, 2 * pass, pass, true, take},
        {10000, 3 * pass, pass, false, take},                  // the last whole pass plays
        {10000, 4 * pass, 7 * kFrames - 4 * pass, true, take}, // cut short by the stop
    };
    EXPECT_EQ(seen(*track), expected);
    EXPECT_EQ(segments[0]->fadeOut(), fade);
    EXPECT_EQ(segments[2]->fadeIn(), fade);
    EXPECT_EQ(segments[6]->fadeIn(), fade);
    EXPECT_EQ(segments[6]->fadeOut(), fade);
    EXPECT_EQ(song.history().undoCount(), steps + 1);
    EXPECT_EQ(song.history().nextUndo()->name(), "Loop recording");

    ASSERT_TRUE(song.history().undo());
    EXPECT_EQ(seen(*track), before);
    ASSERT_TRUE(song.history().redo());
    EXPECT_EQ(seen(*track), expected);
}

TEST_F(LoopRecording, ALoopRecordingKeepsItsRangeUntilItStops) {
    open();
    Song& song = session->song();
    Track* track = song.addTrack();
    const uint32_t pass = kFrames / 2;
    song.setLoopRange(TimeTicks(), TimeTicks::fromFrames(pass, kRate));
    session->transport().setLooping(true);
    session->selectTrack(track);
    ASSERT_TRUE(session->transport().record(track));
    oneBuffer(1);
    // Neither looping off nor another range changes the passes being recorded.
    session->transport().setLooping(false);
    EXPECT_TRUE(session->transport().isLooping());
    song.setLoopRange(TimeTicks(), TimeTicks::fromFrames(3 * pass, kRate));
    oneBuffer(2);
    oneBuffer(3);
    EXPECT_LT(session->transport().position(), TimeTicks::fromFrames(pass, kRate));
    session->transport().stop();
    ASSERT_EQ(track->segments().size(), 6u);
    for (const auto& s : track->segments()) {
        EXPECT_EQ(s->frameCount(), pass);
    }
    // Stopped, the switch and the song's range are the user's again.
    session->transport().setLooping(false);
    EXPECT_FALSE(session->transport().isLooping());
}

TEST_F(LoopRecording, AnEarlierPassCanBeChosenWithUseTake) {
    open();
    Song& song = session->song();
    Track* track = song.addTrack();
    const uint32_t pass = kFrames;
    song.setLoopRange(TimeTicks(), TimeTicks::fromFrames(pass, kRate));
    session->transport().setLooping(true);
    session->selectTrack(track);
    ASSERT_TRUE(session->transport().record(track));
    for (int i = 0; i < 4; ++i) {
        oneBuffer(static_cast<uint8_t>(10 * (i + 1)));
    }
    session->transport().stop();
    ASSERT_EQ(track->segments().size(), 4u);
    EXPECT_FALSE(track->segments()[3]->isAlternative());
    Segment* second = track->segments()[1].get();
    ASSERT_TRUE(second->isAlternative());
    ASSERT_TRUE(song.history().apply(SegmentEdits::useTake(song, *second, nullptr)));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(track->segments()[i]->isAlternative(), i != 1) << i;
    }
}

TEST_F(LoopRecording, APunchInRecordsAtOnceAndCoversWhatItPlaysOver) {
    open();
    Song& song = session->song();
    Track* track = song.addTrack();
    addOldTake(*track, 8 * kFrames);
    session->selectTrack(track);
    session->transport().play();
    // Two buffers in, R: the take starts at the position heard now.
    ASSERT_TRUE(outputStream()->complete());
    ASSERT_TRUE(outputStream()->complete());
    qtevents::deliverPosted();
    const TimeTicks punch = session->transport().position();
    ASSERT_EQ(punch, TimeTicks::fromFrames(2 * kFrames, kRate));
    ASSERT_TRUE(session->transport().record(track));
    EXPECT_TRUE(session->transport().isRecording());
    EXPECT_FALSE(session->transport().isCountingIn());
    oneBuffer(1);
    oneBuffer(2);
    // R again: recording stops, playing goes on.
    ASSERT_TRUE(session->transport().stopRecording());
    EXPECT_EQ(session->transport().state(), TransportState::Playing);
    ASSERT_EQ(heard.placed.size(), 1u);
    const std::string take = track->segments().back()->path().filename().string();
    // Each join is a crossfade over the de-click length: the covered take plays on into the
    // new one's fade-in and comes back under its fade-out.
    const uint32_t fade = SegmentEdits::kDeclickFrames;
    const std::vector<Seen> expected = {
        {0, 0, 2 * kFrames + fade, false, "old.wav"},
        {2 * kFrames, 2 * kFrames, 2 * kFrames, true, "old.wav"},
        {4 * kFrames - fade, 4 * kFrames - fade, 4 * kFrames + fade, false, "old.wav"},
        {2 * kFrames, 0, 2 * kFrames, false, take},
    };
    EXPECT_EQ(seen(*track), expected);
    const auto& s = track->segments();
    EXPECT_EQ(s[0]->fadeOut(), fade);
    EXPECT_EQ(s[2]->fadeIn(), fade);
    EXPECT_EQ(s[3]->fadeIn(), fade);
    EXPECT_EQ(s[3]->fadeOut(), fade);
    EXPECT_EQ(s[0]->fadeIn(), 0u) << "the take's own start needs none";
    for (const auto& segment : s) {
        bool later = false;
        EXPECT_FALSE(SegmentEdits::overlapsPlaying(*track, *segment, later))
            << "a crossfade is no overlap";
    }
    EXPECT_EQ(song.history().nextUndo()->name(), "Recording");
    ASSERT_TRUE(outputStream()->complete());
    qtevents::deliverPosted();
    EXPECT_GT(session->transport().position(), punch) << "the position runs on";
    // Space stops both and goes back to where playing started.
    session->transport().stop();
    EXPECT_EQ(session->transport().position(), TimeTicks());
    ASSERT_TRUE(song.history().undo());
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_FALSE(track->segments()[0]->isAlternative());
}

TEST_F(LoopRecording, SpaceStopsAPunchInAndThePlaying) {
    open();
    Track* track = session->song().addTrack();
    session->selectTrack(track);
    session->transport().play();
    ASSERT_TRUE(outputStream()->complete());
    qtevents::deliverPosted();
    ASSERT_TRUE(session->transport().record(track));
    oneBuffer(3);
    session->transport().stop();
    EXPECT_EQ(session->transport().state(), TransportState::Stopped);
    EXPECT_EQ(session->transport().position(), TimeTicks());
    ASSERT_EQ(track->segments().size(), 1u);
    EXPECT_EQ(track->segments()[0]->position(), TimeTicks::fromFrames(kFrames, kRate));
    // Stopped, "R again" has nothing to stop.
    EXPECT_FALSE(session->transport().stopRecording());
}

} // namespace

namespace {

// Where the alignment places the passes a little off the range (early by a calibrated rest,
// late by the latency), what the recording covers is still the whole span they were recorded
// over: the old take is heard before it and after it only up to a crossfade with the pass.
TEST_F(LoopRecording, PassesPlacedOffTheRangeStillCoverAllOfIt) {
    const struct {
        const char* name;
        int32_t residual;
        int64_t latencyMs;
    } cases[] = {{"early", 100, 0}, {"late", 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.reset();
        heard = HeardSession();
        Settings settings = scriptedSettings();
        settings.latencyResidual = c.residual;
        settings.latency = TimeTicks::fromMilliseconds(c.latencyMs);
        session = std::make_unique<SongSession>(project(), std::move(settings), &heard);
        Song& song = session->song();
        Track* track = song.addTrack();
        addOldTake(*track, 200000);
        const uint32_t pass = kFrames + kFrames / 2;
        const int64_t start = 10000;
        const int64_t end = start + pass;
        song.setLoopRange(TimeTicks::fromFrames(start, kRate), TimeTicks::fromFrames(end, kRate));
        session->transport().setLooping(true);
        session->selectTrack(track);
        ASSERT_TRUE(session->transport().record(track));
        for (int i = 0; i < 7; ++i) {
            oneBuffer(static_cast<uint8_t>(i + 1));
        }
        session->transport().stop();

        const Segment* playing = nullptr;
        for (const auto& s : track->segments()) {
            if (!s->isAlternative() && s->path().filename() != "old.wav") {
                playing = s.get();
            }
        }
        ASSERT_NE(playing, nullptr);
        const int64_t passAt = playing->position().toNearestFrames(kRate);
        const int64_t passEnd = passAt + playing->frameCount();
        ASSERT_NE(passAt, start) << "the alignment shifts the passes";
        const int64_t from = std::min(start, passAt);
        const int64_t to = std::max(end, passEnd);
        const uint32_t fade = SegmentEdits::kDeclickFrames;
        int playingOld = 0;
        for (const auto& s : track->segments()) {
            if (s->path().filename() != "old.wav" || s->isAlternative()) {
                continue;
            }
            ++playingOld;
            const int64_t at = s->position().toNearestFrames(kRate);
            if (at == 0) {
                EXPECT_EQ(at + s->frameCount(), from + fade) << "into the first join's crossfade";
                EXPECT_EQ(s->fadeOut(), fade);
            } else {
                EXPECT_EQ(at, to - fade) << "back only at the end";
                EXPECT_EQ(s->fadeIn(), fade);
            }
        }
        EXPECT_EQ(playingOld, 2);
        session->transport().stop();
    }
}

} // namespace
