// The log file when the disk lets it down: its directory removed while Talvane runs, a file
// size limit reached (a full disk as the program sees it). Talvane runs on, says so once in
// the log, and the lines of the outage reach the file once it can be written again, within a
// bound on what is kept meanwhile.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "log/station_log.h"
#include "station_rig.h"
#include "support/log_assertions.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

// File lines without their "hh:mm:ss " stamp; stamp lines of the markers are left out.
std::vector<std::string> unstamped(const std::vector<std::string>& fileLines) {
    std::vector<std::string> out;
    for (const std::string& l : fileLines)
        if (l.size() > 9 && l[2] == ':' && l[5] == ':' && l[8] == ' ') out.push_back(l.substr(9));
    return out;
}

std::size_t countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(FaultLog, LinesOfAnOutageOfTheLogDirectoryReachTheFileOnceItIsBack) {
    test::StationRig rig(test::kPlainStation, "LogWriteFreq 60000");
    std::vector<std::string> appended;
    rig.log.setLineSink([&](const LogItem& item) { appended.push_back(item.text); });
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    const std::string file = rig.logFile();
    rig.window.advance(1min);
    ASSERT_TRUE(std::filesystem::exists(file));

    std::filesystem::remove_all(rig.logDirectory());
    std::vector<std::string> received;
    for (int minute = 0; minute < 3; ++minute) {
        ASSERT_TRUE(rig.send(MessageOp::Identify));
        ASSERT_TRUE(rig.reply()) << "Talvane answers on without its log directory";
        received.push_back("Received message from Dirvo: op=Identify serial=" + std::to_string(rig.lastSerial));
        rig.window.advance(1min);
    }
    const std::string failure = "Unable to open log file " + file + "; error 2 (No such file or directory)";
    EXPECT_EQ(std::count(appended.begin(), appended.end(), failure), 1) << "said once, not at every write";

    std::filesystem::create_directory(rig.logDirectory());
    rig.window.advance(1min);
    const std::vector<std::string> lines = unstamped(test::readLines(file));
    EXPECT_TRUE(test::ContainsInOrder(lines, {received[0], failure, received[1], received[2]}));
    for (const std::string& r : received) EXPECT_EQ(std::count(lines.begin(), lines.end(), r), 1) << r;
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

// Points the log at `directory` with selector 0, so that the file is Talvane.txt there; with
// selector 200 the name text alone names the file.
bool changeLogDirectory(test::StationRig& rig, const std::string& directory, const std::string& nameText = "",
                        std::uint32_t selector = 0) {
    const std::string payload = nameText + '\0' + directory + '\0';
    return rig.send(MessageOp::LogDirectoryChange, [&](CMessage& m) {
        m.setInt32At(0, static_cast<std::int32_t>(1u | 0x80u | selector << 8 |
                                                  static_cast<std::uint32_t>(payload.size()) << 16));
        m.setBytesAt(4, payload.data(), payload.size());
    });
}

// A peer's Log directory change can neither write a line of its own into the log file (a line
// break in the name text, which the lines reporting the change show) nor point the log at the
// root (an empty directory): every line of the files is one line that Talvane logged.
TEST(FaultLog, APeerCanNeitherForgeLogLinesNorPutTheLogAtTheRoot) {
    test::StationRig rig(test::kPlainStation, "LogWriteFreq 60000");
    std::vector<std::string> appended;
    rig.log.setLineSink([&](const LogItem& item) { appended.push_back(item.text); });
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    const std::string forged = "Received message from Dirvo: op=Shutdown serial=1";
    ASSERT_TRUE(changeLogDirectory(rig, rig.logDirectory(), "night\n09:30:05 " + forged, 200));
    const std::string file = rig.logFile();
    EXPECT_EQ(std::filesystem::path(file).parent_path(), rig.logDirectory());

    ASSERT_TRUE(changeLogDirectory(rig, "", "root", 200));
    EXPECT_EQ(rig.logFile(), file) << "the log stays where it was";
    EXPECT_EQ(rig.log.files().directory, rig.logDirectory());
    rig.window.advance(1min);

    std::size_t fileLines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(rig.logDirectory())) {
        for (const std::string& line : test::readLines(entry.path().string())) {
            if (line.rfind("[UTC ", 0) == 0) continue;
            ++fileLines;
            ASSERT_GT(line.size(), 9u);
            EXPECT_NE(std::find(appended.begin(), appended.end(), line.substr(9)), appended.end())
                << "a line that was never logged: " << line;
        }
    }
    EXPECT_EQ(fileLines, appended.size());
    EXPECT_EQ(std::count(appended.begin(), appended.end(), forged), 0);
    EXPECT_EQ(countStartingWith(appended, "Log directory change refused: the directory \"\" is empty"), 1u);
    EXPECT_EQ(countStartingWith(appended, "Log file directory "), 1u) << "only the change that was made is told";
}

// A peer's directory change can point the log at a FIFO that nobody reads. The periodic write
// on the window thread must not wait for a reader: it fails as an open does, says so once,
// and keeps the lines for the file the log is pointed at next.
TEST(FaultLog, AFifoAsTheLogFileNeverHoldsTheWindowThread) {
    test::StationRig rig(test::kPlainStation, "LogWriteFreq 60000");
    std::vector<std::string> appended;
    rig.log.setLineSink([&](const LogItem& item) { appended.push_back(item.text); });
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    const std::string pipes = rig.station.file("pipes");
    std::filesystem::create_directory(pipes);
    const std::string fifo = pipes + "/Talvane.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    std::vector<std::string> received;
    {
        test::Watchdog watchdog("the window thread with a FIFO as its log file");
        ASSERT_TRUE(changeLogDirectory(rig, pipes));
        ASSERT_EQ(rig.log.files().filePath(), fifo);
        for (int minute = 0; minute < 3; ++minute) {
            ASSERT_TRUE(rig.send(MessageOp::Identify));
            ASSERT_TRUE(rig.reply());
            received.push_back("Received message from Dirvo: op=Identify serial=" + std::to_string(rig.lastSerial));
            rig.window.advance(1min);
        }
    }
    const std::string failure = "Unable to open log file " + fifo + "; not a regular file";
    EXPECT_EQ(std::count(appended.begin(), appended.end(), failure), 1) << "said once, not at every write";

    ASSERT_TRUE(changeLogDirectory(rig, rig.logDirectory()));
    rig.window.advance(1min);
    const std::vector<std::string> lines = unstamped(test::readLines(rig.logDirectory() + "/Talvane.txt"));
    EXPECT_TRUE(test::ContainsInOrder(lines, {received[0], failure, received[1], received[2]}));
    for (const std::string& r : received) EXPECT_EQ(std::count(lines.begin(), lines.end(), r), 1) << r;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "the FIFO is left as it was";
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

class FaultLogFile : public ::testing::Test {
protected:
    FaultLogFile() : clock(std::chrono::system_clock::time_point{std::chrono::seconds{test::StationRig::kStart}}) {
        log.attachList();
        log.editFiles([&](LogFiles& f) {
            f.directory = dir.file("logs");
            f.fileName = "station.txt";
        });
    }
    std::string path() const { return dir.file("logs/station.txt"); }

    test::TempDir dir;
    ManualClock clock;
    StationLog log{clock};
};

// A full disk, as a file size limit: write() stops short and then fails with EFBIG. Run in a
// child process, where the limit and the ignored SIGXFSZ stay; the file tells the parent
// what the child's log did.
TEST_F(FaultLogFile, LinesWrittenWhileTheDiskIsFullAreKeptUntilItHasRoom) {
    constexpr int kLines = 120;
    constexpr rlim_t kFullAt = 3000;  // bytes: reached within the first few flushes
    std::filesystem::create_directory(dir.file("logs"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_max;
        limit.rlim_cur = kFullAt;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        for (int i = 0; i < kLines; ++i) {
            log.LogLine("line %03d of the night's work, long enough to fill a small disk soon", i);
            if (i % 10 == 9) log.WriteLog("", true);
            if (i == 90) {  // room again
                limit.rlim_cur = unlimited;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            }
        }
        log.WriteLog("", true);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string> lines = unstamped(test::readLines(path()));
    std::vector<std::string> numbered;
    for (const std::string& l : lines)
        if (l.rfind("line ", 0) == 0) numbered.push_back(l.substr(0, 8));
    ASSERT_EQ(numbered.size(), static_cast<std::size_t>(kLines)) << "every line once, none lost or repeated";
    for (int i = 0; i < kLines; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "line %03d", i);
        EXPECT_EQ(numbered[static_cast<std::size_t>(i)], want);
    }
    EXPECT_EQ(countStartingWith(lines, "Unable to write log file " + path() + "; error 27 (File too large)"), 1u);
    EXPECT_GT(std::filesystem::file_size(path()), kFullAt);
}

// A full disk for longer than the kept text holds: the first failed write stops inside a line,
// and the oldest kept lines are dropped. The file is left with whole lines only (a line begun
// is never joined to a later one), and what the file holds and what was dropped add up to
// every line the log wrote.
TEST_F(FaultLogFile, ADiskFullOutagePastTheBoundLeavesOnlyWholeLines) {
    constexpr int kLines = 24000;           // some 1.5 MiB of text while the disk is full
    constexpr rlim_t kFullAt = 50000 + 17;  // bytes: inside the 800th line or so
    std::filesystem::create_directory(dir.file("logs"));
    const std::string counts = dir.file("counts");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_max;
        limit.rlim_cur = kFullAt;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        std::size_t appended = 0;
        log.setLineSink([&](const LogItem&) { ++appended; });
        for (int i = 0; i < kLines; ++i) log.LogLine("Received message from Dirvo: op=Identify serial=%d", i);
        limit.rlim_cur = unlimited;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        log.WriteLog("", true);
        // Every chunk after the first begins with the stamp line of the marker before it.
        FILE* out = std::fopen(counts.c_str(), "w");
        if (!out) _exit(4);
        std::fprintf(out, "%zu\n", appended + static_cast<std::size_t>(log.flushCount()) - 1);
        std::fclose(out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::size_t rendered = std::stoul(test::readFile(counts));

    const std::vector<std::string> lines = test::readLines(path());
    const std::regex whole(
        R"re(\[UTC 2014-12-8  09:30:05\]|09:30:05 (?:Received message from Dirvo: op=Identify serial=(\d+))re"
        R"re(|Unable to write log file .*; error 27 \(File too large\))re"
        R"re(|Log file not writable: (\d+) oldest lines dropped to keep 1048576 bytes for it))re");
    std::size_t dropped = 0;
    std::vector<int> serials;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << "not a whole line: " << line;
        if (m[2].matched) dropped += std::stoul(m[2].str());
        if (m[1].matched) serials.push_back(std::stoi(m[1].str()));
    }
    EXPECT_GT(dropped, 0u) << "the outage went past the bound";
    EXPECT_EQ(lines.size() + dropped, rendered) << "every line is in the file or counted as dropped";
    // The lines before the outage and the newest ones, each once and in order.
    ASSERT_FALSE(serials.empty());
    EXPECT_EQ(serials.front(), 0);
    EXPECT_EQ(serials.back(), kLines - 1);
    EXPECT_TRUE(std::is_sorted(serials.begin(), serials.end()));
    EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end());
}

// A FIFO that someone does read opens at once, but the log is still no stream for a reader:
// it is refused like a failed open, and its lines reach the regular file that replaces it.
TEST_F(FaultLogFile, LinesKeptFromAFifoReachTheRegularFileThatReplacesIt) {
    std::filesystem::create_directory(dir.file("logs"));
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    const int reader = ::open(path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        test::Watchdog watchdog("flushing the log to a FIFO");
        for (int i = 0; i < 30; ++i) {
            log.LogLine("line %03d", i);
            if (i % 10 == 9) log.WriteLog("", true);
        }
    }
    char buf[256];
    EXPECT_LT(::read(reader, buf, sizeof buf), 1) << "the FIFO's reader got log text";
    ::close(reader);
    const std::string failure = "Unable to open log file " + path() + "; not a regular file";

    std::filesystem::remove(path());
    log.WriteLog("", true);
    ASSERT_TRUE(std::filesystem::is_regular_file(path()));
    const std::vector<std::string> lines = unstamped(test::readLines(path()));
    std::vector<std::string> numbered;
    for (const std::string& l : lines)
        if (l.rfind("line ", 0) == 0) numbered.push_back(l);
    ASSERT_EQ(numbered.size(), 30u);
    EXPECT_EQ(numbered.front(), "line 000");
    EXPECT_EQ(numbered.back(), "line 029");
    EXPECT_EQ(countStartingWith(lines, failure), 1u);
}

TEST_F(FaultLogFile, WhatIsKeptForAnUnwritableFileIsBoundedAndTheDropIsLogged) {
    // More than the bound: every full list is a failed flush whose lines are kept.
    const std::string padding(90, '.');
    const int lines = static_cast<int>(2 * kUnwrittenLogLimit / (padding.size() + 20));
    for (int i = 0; i < lines; ++i) log.LogLine("line %06d %s", i, padding.c_str());
    std::filesystem::create_directory(dir.file("logs"));
    log.WriteLog("", true);

    const std::vector<std::string> fileLines = test::readLines(path());
    const std::vector<std::string> texts = unstamped(fileLines);
    EXPECT_GE(countStartingWith(texts, "Log file not writable: "), 1u);
    // The newest lines are kept, oldest first and without a gap, each one whole.
    std::vector<int> kept;
    for (const std::string& t : texts)
        if (t.rfind("line ", 0) == 0) kept.push_back(std::stoi(t.substr(5, 6)));
    ASSERT_FALSE(kept.empty());
    EXPECT_GT(kept.front(), 0);
    EXPECT_EQ(kept.back(), lines - 1);
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kept.back() - kept.front() + 1));
    EXPECT_TRUE(std::all_of(fileLines.begin(), fileLines.end(),
                            [](const std::string& l) { return l.size() > 9 && (l[2] == ':' || l[0] == '['); }));
    // Within the bound, plus the last list that the final flush wrote itself.
    EXPECT_LE(std::filesystem::file_size(path()), kUnwrittenLogLimit + StationLog::kFlushLimit * (padding.size() + 40));
}

}  // namespace
}  // namespace talvane
