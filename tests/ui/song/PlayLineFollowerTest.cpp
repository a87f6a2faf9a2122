// Where the play line is drawn (the heard position while there is one, until a locate back)
// and where a following view pages to keep it in view.
#include "ui/song/trackview/PlayLineFollower.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayLineFollower, TheHeardPositionHoldsTheLineUntilTheTransportMovesBack) {
    PlayLineFollower follower;
    follower.showPosition(TimeTicks(1000));
    EXPECT_EQ(follower.line(), TimeTicks(1000));
    follower.showHeardPosition(TimeTicks(900)); // the output lags the buffers
    EXPECT_EQ(follower.line(), TimeTicks(900));
    follower.showPosition(TimeTicks(2000));
    EXPECT_EQ(follower.position(), TimeTicks(2000));
    EXPECT_EQ(follower.line(), TimeTicks(900)) << "moving on keeps the heard line";
    follower.showPosition(TimeTicks(500)); // a locate back
    EXPECT_EQ(follower.line(), TimeTicks(500));
    follower.showHeardPosition(TimeTicks(600));
    follower.moveTo(TimeTicks(3000)); // a tap on the measure strip
    EXPECT_EQ(follower.line(), TimeTicks(3000));
}

TEST(PlayLineFollower, AFollowingViewPagesOnOrJumpsToTheLine) {
    struct Case {
        const char* what;
        int64_t t;
        bool pages;
        int64_t to;
    };
    // The view shows 1000 ticks from 2000.
    const Case cases[] = {
        {"in view", 2500, false, 0},
        {"at the left edge", 2000, false, 0},
        {"at the right edge: a page on", 3000, true, 3000},
        {"within the next page", 3999, true, 3000},
        {"beyond it: to the line", 4000, true, 4000},
        {"before the view: back to the line", 1200, true, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayLineFollower follower;
        TimeTicks to(-1);
        EXPECT_EQ(follower.pageFor(TimeTicks(c.t), TimeTicks(2000), TimeTicks(1000), to), c.pages);
        if (c.pages) {
            EXPECT_EQ(to, TimeTicks(c.to));
        }
        follower.stopFollowing();
        EXPECT_FALSE(follower.pageFor(TimeTicks(c.t), TimeTicks(2000), TimeTicks(1000), to))
            << "scrolled by hand: no paging";
    }
}

} // namespace
