// The message record's wire image, the number spaces' display names and the build stamp.

#include "messaging/message.h"
#include "messaging/message_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "support/environment.h"

namespace talvane {
namespace {

// Reads four bytes as little-endian; the top byte is widened to 32 bits before its shift so a
// value of 0x80 or more does not shift into an int's sign bit.
std::uint32_t wordAt(const CMessage& m, std::size_t at) {
    const auto& b = m.image();
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(MessageNames, ProcessNames) {
    // Numbers 0 to 6 have names; any other gets its number spelled out in full, down to INT32_MIN.
    const std::pair<int, const char*> cases[] = {
        {0, "Dirvo"}, {1, "Imvex"}, {2, "Talvane"}, {3, "Parlo"}, {4, "Sifra"}, {5, "All"}, {6, "None"},
        {7, "Unknown process 7"}, {-1, "Unknown process -1"}, {INT32_MIN, "Unknown process -2147483648"}};
    for (const auto& [number, name] : cases) EXPECT_EQ(ProcessName(number), name) << number;
}

TEST(MessageNames, OpNamesRepeatAcrossRangesAndAreSafeOutsideThem) {
    // The same name comes back for several numbers, and numbers outside every range, negative or
    // huge, give "?" rather than reading out of a table.
    const std::pair<int, const char*> cases[] = {
        {0, "NoOp"},      {1, "Position"},  {2, "NoOp"},         {3, "Identify"},   {30, "Log close"},
        {33, "Log directory change"},       {34, "NoOp"},        {35, "Identify"},  {46, "SetupFPI"},
        {56, "Log close"}, {57, "Log open"}, {58, "Log directory change"},         {59, "NoOp"},
        {63, "Sifra"},    {66, "LogDirChg"}, {67, "NoOp"},       {78, "LogClose"},  {80, "Email_SetServer"},
        {81, "Email_Send"}, {82, "?"},      {-1, "?"},           {INT32_MAX, "?"}};
    for (const auto& [number, name] : cases) EXPECT_STREQ(OpName(number), name) << number;
}

TEST(MessageRecord, NewRecordDefaults) {
    const CMessage m;
    // A new record has op 2 and everything else zero; the whole record is 200 bytes.
    EXPECT_EQ(m.op(), 2);
    EXPECT_EQ(m.flag1(), 0);
    EXPECT_EQ(m.flag2(), 0);
    EXPECT_EQ(m.error(), 0);
    EXPECT_EQ(m.extra(), 0);
    EXPECT_EQ(m.paramCount(), 0);
    for (std::size_t i = 0; i < CMessage::kParamsSize; ++i) ASSERT_EQ(m.params()[i], 0) << "P+" << i;
    EXPECT_EQ(CMessage::Size(), 200u);
}

// Each field lands at its wire offset, little-endian, whatever the host does.
TEST(MessageRecord, FieldsSitAtTheirWireOffsets) {
    struct Case {
        const char* field;
        std::function<void(CMessage&)> set;
        std::size_t offset;
        std::uint32_t word;
    };
    // The parameter area starts at 40, so P+156 ends at 200; 1.0f is 0x3F800000, and the high word
    // of the double 1.0 at P+8 sits at 40 + 8 + 4 = 52.
    const Case cases[] = {
        {"to", [](CMessage& m) { m.setTo(0x01020304); }, 8, 0x01020304},
        {"from", [](CMessage& m) { m.setFrom(ProcessId::Sifra); }, 12, 4},
        {"serial", [](CMessage& m) { m.setSerial(-2); }, 16, 0xFFFFFFFE},
        {"op", [](CMessage& m) { m.setOp(MessageOp::LogDirectoryChange); }, 20, 58},
        {"flags", [](CMessage& m) { m.setFlag1(0x11); m.setFlag2(0x22); }, 24, 0x2211},
        {"error", [](CMessage& m) { m.setError(7); }, 28, 7},
        {"extra", [](CMessage& m) { m.setExtra(0x0A0B0C0D); }, 32, 0x0A0B0C0D},
        {"paramCount", [](CMessage& m) { m.setParamCount(9); }, 36, 9},
        {"P+0 int32", [](CMessage& m) { m.setInt32At(0, -1); }, 40, 0xFFFFFFFF},
        {"P+156 int32", [](CMessage& m) { m.setInt32At(156, 0x55667788); }, 196, 0x55667788},
        {"P+4 float", [](CMessage& m) { m.setFloatAt(4, 1.0f); }, 44, 0x3F800000},
        {"P+8 double (high word)", [](CMessage& m) { m.setDoubleAt(8, 1.0); }, 52, 0x3FF00000},
    };
    for (const Case& c : cases) {
        CMessage m;
        m.setOp(0);  // so that the op word does not stand in the way
        c.set(m);
        EXPECT_EQ(wordAt(m, c.offset), c.word) << c.field;
    }
}

TEST(MessageRecord, ParametersRoundTripAndStayInsideTheArea) {
    CMessage m;
    // A double at 152 ends exactly at 160, the end of the parameter area.
    EXPECT_TRUE(m.setDoubleAt(152, -12.5));
    EXPECT_DOUBLE_EQ(m.doubleAt(152), -12.5);
    EXPECT_TRUE(m.setFloatAt(24, 3.25f));
    EXPECT_FLOAT_EQ(m.floatAt(24), 3.25f);

    const CMessage before = m;
    // 153 + 8 = 161 and 157 + 4 = 161 go one byte past the end; SIZE_MAX - 1 checks that the
    // offset plus the size cannot wrap around.
    EXPECT_FALSE(m.setDoubleAt(153, 1.0));
    EXPECT_FALSE(m.setInt32At(157, 1));
    EXPECT_FALSE(m.setInt32At(SIZE_MAX - 1, 1));
    // 150 + 11 = 161: a text field is checked at its full width, not at the length of the text.
    EXPECT_FALSE(m.setTextAt(150, "x", 11));
    EXPECT_FALSE(m.setBytesAt(159, "ab", 2));
    EXPECT_EQ(m.image(), before.image()) << "refused writes change nothing";
    // Reads out of range give zero or an empty string rather than failing.
    EXPECT_EQ(m.int32At(157), 0);
    EXPECT_EQ(m.doubleAt(SIZE_MAX), 0.0);
    EXPECT_EQ(m.textAt(160), "");
}

TEST(MessageRecord, TextIsCutToItsFieldAndNeverReadPastTheArea) {
    CMessage m;
    // A field of 8 keeps 7 characters and a terminator at P+71.
    ASSERT_TRUE(m.setTextAt(64, "Interferometer", 8));
    EXPECT_EQ(m.textAt(64, 8), "Interfe");
    EXPECT_EQ(m.params()[71], 0);

    // No terminator up to the end of the area: the text stops at P+159.
    for (std::size_t i = 150; i < 160; ++i) m.setBytesAt(i, "z", 1);
    EXPECT_EQ(m.textAt(150), std::string(10, 'z'));
}

TEST(MessageRecord, CopyingKeepsTheTargetsLocalTagAndUnusedWord) {
    CMessage source;
    std::uint8_t image[200];
    source.storeImage(image);
    // The first eight bytes of the image, the tag and the unused word, are spoiled as a peer's
    // image might have them.
    std::memset(image, 0xAB, 8);  // a peer's tag and unused word
    source.loadImage(image);
    source.setTo(ProcessId::Talvane);
    source.setSerial(4711);
    source.setDoubleAt(152, 2.5);

    CMessage target;
    const std::uint32_t tag = target.localTag();
    // Assignment keeps the target's tag, zeroes the unused word at 4 and copies bytes 8 to 199.
    target = source;
    EXPECT_EQ(target.localTag(), tag);
    EXPECT_EQ(wordAt(target, 4), 0u);
    EXPECT_EQ(target.serial(), 4711);
    EXPECT_DOUBLE_EQ(target.doubleAt(152), 2.5);
    EXPECT_TRUE(std::equal(target.image().begin() + 8, target.image().end(), source.image().begin() + 8));

    // Copy construction gives the new record the constant tag rather than the source's spoiled
    // one.
    const CMessage copy(source);
    EXPECT_EQ(copy.localTag(), CMessage::kLocalTag);
    EXPECT_EQ(copy.serial(), 4711);
}

TEST(MessageText, NamesBackToNumbers) {
    // Names match with any case and surrounding blanks; numbers from 0 to 6 are taken, but 7 and a
    // cut name are not.
    EXPECT_EQ(ProcessFromText("talvane"), 2);
    EXPECT_EQ(ProcessFromText(" SIFRA "), 4);
    EXPECT_EQ(ProcessFromText("6"), 6);
    EXPECT_EQ(ProcessFromText("7"), std::nullopt);
    EXPECT_EQ(ProcessFromText("Dirv"), std::nullopt);

    const std::int32_t talvane[] = {2};
    const std::int32_t sifra[] = {4};
    const struct {
        const char* text;
        std::span<const std::int32_t> preferred;
        std::optional<std::int32_t> op;
    } cases[] = {
        {"Identify", talvane, 35},   {"Identify", sifra, 60},         {"Identify", {}, 3},
        {"logclose", talvane, 56},   {"Log close", sifra, 64},        {"parlo.LogClose", talvane, 78},
        {"talvane.NoOp", sifra, 34}, {"Email_Send", talvane, 81},     {"57", sifra, 57},
        {"0x3a", {}, 58},            {"talvane.Email_Send", {}, std::nullopt}, {"Launch", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OpFromText(c.text, c.preferred), c.op) << c.text;
}

TEST(MessageText, DescribesAnIdentifyReply) {
    CMessage m;
    m.setFrom(ProcessId::Talvane);
    m.setTo(ProcessId::Imvex);
    m.setOp(MessageOp::Identify);
    m.setSerial(111);
    m.setParamCount(10);
    m.setInt32At(0, 163);
    m.setDoubleAt(24, 69.5);
    m.setInt32At(60, 1);
    m.setTextAt(64, "Dome", 8);
    const std::string text = DescribeMessage(m);
    // The first line gives both numbers and names for the processes and the op.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "from=Talvane(2) to=Imvex(1) op=35 (Identify) serial=111 error=0 extra=0 flags=0,0 paramCount=10");
    // The parameters are named by their offsets in an Identify reply: the int at 0, the double at
    // 24, and the int at 60 with the text at 64.
    EXPECT_NE(text.find("version=163"), std::string::npos) << text;
    EXPECT_NE(text.find("latitude=69.5"), std::string::npos) << text;
    EXPECT_NE(text.find("shutters=1 \"Dome\""), std::string::npos) << text;
}

// ---- build stamp ---------------------------------------------------------------------------

class MessageBuildStampTest : public ::testing::Test {
protected:
    // The daylight-saving rule is evaluated in local time; pin a zone that has it.
    void SetUp() override {
        // Skips when the zone cannot be set, since the summer cases would fail in a zone without
        // daylight saving.
        if (!zone_.inForce()) GTEST_SKIP() << zone_.skipReason();
    }
    // Step 4 of the stamp alone.
    static std::int32_t formula(int year, int month0, int day, int h, int m, int s) {
        // Counts every month as 31 days from 2000; for 00:00:01 on 1 January 2000 each product is
        // 0 and the result is 1.
        return ((((((year - 2000) * 12 + month0) * 31 + day - 1) * 24 + h) * 60 + m) * 60) + s;
    }

private:
    test::ScopedTimeZone zone_{"America/Denver"};
};

TEST_F(MessageBuildStampTest, CountsSecondsOnTwelve31DayMonthsLessAnHourInSummer) {
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"Sat Jan 1 00:00:00 2000", 0},
        {"Sat Jan 1 00:00:01 2000", 1},
        {"Mon Dec 16 12:31:43 2013", formula(2013, 11, 16, 12, 31, 43)},
        {"Wed Jan 15 08:00:00 2014", formula(2014, 0, 15, 8, 0, 0)},
        {"Tue Jul 15 08:00:00 2014", formula(2014, 6, 15, 8, 0, 0) - 3600},
        // 2014: daylight saving from Sunday 9 March to Sunday 2 November, 02:00.
        {"Sat Mar 8 12:00:00 2014", formula(2014, 2, 8, 12, 0, 0)},
        {"Sun Mar 9 03:00:00 2014", formula(2014, 2, 9, 3, 0, 0) - 3600},
        {"Sat Nov 1 12:00:00 2014", formula(2014, 10, 1, 12, 0, 0) - 3600},
        {"Sun Nov 2 03:00:00 2014", formula(2014, 10, 2, 3, 0, 0)},
    };
    // Noon on 8 March and 3:00 on 2 November are outside daylight saving; 3:00 on 9 March and noon
    // on 1 November are inside it and lose 3600 seconds.
    for (const auto& c : cases) EXPECT_EQ(BuildStampFrom(c.text), c.expected) << c.text;
}

TEST_F(MessageBuildStampTest, ComesFromTheModulesBuildTime) {
    const std::string text = BuildTimeText();
    char weekday[4] = {}, month[4] = {};
    int day = 0, h = 0, m = 0, s = 0, year = 0;
    // The build time text has the form "Mon Dec 16 12:31:43 2013": weekday, month, day, time and
    // year.
    ASSERT_EQ(std::sscanf(text.c_str(), "%3s %3s %d %d:%d:%d %d", weekday, month, &day, &h, &m, &s, &year), 7)
        << text;
    EXPECT_GE(year, 2024);
    EXPECT_EQ(BuildStamp(), BuildStampFrom(text.c_str()));
    // Any stamp taken from this build's time must come after the start of 2024.
    EXPECT_GT(BuildStamp(), BuildStampFrom("Mon Jan 1 00:00:00 2024"));
}

}  // namespace
}  // namespace talvane
