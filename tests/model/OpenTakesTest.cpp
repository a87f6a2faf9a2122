/*
 * Checks how a fixed number of places for open files is shared among more readers than fit. The
 * fixture writes five small takes and leaves their readers parked, so a file found open later was
 * opened through OpenTakes. Each reader is passed with its own element of slots, which starts at
 * UINT32_MAX; the pair must stay together across use and remove.
 */
#include "model/OpenTakes.h"

#include "model/WaveReader.h"
#include "tests/model/TakeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

class OpenTakesTest : public ::testing::Test {
protected:
    OpenTakesTest() {
        for (int i = 0; i < 5; ++i) {
            const auto path = dir / ("take" + std::to_string(i) + ".wav");
            EXPECT_TRUE(takefile::write16(path, 44100, std::vector<int16_t>(10, 1)));
            readers.push_back(WaveReader::open(path));
            readers.back()->park();
        }
    }

    TempDir dir;
    std::vector<std::unique_ptr<WaveReader>> readers;
    std::vector<uint32_t> slots = std::vector<uint32_t>(5, UINT32_MAX);
};

TEST_F(OpenTakesTest, HoldsAtMostItsCapacityAndParksTheLeastRecentlyUsed) {
    OpenTakes takes(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(takes.use(*readers[i], slots[i]));
    }
    EXPECT_EQ(takes.openCount(), 3u);
    ASSERT_TRUE(takes.use(*readers[0], slots[0])); // 1 is now the least recently used
    // The uses so far were 0, 1, 2, 0, so reader 3 takes the place of 1 and not of 0.
    ASSERT_TRUE(takes.use(*readers[3], slots[3]));
    EXPECT_FALSE(readers[1]->isOpen());
    EXPECT_TRUE(readers[0]->isOpen());
    EXPECT_TRUE(readers[2]->isOpen());
    EXPECT_EQ(takes.openCount(), 3u);

    // Every reader still reads, the set never growing past three.
    for (int round = 0; round < 4; ++round) {
        // Five readers go round three places, so after the first use of 0 a reader has been parked
        // again by the time its turn comes, and its read follows a reopening.
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(takes.use(*readers[i], slots[i]));
            uint8_t sample[2];
            EXPECT_EQ(readers[i]->read(sample, 2, 0), 2u);
            EXPECT_LE(takes.openCount(), 3u);
        }
    }

    // A removed reader leaves room; its own file stays open until it closes it.
    takes.remove(*readers[4], slots[4]);
    EXPECT_EQ(takes.openCount(), 2u);
    EXPECT_TRUE(readers[4]->isOpen());
    ASSERT_TRUE(takes.use(*readers[1], slots[1]));
    EXPECT_EQ(takes.openCount(), 3u);
    EXPECT_TRUE(readers[4]->isOpen());
}

TEST_F(OpenTakesTest, AGoneFileIsNotOpened) {
    OpenTakes takes(3);
    std::filesystem::remove(readers[2]->path());
    // A failed use must not take up a place: the count stays 0 and another reader can still be
    // opened.
    EXPECT_FALSE(takes.use(*readers[2], slots[2]));
    EXPECT_EQ(takes.openCount(), 0u);
    EXPECT_TRUE(takes.use(*readers[0], slots[0]));
}

TEST(OpenTakes, TheDefaultCapacityLeavesMostDescriptorsFree) {
    const size_t capacity = OpenTakes::defaultCapacity();
    EXPECT_GE(capacity, 8u);
    EXPECT_LE(capacity, 256u);
}

} // namespace
