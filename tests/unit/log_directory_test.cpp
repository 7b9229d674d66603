// Log close, open and directory change over the station log, including directory changes
// that arrive in several messages and parts that would overflow the assembly buffer.

#include "messaging/log_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "log/station_log.h"
#include "messaging/message.h"
#include "platform/paths.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// One part of a directory change: header word, then its data bytes.
CMessage part(int number, bool last, int selector, const std::string& data, std::size_t claimed = SIZE_MAX) {
    // By default the header claims the data's own length; claimed lets a test send a header whose
    // count differs from the bytes actually carried.
    const std::size_t count = claimed == SIZE_MAX ? data.size() : claimed;
    CMessage m;
    m.setOp(MessageOp::LogDirectoryChange);
    // Worked header: part(1, false, 23, ten bytes) gives 1 | 23<<8 | 10<<16 = 0x000A1701, with
    // part number in the low byte, 0x80 as the last-part flag, selector in the next byte and the
    // byte count in the top 16 bits.
    m.setInt32At(0, static_cast<std::int32_t>(static_cast<std::uint32_t>(number) | (last ? 0x80u : 0u) |
                                              static_cast<std::uint32_t>(selector) << 8 |
                                              static_cast<std::uint32_t>(count) << 16));
    // At most 156 data bytes go after the 4-byte header word, even when claimed is larger.
    m.setBytesAt(4, data.data(), std::min<std::size_t>(data.size(), 156));
    return m;
}

// Name text and directory, each ended by a NUL; "night" and a 19-character directory make 6 + 19 =
// 25 bytes.
std::string payload(const std::string& nameText, const std::string& directory) {
    return nameText + '\0' + directory + '\0';
}

class LogDirectoryTest : public ::testing::Test {
protected:
    // The log files start as first.txt in the temporary directory, so each test can tell the old
    // place from the new one.
    LogDirectoryTest() : clock(system_clock::time_point{seconds{1418031005}}), log(clock) {
        log.attachList();
        log.editFiles([&](LogFiles& f) {
            f.directory = dir.path();
            f.fileName = "first.txt";
        });
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const LogItem& item : log.items()) texts.push_back(item.text);
        return texts;
    }

    // Local time is UTC here, so that 2014-12-08 09:30:05 UTC names Talvane_20141208093005.
    void SetUp() override {
        // Expected file names depend on local time, so the test is skipped when the time zone
        // cannot be set.
        if (!zone.inForce()) GTEST_SKIP() << zone.skipReason();
    }

    test::ScopedTimeZone zone{"UTC"};
    test::TempDir dir;
    ManualClock clock;
    StationLog log;
};

TEST(LogDirectory, NamingCodeFromSelector) {
    // The table pins the mapping pair by pair, including the ends 0 and 255; no rule beyond these
    // pairs is checked.
    const std::pair<int, int> cases[] = {{23, 123}, {0, 1}, {2, 102}, {32, 132}, {10, 11},
                                         {200, 3},  {221, 321}, {255, 355}, {90, 19}};
    for (const auto& [selector, code] : cases) EXPECT_EQ(NamingCodeFromSelector(selector), code) << selector;
}

TEST(LogDirectory, PartHeaderFields) {
    // Low byte 0x82 is part 2 with the last flag 0x80, the next byte is selector 0x83, and the top
    // half 0x0019 is 25 data bytes.
    const LogDirectoryPart p = SplitLogPartHeader(0x00198382u);
    EXPECT_EQ(p.number, 2);
    EXPECT_TRUE(p.last);
    EXPECT_EQ(p.selector, 0x83);
    EXPECT_EQ(p.dataBytes, 0x19u);
    // The top half all set is the largest count a header can claim.
    EXPECT_EQ(SplitLogPartHeader(0xFFFF0000u).dataBytes, 65535u);
}

TEST_F(LogDirectoryTest, TwoPartsAreJoinedAndAppliedOnTheSecond) {
    const std::string data = payload("night", "D:\\logs\\2014\\dec\\x");  // 6 + 19 bytes
    ASSERT_EQ(data.size(), 25u);
    // A part that is not the last returns false and only keeps its 10 bytes in the assembly.
    EXPECT_FALSE(ReceiveLogDirectoryPart(log, clock, part(1, false, 23, data.substr(0, 10))));
    EXPECT_EQ(log.files().assembledCount, 10u);
    EXPECT_EQ(log.files().directory, dir.path()) << "nothing applied before the last part";

    // The second part brings the total to 25 bytes and applies the change; selector 23 gives
    // naming code 123, which names the file from the clock's time plus the name text.
    EXPECT_TRUE(ReceiveLogDirectoryPart(log, clock, part(2, true, 23, data.substr(10))));
    const LogFiles f = log.files();
    EXPECT_EQ(f.directory, "D:\\logs\\2014\\dec\\x");
    EXPECT_EQ(f.fileName, "Talvane_20141208093005night.txt");
    EXPECT_EQ(f.nameText, "night");
    EXPECT_EQ(f.namingCode, 123);
    EXPECT_EQ(f.previousDirectory, dir.path());
    EXPECT_EQ(f.previousFileName, "first.txt");
    EXPECT_TRUE(f.assembly.empty());
    EXPECT_EQ(f.assembledCount, 0u);
}

TEST_F(LogDirectoryTest, SelectorZeroNamesTheFileAfterTheProgramAlone) {
    // Selector 0 maps to code 1, whose file name has neither the time nor the name text.
    EXPECT_TRUE(ReceiveLogDirectoryPart(log, clock, part(1, true, 0, payload("night", "D:\\logs"))));
    EXPECT_EQ(log.files().fileName, "Talvane.txt");
    EXPECT_EQ(LogDisplayPath(log), "D:\\logs \\ Talvane.txt");
}

TEST_F(LogDirectoryTest, TheNewDirectoryReceivesTheNextFlush) {
    std::filesystem::create_directory(dir.file("moved"));
    log.AppendLogLine("before the move");
    const std::string data = payload("", dir.file("moved"));
    // Applies a whole payload directly with code 2, with no part assembly; the empty name text
    // leaves Talvane_ plus the time.
    ChangeLogDirectory(log, clock, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, 2);
    // The line appended before the change is first written by this flush and goes into the new
    // directory; first.txt is never created.
    log.WriteLog("", true);
    const auto lines = test::readLines(dir.file("moved/Talvane_20141208093005.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "09:30:05 before the move");
    EXPECT_FALSE(std::filesystem::exists(dir.file("first.txt")));
}

TEST_F(LogDirectoryTest, ANameTextCannotPlaceTheLogFileOutsideTheDirectory) {
    std::filesystem::create_directory(dir.file("logs"));
    log.AppendLogLine("kept in the directory");
    const std::string data = payload("../../escaped/x", dir.file("logs"));
    ChangeLogDirectory(log, clock, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, 200);
    // Each slash becomes '_', so the name stays one file inside the directory; the line that
    // reports it is flushed into the new file.
    EXPECT_EQ(log.files().fileName, ".._.._escaped_x.txt");
    log.WriteLog("", true);
    EXPECT_EQ(std::filesystem::path(log.files().fileName).filename(), log.files().fileName);
    const auto lines = test::readLines(dir.file("logs/.._.._escaped_x.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("holds a path separator; using \".._.._escaped_x\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("escaped")));
}

// Linux has one separator: a backslash or a colon is an ordinary character of a file name.
TEST_F(LogDirectoryTest, OnLinuxOnlyTheSlashIsReplacedInANameText) {
    if (pathSeparator() != '/') GTEST_SKIP() << "the Linux form; the Windows one is a Windows test";
    std::filesystem::create_directory(dir.file("logs"));
    log.AppendLogLine("kept as named");
    const std::string data = payload("a\\b:c", dir.file("logs"));
    ChangeLogDirectory(log, clock, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, 200);
    EXPECT_EQ(log.files().fileName, "a\\b:c.txt");
    // The backslash and the colon stay in the name as given, and filePath joins it straight onto
    // the directory.
    EXPECT_EQ(log.files().filePath(), dir.file("logs/a\\b:c.txt"));
    log.WriteLog("", true);
    const auto lines = test::readLines(dir.file("logs/a\\b:c.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "09:30:05 kept as named");
}

// A control character in a name text would put a line of the sender's into the log (through the
// file name in the lines that report the change): it becomes '_', as a separator does, and
// the line that says so shows the text with escapes, on one line.
TEST_F(LogDirectoryTest, ControlCharactersInANameTextBecomeUnderscores) {
    const struct {
        std::string nameText;
        std::string fileName;
        std::string told;  // empty: the name text is used as given, without a line
    } cases[] = {
        {"night", "night.txt", ""},
        {"night\n09.30.05 forged", "night_09.30.05 forged.txt",
         "Log name text \"night\\n09.30.05 forged\" holds a control character; using \"night_09.30.05 forged\""},
        {"a\rb\tc", "a_b_c.txt", "Log name text \"a\\rb\\tc\" holds a control character; using \"a_b_c\""},
        {"a\x01x\x1f\x7fz", "a_x__z.txt",
         "Log name text \"a\\x01x\\x1F\\x7Fz\" holds a control character; using \"a_x__z\""},
        {"../a\nb", ".._a_b.txt",
         "Log name text \"../a\\nb\" holds a path separator and a control character; using \".._a_b\""},
        {"\xB9 night \xFF~ ", "\xB9 night \xFF~ .txt", ""},  // not control characters
    };
    std::filesystem::create_directory(dir.file("logs"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Line count before the change, to see whether exactly one report line is added.
        const std::size_t before = log.size();
        const std::string data = payload(c.nameText, dir.file("logs"));
        EXPECT_TRUE(
            ChangeLogDirectory(log, clock, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, 200));
        EXPECT_EQ(log.files().fileName, c.fileName);
        const auto all = lines();
        if (c.told.empty()) {
            EXPECT_EQ(all.size(), before);
        } else {
            ASSERT_EQ(all.size(), before + 1);
            EXPECT_EQ(all.back(), c.told);
        }
        // Flushing one line into the new name shows that the file can be written under logs with
        // the name as reported.
        log.AppendLogLine("a line for " + c.fileName);
        log.WriteLog("", true);
        const auto written = test::readLines(dir.file("logs/" + c.fileName));
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), "09:30:05 a line for " + c.fileName);
    }
}

// An empty directory would put the file at the root ("/NAME.txt"); a control character in one
// would forge a line through the directory lines. Either is refused with a line, and the log
// goes on in its file.
TEST_F(LogDirectoryTest, AnEmptyOrControlledDirectoryIsRefusedAndTheLogStays) {
    const struct {
        std::string directory;
        std::string told;
    } cases[] = {
        {"", "the directory \"\" is empty"},
        {"/tmp\n09:30:05 forged", "the directory \"/tmp\\n09:30:05 forged\" holds a control character"},
        {std::string("\x7F", 1), "the directory \"\\x7F\" holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        const LogFiles before = log.files();
        // A single last part with selector 200 is applied at once; the bad directory makes it
        // return false and leaves every field as it was.
        EXPECT_FALSE(ReceiveLogDirectoryPart(log, clock, part(1, true, 200, payload("night", c.directory))));
        const LogFiles after = log.files();
        EXPECT_EQ(after.directory, before.directory);
        EXPECT_EQ(after.fileName, "first.txt");
        EXPECT_EQ(after.previousDirectory, before.previousDirectory);
        EXPECT_EQ(after.nameText, before.nameText);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().back(),
                  "Log directory change refused: " + c.told + "; the log stays at " + dir.path() + " \\ first.txt");
    }
    // The three refusal lines are flushed to first.txt, which shows the log stayed there; the
    // first line is the empty-directory refusal.
    log.WriteLog("", true);
    const auto written = test::readLines(dir.file("first.txt"));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].rfind("09:30:05 Log directory change refused: the directory \"\" is empty", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists("/night.txt"));
}

TEST_F(LogDirectoryTest, PartsThatDoNotFitAreRefusedAndTheChangeDropped) {
    // 156 bytes plus payload(40 'b', "/d/x") = 41 + 5 = 46 is 202 and fits; 156 + 47 = 203 is
    // refused. A claim of 157 bytes is more than one message carries, and a claim of 65535 is
    // refused on the first part, so the second part is then ignored.
    const struct {
        const char* what;
        std::vector<CMessage> parts;
        bool applied;
    } cases[] = {
        {"exactly 202 bytes",
         {part(1, false, 2, std::string(156, 'a')), part(2, true, 2, payload(std::string(40, 'b'), "/d/x"))},
         true},
        {"203 bytes", {part(1, false, 2, std::string(156, 'a')), part(2, true, 2, std::string(47, 'b'))}, false},
        {"more than a message carries", {part(1, true, 2, "x", 157)}, false},
        {"a header claiming 65535 bytes", {part(1, false, 2, "x", 65535), part(2, true, 2, "y")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = log.size();
        bool applied = false;
        // applied keeps only the result of the last part given.
        for (const CMessage& m : c.parts) applied = ReceiveLogDirectoryPart(log, clock, m);
        EXPECT_EQ(applied, c.applied);
        // The assembly is empty in every case, whether the change was applied or refused.
        EXPECT_TRUE(log.files().assembly.empty());
        const auto all = lines();
        const bool refusedLine = log.size() > before && all.back().rfind("Log directory change part ", 0) == 0;
        EXPECT_EQ(refusedLine, !c.applied);
        if (c.applied) {
            // The name text is the first part's 156 'a' joined to the 40 'b' that open the second
            // part.
            EXPECT_EQ(log.files().nameText, std::string(156, 'a') + std::string(40, 'b'));
            EXPECT_EQ(log.files().directory, "/d/x");
        }
    }
}

TEST_F(LogDirectoryTest, ALaterPartWithoutAFirstIsIgnored) {
    // A later part with no first part before it changes nothing and writes no line.
    EXPECT_FALSE(ReceiveLogDirectoryPart(log, clock, part(2, true, 23, payload("x", "/elsewhere"))));
    EXPECT_EQ(log.files().directory, dir.path());
    EXPECT_TRUE(lines().empty());

    // A new first part drops the unfinished assembly.
    EXPECT_FALSE(ReceiveLogDirectoryPart(log, clock, part(1, false, 23, "garbage")));
    // A new first part drops the unfinished "garbage" assembly; being also the last, it applies at
    // once.
    EXPECT_TRUE(ReceiveLogDirectoryPart(log, clock, part(1, true, 23, payload("n", "/d"))));
    EXPECT_EQ(log.files().directory, "/d");
    EXPECT_EQ(log.files().nameText, "n");
}

TEST_F(LogDirectoryTest, OpenRightAfterCloseLeavesAnEmptyPreviousFileName) {
    log.AppendLogLine("a line");
    // Closing writes the END OF LOG line to first.txt and empties the file name, keeping first.txt
    // as the previous one.
    CloseLog(log);
    LogFiles f = log.files();
    EXPECT_EQ(f.fileName, "");
    EXPECT_EQ(f.previousFileName, "first.txt");
    const auto closed = test::readLines(dir.file("first.txt"));
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(closed.back(), "09:30:05 * END OF LOG *");

    OpenNewLogFile(log, clock);
    f = log.files();
    EXPECT_EQ(f.fileName, "Talvane_20141208093005.txt");
    // Opening takes the current name, empty after the close, as the previous one, so
    // previousFileName is empty.
    EXPECT_EQ(f.previousFileName, "");
    EXPECT_EQ(f.directory, dir.path());
    EXPECT_EQ(LogDisplayPath(f), dir.path() + " \\ Talvane_20141208093005.txt");
}

}  // namespace
}  // namespace talvane
