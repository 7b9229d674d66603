// The axis data record of each SmartMotor: its checksum and layout, the EEPROM transfers
// against the simulated motors on a real pseudo-terminal, and the local array that stands in
// when the port was never opened.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/operator_prompt.h"
#include "pointing/axis_data.h"
#include "skyscan_fixture.h"

namespace talvane {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;

// Each test starts from the local axis array's reset contents and leaves none of its writes
// behind, because the array is reset on construction and again on destruction.
// NeverOpenedPortUsesTheLocalArray and RequestsBeyondTheirBuffersAreRefused read values that only
// a fresh reset gives.
class SkyScanAxisData : public test::SkyScanRig {
protected:
    SkyScanAxisData() { resetLocalAxisArray(); }
    ~SkyScanAxisData() override { resetLocalAxisArray(); }

    // Reads one longword straight from the simulated motor's EEPROM inside withSimulator, without
    // going through the link. A write can then be checked apart from readAxisData. The simulator's
    // time argument is ignored.
    std::int32_t simEeprom(int motor, int location) {
        std::int32_t v = 0;
        sim->withSimulator([&](SkyScanSimulator& s, std::int64_t) { v = s.smartMotors()->motor(motor).eeprom[location]; });
        return v;
    }
    // Counts the collected log lines that equal the given line exactly, for messages that must
    // appear a set number of times and not merely once.
    long count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }

    // Records message boxes instead of showing them. A test sees no box when the head answered and
    // one box when the local array stood in.
    RecordingPrompt prompt;
};

// A sealed, valid record. The serial number above INT32_MAX exercises the unsigned-to-signed path
// through the longwords. sealChecksum comes last so that the checksum covers every field set
// before it.
AxisDataRecord sampleRecord() {
    AxisDataRecord r;
    r.setTag();
    r.setVersion(1);
    r.setMotorAddress(2);
    r.setAxis(2);
    r.setModel(2);
    r.setInstallDate(20040315);
    r.setLastModifiedDate(20240601);
    r.setSerialNumber(4000000000U);  // above INT32_MAX: stored as the same 32 bits
    r.setComment("gear zenith, replaced belt");
    r.sealChecksum();
    return r;
}

TEST(SkyScanAxisDataCrc, KnownValues) {
    struct Case {
        const char* text;
        std::uint32_t crc;
    };
    const Case cases[] = {{"123456789", 0x2189}, {"abc", 0x58E9}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AxisDataCrc(reinterpret_cast<const std::uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
}

// The record is 15 longwords. The checksum sits at byte 56, so it is word 14 (56 / 4). Address,
// axis and model are bytes 8 to 10, giving 0x00020202 when each is 2. The serial number is bytes
// 20 to 23, which is word 5.
TEST(SkyScanAxisDataRecord, LayoutAndValidity) {
    const AxisDataRecord r = sampleRecord();
    const auto words = r.longwords();
    EXPECT_EQ(words[0], 0x0057544B);                         // "KTW\0" little-endian
    EXPECT_EQ(words[2], 0x00020202);                         // address, axis, model, spare
    EXPECT_EQ(words[5], static_cast<std::int32_t>(4000000000U));
    EXPECT_EQ(words[14], static_cast<std::int32_t>(AxisDataCrc(r.bytes.data(), 56)));  // high half 0
    EXPECT_TRUE(r.valid());

    // The round trip through longwords must give back every byte, including the serial number
    // whose word is negative as int32.
    const AxisDataRecord back = AxisDataRecord::fromLongwords(words);
    EXPECT_EQ(back.bytes, r.bytes);
    EXPECT_EQ(back.serialNumber(), 4000000000U);
    EXPECT_EQ(back.comment(), "gear zenith, replaced belt");

    // wrongCrc flips one checksum bit without resealing. wrongTag changes tag byte 3 and reseals,
    // so its checksum is right and only the tag can make it invalid. Together they show that
    // valid() checks both.
    AxisDataRecord wrongCrc = r;
    wrongCrc.put32(56, wrongCrc.storedChecksum() ^ 1);
    AxisDataRecord wrongTag = r;
    wrongTag.bytes[3] = 'X';
    wrongTag.sealChecksum();
    EXPECT_FALSE(wrongCrc.valid());
    EXPECT_FALSE(wrongTag.valid());
}

// The comment runs from byte 24 to byte 55, so 32 characters fill it with no room for a
// terminator. comment() must stop before the checksum at byte 56.
TEST(SkyScanAxisDataRecord, CommentOfThirtyTwoHasNoTerminatorAndLongerIsRefused) {
    AxisDataRecord r = sampleRecord();
    const std::string full(32, 'c');
    ASSERT_TRUE(r.setComment(full));
    EXPECT_EQ(r.comment(), full);
    // setComment does not reseal, so the stored checksum stays the sample's.
    EXPECT_EQ(r.storedChecksum(), sampleRecord().storedChecksum());  // checksum bytes untouched
    EXPECT_FALSE(r.setComment(std::string(33, 'd')));
    EXPECT_EQ(r.comment(), full);
    ASSERT_TRUE(r.setComment("x"));
    // A shorter comment zero-fills the rest: 'x' is at byte 24, and bytes 25 to 55 must not keep
    // the earlier 'c's.
    EXPECT_TRUE(std::all_of(r.bytes.begin() + 25, r.bytes.begin() + 56, [](std::uint8_t b) { return b == 0; }));
}

// The simulator seeds motor m with address and axis m, serial number 1000 + m and its own comment.
// Clearing the commands before each motor makes the superset check see only that motor's transfer.
TEST_F(SkyScanAxisData, ReadsEachMotorsRecordFromTheHead) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    for (int m : {1, 2}) {
        forgetCommands();
        AxisDataRecord r;
        ASSERT_EQ(readAxisData(link, prompt, m, r), 0);
        EXPECT_TRUE(r.valid()) << m;
        EXPECT_EQ(r.motorAddress(), m);
        EXPECT_EQ(r.axis(), m);
        EXPECT_EQ(r.installDate(), 20040315);
        EXPECT_EQ(r.serialNumber(), 1000U + m);
        EXPECT_EQ(r.comment(), "skyscan-sim motor " + std::to_string(m));
        const std::string a = std::to_string(m) + ":";
        EXPECT_THAT(commandsReceived(), IsSupersetOf({a + "j=0", a + "j=14", a + "GOSUB10"}));
    }
    EXPECT_TRUE(logged("EEPROM_read: motorAddr=2 loc=0  nLongwords=15"));
    // An open port never falls back to the local array, so no box is shown.
    EXPECT_TRUE(prompt.boxes.empty());
}

// Writes motor 2 with GOSUB11, then reads it back. Reading motor 1 afterwards shows that the write
// reached only address 2.
TEST_F(SkyScanAxisData, WrittenRecordReadsBack) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    const AxisDataRecord written = sampleRecord();
    ASSERT_EQ(writeAxisData(link, prompt, 2, written), 0);
    EXPECT_THAT(commandsReceived(), Contains("2:GOSUB11"));
    EXPECT_EQ(simEeprom(2, 5), static_cast<std::int32_t>(4000000000U));  // negative k sent as such
    EXPECT_TRUE(logged("EEPROM_write: motorAddr=2 loc=0  nLongwords=15"));

    AxisDataRecord r;
    ASSERT_EQ(readAxisData(link, prompt, 2, r), 0);
    EXPECT_EQ(r.bytes, written.bytes);
    AxisDataRecord other;
    ASSERT_EQ(readAxisData(link, prompt, 1, other), 0);
    EXPECT_EQ(other.comment(), "skyscan-sim motor 1");  // motor 1 untouched
}

// With the simulator silent, the read fails with the link's code and leaves r's bytes as they
// were. The write fails with the same code.
TEST_F(SkyScanAxisData, SilentHeadEndsReadWithTheLinkCodeAndKeepsTheRest) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    control("silent on");
    AxisDataRecord r = sampleRecord();
    const int result = readAxisData(link, prompt, 1, r);
    EXPECT_NE(result, 0);
    EXPECT_EQ(r.bytes, sampleRecord().bytes);
    EXPECT_EQ(writeAxisData(link, prompt, 1, r), result);
}

// The link was never opened, so both transfers go through localAxisArray. A read shows one
// Information box and logs the summary line once, plus an "A" line for each location. Row 1 holds
// 0 at location 0 and -14 at location 14, so its record is invalid. Row 2 holds 20 and 34 there.
TEST_F(SkyScanAxisData, NeverOpenedPortUsesTheLocalArray) {
    AxisDataRecord r;
    ASSERT_EQ(readAxisData(link, prompt, 1, r), 0);
    ASSERT_EQ(prompt.boxes.size(), 1U);
    EXPECT_EQ(prompt.boxes[0].text, "Skyscan not available.\n\nUsing local array for testing.");
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Information);
    EXPECT_EQ(count("Skyscan not available. Using local array for testing."), 1);
    EXPECT_TRUE(logged("A   0     0            0"));
    EXPECT_TRUE(logged("A  14    14          -14"));
    EXPECT_EQ(r.get32(0), 0);  // project bytes all 0
    EXPECT_EQ(r.storedChecksum(), -14);
    EXPECT_FALSE(r.valid());

    AxisDataRecord row2;
    ASSERT_EQ(readAxisData(link, prompt, 2, row2), 0);
    EXPECT_EQ(row2.get32(0), 20);
    EXPECT_EQ(row2.storedChecksum(), 34);

    lines.clear();
    prompt.boxes.clear();
    const AxisDataRecord written = sampleRecord();
    // A write shows an Error box and logs the summary line once per longword, 15 times in all.
    ASSERT_EQ(writeAxisData(link, prompt, 1, written), 0);
    ASSERT_EQ(prompt.boxes.size(), 1U);
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Error);
    EXPECT_EQ(count("Skyscan not available. Using local array for testing."), 15);
    EXPECT_EQ(localAxisArray[0][15], -15);  // beyond the record: untouched

    AxisDataRecord back;
    ASSERT_EQ(readAxisData(link, prompt, 1, back), 0);
    EXPECT_EQ(back.bytes, written.bytes);
    EXPECT_TRUE(back.valid());
}

// The port is never opened here. Each case asks for n longwords at location 0 into a span of the
// given size, and both directions must refuse it before touching the local array or prompting. Had
// a refused write gone through, location 0 of row 1 would hold 7.
TEST_F(SkyScanAxisData, RequestsBeyondTheirBuffersAreRefused) {
    std::array<std::int32_t, 21> values{};
    values.fill(7);
    struct Case {
        int m, n;
        std::size_t size;
    };
    const Case cases[] = {
        {1, 16, 15},  // more longwords than the caller's buffer
        {1, 21, 21},  // beyond the local array's row
        {3, 1, 1},    // no local row for this address
        {1, -1, 1},
    };
    for (const Case& c : cases) {
        const std::span<std::int32_t> out(values.data(), c.size);
        EXPECT_EQ(EEPROM_read(link, prompt, c.m, 0, c.n, out), kAxisDataBadRequest) << c.m << " " << c.n;
        EXPECT_EQ(EEPROM_write(link, prompt, c.m, 0, c.n, out), kAxisDataBadRequest) << c.m << " " << c.n;
    }
    EXPECT_EQ(localAxisArray[0][0], 0);  // nothing half-written
    EXPECT_EQ(localAxisArray[0][19], -19);
    EXPECT_TRUE(prompt.boxes.empty());
}

}  // namespace
}  // namespace talvane
