// The step an import makes: the segment onto the given track, or onto a new track named after
// the file; reverting takes both out again and leaves the "Track n" counter alone.
#include "model/Song.h"
#include "model/SongEdit.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// One song serves both cases in turn. Each pass applies the import through the history, checks the
// result, then undoes, redoes and undoes it again, so the next pass and the final name check start
// from one empty track.
TEST(ImportSegmentEdit, OntoTheTrackOrANewOneNamedAfterTheFileAndBackInOneStep) {
    TempDir dir;
    Song song(dir / "demo.zelproj");
    const auto take = song.takes().makeTakePath();
    ASSERT_TRUE(takefile::write16(take, 44100, std::vector<int16_t>(441, 9)));
    Track* first = song.addTrack();

    // The cast gives both list elements the type Track*; a bare nullptr would stop the list's type
    // from being deduced.
    for (Track* onto : {first, static_cast<Track*>(nullptr)}) {
        SCOPED_TRACE(onto != nullptr ? "onto a track" : "onto a new track");
        auto segment = std::make_unique<Segment>(TimeTicks(4800), song.takes().takeFor(take));
        // Taken before the move empties the pointer, so later checks can compare identity.
        const Segment* placed = segment.get();
        ASSERT_TRUE(song.history().apply(
            SongEdit::importSegment(song, onto, u"drums.flac", std::move(segment))));
        EXPECT_EQ(song.history().nextUndo()->kind(), SongEdit::Kind::ImportSegment);
        // Read before undo, while the import is still the next step to undo.
        Track* target = song.history().nextUndo()->track();
        EXPECT_EQ(song.tracks().size(), onto != nullptr ? 1u : 2u);
        EXPECT_EQ(target->name(), onto != nullptr ? u"Track 1" : u"drums.flac");
        ASSERT_EQ(target->segments().size(), 1u);
        EXPECT_EQ(target->segments().back().get(), placed);
        EXPECT_EQ(placed->position(), TimeTicks(4800));

        ASSERT_TRUE(song.history().undo());
        EXPECT_EQ(song.tracks().size(), 1u);
        EXPECT_TRUE(first->segments().empty());
        ASSERT_TRUE(song.history().redo());
        // Redo must bring back the same track and segment objects, as both pointers date from
        // before the undo.
        EXPECT_EQ(target->segments().back().get(), placed);
        ASSERT_TRUE(song.history().undo());
    }
    EXPECT_EQ(song.addTrack()->name(), u"Track 2") << "the counter stays";
}

} // namespace
