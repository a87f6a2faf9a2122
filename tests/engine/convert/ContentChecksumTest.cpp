// The checksum that a converted copy's key records: the same for the same bytes however they
// are handed in, another for any byte changed, added or taken away.
#include "engine/convert/ContentChecksum.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Pieces are lengths taken from the front in turn, and the rest goes in last: {} is one add of
// everything, {999} leaves one byte. Their sum must not pass bytes.size(), or the last length
// wraps round.
uint64_t checksumOf(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces) {
    ContentChecksum checksum;
    size_t at = 0;
    for (const size_t piece : pieces) {
        checksum.add(bytes.data() + at, piece);
        at += piece;
    }
    checksum.add(bytes.data() + at, bytes.size() - at);
    return checksum.value();
}

TEST(ContentChecksum, TheSameBytesInAnyPiecesGiveTheSameValue) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    const uint64_t whole = checksumOf(bytes, {});
    // {3, 5, 0, 13, 1, 1, 1} takes 24 bytes and leaves 976; {500, 500} ends with an add of no
    // bytes.
    const std::vector<std::vector<size_t>> splits = {
        {1}, {7}, {8}, {9}, {3, 5, 0, 13, 1, 1, 1}, {999}, {500, 500}, {0, 0, 0}};
    for (const auto& split : splits) {
        EXPECT_EQ(checksumOf(bytes, split), whole);
    }
}

TEST(ContentChecksum, AnyChangeGivesAnotherValue) {
    const std::vector<uint8_t> base(64, 0);
    // Each insert compares with every value before it, not just the base's.
    std::set<uint64_t> seen = {checksumOf(base, {})};
    std::vector<uint8_t> changed = base;
    changed[0] = 1;
    EXPECT_TRUE(seen.insert(checksumOf(changed, {})).second) << "first byte";
    changed = base;
    changed[63] = 0x80;
    EXPECT_TRUE(seen.insert(checksumOf(changed, {})).second) << "last byte";
    changed = base;
    // 65 zeros against 64: only the length tells them apart.
    changed.push_back(0);
    EXPECT_TRUE(seen.insert(checksumOf(changed, {})).second) << "a zero byte more";
    // Cuts the 65 zeros to 63, one fewer than the base.
    changed.resize(63);
    EXPECT_TRUE(seen.insert(checksumOf(changed, {})).second) << "a byte less";
    changed.clear();
    EXPECT_TRUE(seen.insert(checksumOf(changed, {})).second) << "nothing";
}

} // namespace
