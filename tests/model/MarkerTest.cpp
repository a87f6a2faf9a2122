// Markers: each edit one step that undoes to the same file, their names, where next and
// previous lead, and the project file's markers element, written only when there are any.
#include "model/Marker.h"
#include "model/ProjectFile.h"
#include "model/Song.h"
#include "model/SongEdit.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Whole seconds pass through 44100 Hz frames, so the conversion to ticks is exact: 1 s is 96000
// ticks. A negative argument would wrap in the cast to unsigned, so the tables below test their -1
// before calling this.
TimeTicks seconds(int64_t s) {
    return TimeTicks::fromFrames(static_cast<uint64_t>(s) * 44100, 44100);
}

class MarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        song.addTrack();
        // Taken after the track is added: the undo test goes back to this state, one track and no
        // markers, not to a blank song.
        empty = ProjectFile::text(song);
    }
    // A failed ASSERT leaves this helper alone, not the test that called it, so the test carries
    // on with a marker too few.
    void add(TimeTicks at) { ASSERT_TRUE(song.history().apply(SongEdit::addMarker(song, at))); }
    std::unique_ptr<Song> reloaded() {
        EXPECT_TRUE(song.save());
        return std::make_unique<Song>(dir / "m.zelproj");
    }

    TempDir dir;
    // Declared after `dir`, whose path it is built from; it is also destroyed first, while the
    // folder still exists.
    Song song{dir / "m.zelproj"};
    std::string empty;
};

TEST_F(MarkerTest, EachEditIsOneStepAndTheSmallestFreeNumberNamesANewOne) {
    // Numbers follow the order of adding, places follow the position: 4 s gets 1, 1 s gets 2 and
    // the second 4 s gets 3, so the list reads 2, 1, 3.
    add(seconds(4));
    add(seconds(1));
    add(seconds(4));
    ASSERT_EQ(song.markers().size(), 3u);
    EXPECT_EQ(song.markers()[0], (Marker{u"Marker 2", seconds(1)})) << "in position order";
    EXPECT_EQ(song.markers()[1].name, u"Marker 1");
    EXPECT_EQ(song.markers()[2].name, u"Marker 3") << "after the one already there";
    EXPECT_EQ(song.history().nextUndo()->name(), "Add marker");

    // Index 0 is "Marker 2" at 1 s. Its number is then the smallest free one, which the marker at
    // 9 s takes.
    ASSERT_TRUE(song.history().apply(SongEdit::removeMarker(song, 0)));
    EXPECT_EQ(song.history().nextUndo()->name(), "Remove marker");
    add(seconds(9));
    EXPECT_EQ(song.markers().back().name, u"Marker 2") << "a freed number is used again";
    ASSERT_TRUE(song.history().apply(SongEdit::renameMarker(song, 0, u"Verse")));
    EXPECT_EQ(song.markers()[0].name, u"Verse");
    EXPECT_EQ(SongEdit::renameMarker(song, 0, u"Verse"), nullptr) << "nothing to change";
    // Three markers are left, so index 7 is out of range; the edit comes back null instead of as a
    // step.
    EXPECT_EQ(SongEdit::renameMarker(song, 7, u"x"), nullptr);
    EXPECT_EQ(SongEdit::removeMarker(song, 7), nullptr);

    // The step left standing is not a marker edit: with it still applied the markers are gone and
    // the text equals `empty`.
    while (song.history().undoCount() > 1) {
        ASSERT_TRUE(song.history().undo());
    }
    EXPECT_TRUE(song.markers().empty());
    EXPECT_EQ(ProjectFile::text(song), empty) << "byte for byte the file without markers";
}

TEST_F(MarkerTest, NextAndPreviousLeadToTheNearestStrictlyBeyond) {
    add(seconds(2));
    add(seconds(6));
    add(seconds(4));
    struct Case {
        int64_t from;
        int64_t next, previous; // -1: none
    };
    // From 2 s, itself a marker, the next is 4 s and there is no previous one: a marker at the
    // starting point counts for neither direction.
    const Case cases[] = {{0, 2, -1}, {2, 4, -1}, {3, 4, 2}, {6, -1, 4}, {9, -1, 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        const auto next = Marker::after(song.markers(), seconds(k.from));
        const auto previous = Marker::before(song.markers(), seconds(k.from));
        EXPECT_EQ(next.has_value() ? next->count() : -1, k.next < 0 ? -1 : seconds(k.next).count());
        EXPECT_EQ(previous.has_value() ? previous->count() : -1,
                  k.previous < 0 ? -1 : seconds(k.previous).count());
    }
}

TEST_F(MarkerTest, MarkersFollowTheTracksAndComeBackFromTheFile) {
    add(seconds(1));
    add(seconds(3));
    // The name holds the characters XML treats specially. The line break has to be written as
    // &#10;, because a parser turns a plain one inside an attribute into a space and the name
    // would come back changed.
    ASSERT_TRUE(
        song.history().apply(SongEdit::renameMarker(song, 0, u"<Intro> & \"V\u00e9rse\" 'a'\n")));
    const std::string text = ProjectFile::text(song);
    const std::string tail = "    </tracks>\n"
                             "    <markers>\n"
                             "        <marker name=\"&lt;Intro> &amp; &quot;V\xc3\xa9rse&quot; "
                             "'a'&#10;\" position=\"" +
                             std::to_string(seconds(1).count()) +
                             "\"/>\n"
                             "        <marker name=\"Marker 2\" position=\"" +
                             std::to_string(seconds(3).count()) +
                             "\"/>\n"
                             "    </markers>\n"
                             "</zelProject>";
    // Guards the subtraction below, which would wrap on a text shorter than the tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    const auto loaded = reloaded();
    EXPECT_EQ(loaded->markers(), song.markers());
    EXPECT_FALSE(loaded->isModified());
    EXPECT_EQ(ProjectFile::text(*loaded), text) << "saved again the same";
}

TEST_F(MarkerTest, AMarkerTheSongCannotUseIsLeftOutAndTheRestIsRead) {
    // The file must be written before the Song is constructed, as the constructor loads it. The
    // entries without a name, with a negative position and without a position are dropped; 900
    // stands before 7 in the file and after it in the list.
    takefile::writeAll(dir / "m.zelproj",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<zelProject beatsPerMinute=\"120\" beatsPerMeasure=\"4\" "
                       "beatNoteType=\"4\"><tracks><track name=\"A\"/></tracks><markers>"
                       "<marker position=\"5\"/><marker name=\"late\" position=\"900\"/>"
                       "<marker name=\"neg\" position=\"-3\"/><marker name=\"no place\"/>"
                       "<marker name=\"early\" position=\"7\"/></markers></zelProject>");
    Song loaded(dir / "m.zelproj");
    EXPECT_EQ(loaded.loadResult().outcome, ProjectLoad::Outcome::Read);
    ASSERT_EQ(loaded.markers().size(), 2u);
    EXPECT_EQ(loaded.markers()[0], (Marker{u"early", TimeTicks(7)})) << "in position order";
    EXPECT_EQ(loaded.markers()[1], (Marker{u"late", TimeTicks(900)}));
    EXPECT_EQ(loaded.tracks().size(), 1u);
}

} // namespace

TEST_F(MarkerTest, TheSpanAroundThePositionRunsFromTheMarkerAtOrBeforeItToTheNextOne) {
    add(seconds(2));
    add(seconds(6));
    add(seconds(4));
    add(seconds(4));
    struct Case {
        int64_t at;
        int64_t start, end; // -1: no span
    };
    // With markers at 2, 4, 4 and 6 s, the position 4 gives 4 to 6, not an empty span from 4 to 4.
    // Before the first marker and from the last one on there is no span, as one side is missing.
    const Case cases[] = {{0, -1, -1}, {2, 2, 4},   {3, 2, 4},  {4, 4, 6},
                          {5, 4, 6},   {6, -1, -1}, {9, -1, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.at);
        TimeTicks start;
        TimeTicks end;
        const bool found = Marker::spanAround(song.markers(), seconds(k.at), start, end);
        EXPECT_EQ(found, k.start >= 0);
        if (found) {
            EXPECT_EQ(start, seconds(k.start));
            EXPECT_EQ(end, seconds(k.end)) << "a second marker at the same place is skipped";
        }
    }
}
