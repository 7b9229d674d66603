/*
 * Tests a debug area that holds a ring of log entries, the ring's write offset and a block of
 * process figures stored after the ring. Each entry is stored as a 4-byte little-endian time, the
 * line's text and a NUL. The fixture fills the whole area with 0xAB and then clears it, so any
 * byte the ring code leaves alone stays visible. The tests cover the wrap rule, the cutting of
 * overlong lines, an offset that points past the ring, reading entries oldest first, and the byte
 * order of the figures.
 */
#include "log/debug_ring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace talvane {
namespace {

using L = DebugAreaLayout;

class DebugRingTest : public ::testing::Test {
protected:
    // Clearing runs on top of the 0xAB fill, so the tests can tell bytes the ring code wrote from
    // bytes it never touched.
    DebugRingTest() : area(L::kSize, 0xAB) { DebugRing(area.data()).clear(); }
    void setWriteOffset(std::uint32_t p) { std::memcpy(area.data() + L::kWriteOffsetOffset, &p, 4); }
    const std::uint8_t* ring() const { return area.data() + L::kRingOffset; }

    std::vector<std::uint8_t> area;
};

TEST_F(DebugRingTest, ClearSetsTheStartUpState) {
    EXPECT_EQ(readDebugWriteOffset(area.data()), 0u);
    EXPECT_EQ(area[0], 0);
    // Clear fills every byte of the ring with 0xFF, from the first byte to the last.
    EXPECT_EQ(area[L::kRingOffset], 0xFF);
    EXPECT_EQ(area[L::kRingOffset + L::kRingSize - 1], 0xFF);
    EXPECT_EQ(area[L::kRingOffset + L::kRingSize], 0xAB);  // behind the ring: untouched
    EXPECT_TRUE(readDebugRing(area.data()).empty());
}

TEST_F(DebugRingTest, EntryIsTimeLineAndNul) {
    DebugRing(area.data()).append(0x01020304, "abc");
    // 4 time bytes, then the 3 characters of "abc", then the NUL, give 8.
    EXPECT_EQ(readDebugWriteOffset(area.data()), 8u);
    // The time 0x01020304 is stored low byte first, and the ring's 0xFF fill starts right after
    // the NUL.
    const std::uint8_t expected[] = {4, 3, 2, 1, 'a', 'b', 'c', 0, 0xFF};
    EXPECT_EQ(std::memcmp(ring(), expected, sizeof expected), 0);
}

TEST_F(DebugRingTest, WrapsWhenTheRoomIsNotGreaterThanTheEntry) {
    struct Case {
        std::uint32_t offset;
        std::size_t length;
        bool wraps;
    };
    // 20 bytes left: a 16-character line needs 21, so it wraps; a 14-character one (19) fits.
    for (const Case c : {Case{13980, 16, true}, Case{13980, 15, true}, Case{13980, 14, false}}) {
        DebugRing(area.data()).clear();
        setWriteOffset(c.offset);
        DebugRing(area.data()).append(7, std::string(c.length, 'x'));
        if (c.wraps) {
            // After a wrap the entry is written at offset 0, so the new offset is just its own
            // size: length + 5.
            EXPECT_EQ(readDebugWriteOffset(area.data()), c.length + 5);
            // The bytes from the old offset to the ring's end are zeroed when the ring wraps.
            EXPECT_TRUE(std::all_of(ring() + c.offset, ring() + L::kRingSize, [](auto b) { return b == 0; }));
            EXPECT_EQ(ring()[0], 7);
        } else {
            EXPECT_EQ(readDebugWriteOffset(area.data()), c.offset + c.length + 5);
            EXPECT_EQ(ring()[0], 0xFF);
        }
    }
}

// 20000 characters cannot fit in the ring. The line is cut to kLongestRingLine, and the entry (5 +
// that length) then ends one byte short of the ring's end.
TEST_F(DebugRingTest, LineTooLongForTheRingIsCut) {
    DebugRing(area.data()).append(1, std::string(20000, 'y'));
    const auto entries = readDebugRing(area.data());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text.size(), L::kLongestRingLine);
    EXPECT_EQ(readDebugWriteOffset(area.data()), L::kRingSize - 1);
}

// An offset past the ring is treated as 0. The entry starts over at the front: 4 + 4 + 1 = 9.
TEST_F(DebugRingTest, ForeignWriteOffsetBeyondTheRingStartsAfresh) {
    setWriteOffset(0xFFFFFFF0u);
    DebugRing(area.data()).append(1, "safe");
    EXPECT_EQ(readDebugWriteOffset(area.data()), 9u);
}

// 1000 entries with times 1 to 1000 wrap the ring several times. The reader must still return a
// run of consecutive times that ends with the newest line.
TEST_F(DebugRingTest, ReaderGivesEntriesOldestFirstAcrossAWrap) {
    DebugRing writer(area.data());
    for (int i = 0; i < 1000; ++i) writer.append(static_cast<std::uint32_t>(i + 1), "line " + std::to_string(i));
    const auto entries = readDebugRing(area.data());
    ASSERT_GT(entries.size(), 500u);
    EXPECT_EQ(entries.back().text, "line 999");
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].unixSeconds, entries[i - 1].unixSeconds + 1);
}

// The figures block is little-endian: the byte at kHeapTotalOffset is 0x08, the low byte of
// 0x05060708.
TEST_F(DebugRingTest, FiguresAreStoredLittleEndianBehindTheRing) {
    ProcessFigures f{1, 2, 3, 4, 0x05060708};
    DebugRing(area.data()).writeFigures(f);
    const ProcessFigures back = readDebugFigures(area.data());
    EXPECT_EQ(back.heapAllocatedTotal, 0x05060708u);
    EXPECT_EQ(area[L::kHeapTotalOffset], 0x08);
    EXPECT_EQ(back.userObjects, 4u);
}

}  // namespace
}  // namespace talvane
