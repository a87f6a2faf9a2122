/*
 * Drives the press recogniser by hand, with no window and no real mouse: each test feeds it a
 * press and then a move, a wait, a cancel or a release. The fixture's callback collects what is
 * reported, so a test can check how many outcomes came as well as which. The hold interval is
 * static, so it is set around each test.
 */
#include "ui/framework/TapAndHold.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Outcome = TapAndHold::Outcome;
using namespace std::chrono_literals;

class TapAndHoldTest : public ::testing::Test {
protected:
    void SetUp() override { TapAndHold::setHoldInterval(5ms); }
    void TearDown() override { TapAndHold::setHoldInterval(500ms); }

    // Declared before the gesture, whose callback writes here through this; members die in reverse
    // order, so the list outlives the callback.
    std::vector<Outcome> heard;
    TapAndHold gesture{[this](Outcome o) { heard.push_back(o); }};
};

TEST_F(TapAndHoldTest, EachPressEndsInOneOutcome) {
    // The distance is Qt's setting. Were it 10, a move of 9 would still be a tap and 10 would be a
    // move.
    const int far = QApplication::startDragDistance();
    struct Case {
        const char* what;
        Qt::MouseButton button;
        int moveBy; // before the release; 0: none
        bool waitFirst;
        Outcome expected;
    };
    const Case cases[] = {
        {"quick left press", Qt::LeftButton, 0, false, Outcome::Tap},
        {"a wobble under the drag distance", Qt::LeftButton, far - 1, false, Outcome::Tap},
        {"moved away", Qt::LeftButton, far, false, Outcome::Moved},
        {"held", Qt::LeftButton, 0, true, Outcome::Hold},
        {"right button", Qt::RightButton, 0, false, Outcome::Hold},
    };
    for (const Case& c : cases) {
        heard.clear();
        gesture.press({10, 10}, c.button);
        if (c.waitFirst) {
            EXPECT_TRUE(gesture.waitForOutcome()) << c.what;
        }
        if (c.moveBy != 0) {
            gesture.move({10 + c.moveBy, 10});
        }
        gesture.release();
        ASSERT_EQ(heard.size(), 1u) << c.what;
        EXPECT_EQ(heard[0], c.expected) << c.what;
        EXPECT_EQ(gesture.outcome(), c.expected) << c.what;
    }
}

TEST_F(TapAndHoldTest, WaitingEndsAtTheReleaseAsATap) {
    gesture.press({0, 0}, Qt::LeftButton);
    TapAndHold::setHoldInterval(60s); // a release must end the wait, not the timer
    // A zero timer fires only once events run, so the release comes inside the wait below, not
    // before it.
    QTimer::singleShot(0, [this] { gesture.release(); });
    EXPECT_FALSE(gesture.waitForOutcome());
    EXPECT_EQ(heard, std::vector<Outcome>{Outcome::Tap});
}

TEST_F(TapAndHoldTest, MiddleButtonAndCancelGiveNoOutcome) {
    gesture.press({0, 0}, Qt::MiddleButton);
    gesture.release();
    gesture.press({0, 0}, Qt::LeftButton);
    gesture.cancel();
    EXPECT_FALSE(gesture.waitForOutcome());
    gesture.release();
    EXPECT_TRUE(heard.empty());
}

} // namespace
