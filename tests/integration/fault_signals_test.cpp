// The signals a headless Talvane meets outside a clean stop: its standard output closed under
// it (`talvane --headless | head -1`), the terminal hung up, Ctrl-C, and a stop asked for
// while it still waits out its start-up delay.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/log_assertions.h"
#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Occurrences;
using test::Process;
using test::waitForOutput;

std::string onlyLogFile(const std::string& dir) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Talvane_", 0) == 0 && name.size() == std::string("Talvane_YYYYMMDDhhmmss.txt").size())
            found = e.path().string();
    }
    return found;
}

// Bounded wait until `path` exists.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

// A headless Talvane whose standard output is a pipe that the test reads and then closes, as
// `talvane --headless | head -1` does.
class PipedTalvane {
public:
    explicit PipedTalvane(const std::string& dir) : errPath_(dir + "/stderr.piped") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        const std::string ns = test::namespaceOf(dir);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) _exit(126);
            ::dup2(fds[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
            std::freopen(errPath_.c_str(), "w", stderr);
            ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("QT_QPA_PLATFORM");
            setenv("TALVANE_IPC_NAMESPACE", ns.c_str(), 1);
            std::string program = kTalvane, headless = "--headless";
            char* argv[] = {program.data(), headless.data(), nullptr};
            ::execv(argv[0], argv);
            _exit(127);
        }
        ::close(fds[1]);
        readFd_ = fds[0];
    }
    ~PipedTalvane() {
        closeReader();
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Reads the pipe until `text` has come (empty: until it is closed); the limit is a hang
    // guard.
    bool readUntil(const std::string& text, std::chrono::seconds limit = std::chrono::seconds{5}) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.empty() || read_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{readFd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(readFd_, buf, sizeof buf);
            if (n <= 0) return text.empty();
            read_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& output() const { return read_; }
    void closeReader() {
        if (readFd_ >= 0) ::close(readFd_);
        readFd_ = -1;
    }
    bool running() { return !reaped_ && ::waitpid(pid_, &status_, WNOHANG) == 0; }
    // Bounded; -1 when it did not end.
    int stop(int sig) {
        ::kill(pid_, sig);
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        return -1;
    }
    std::string err() const { return test::readFile(errPath_); }

private:
    std::string errPath_;
    pid_t pid_ = -1;
    int readFd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string read_;
};

TEST(FaultSignals, ClosedStandardOutputStopsTheEchoNotTalvane) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    PipedTalvane talvane(station.path());
    ASSERT_TRUE(talvane.readUntil("Talvane log will be written every")) << talvane.err();
    talvane.closeReader();

    // Each request is logged (and its echo fails on the closed pipe) before it is answered.
    for (int i = 0; i < 2; ++i) {
        const Finished asked = Process(station.path(), {kPeer, "--as", "imvex", "-e", "send talvane Identify", "-e",
                                                        "wait op=talvane.Identify serial=last", "-e",
                                                        "expect from=talvane error=0"})
                                   .wait();
        EXPECT_EQ(asked.status, 0) << asked.out << asked.err;
    }
    EXPECT_TRUE(talvane.running());
    EXPECT_EQ(talvane.stop(SIGTERM), 0) << talvane.err();

    // The log itself went on: the file has the requests and the end of the log.
    const auto lines = test::readLines(onlyLogFile(station.path()));
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    EXPECT_EQ(Occurrences(all, "Received message from Imvex: op=Identify"), 2u) << all;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

// Standard output a pipe that nobody reads for a while (a paused `talvane --headless | less`):
// the pipe fills, then the echo's own queue, and later lines are counted instead of echoed.
// Talvane answers on all the while; when the reader catches up it gets the queued lines, how
// many were not echoed, and the lines after. Echoed and counted lines add up to the log file's.
TEST(FaultSignals, AnUnreadStandardOutputNeverHoldsTalvane) {
    constexpr int kRequests = 15000;  // some 900 KB of log lines: more than the pipe and the queue hold
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    PipedTalvane talvane(station.path());
    ASSERT_TRUE(talvane.readUntil("Talvane log will be written every")) << talvane.err();

    const Finished burst = Process(station.path(), {kPeer, "--as", "imvex", "--timeout", "30000", "-e",
                                                    "burst talvane Identify " + std::to_string(kRequests)})
                               .wait(std::chrono::seconds{300});
    EXPECT_EQ(burst.status, 0) << burst.out << burst.err;
    ASSERT_TRUE(talvane.running());

    ASSERT_TRUE(talvane.readUntil(" not echoed: standard output was not read]", std::chrono::seconds{60})) << talvane.err();
    const Finished asked = Process(station.path(), {kPeer, "--as", "imvex", "-e", "send talvane Identify", "-e",
                                                    "wait op=talvane.Identify serial=last", "-e",
                                                    "expect from=talvane error=0"})
                               .wait();
    EXPECT_EQ(asked.status, 0) << asked.out << asked.err;
    EXPECT_EQ(talvane.stop(SIGTERM), 0) << talvane.err();
    ASSERT_TRUE(talvane.readUntil("", std::chrono::seconds{60}));

    // The echo: "hh:mm:ss text" lines, and where lines are missing "hh:mm:ss [N log lines not
    // echoed ...]".
    const std::regex notice(R"re(\d\d:\d\d:\d\d \[(\d+) log lines? not echoed: standard output was not read\])re");
    std::vector<std::string> echoed;
    std::size_t notEchoed = 0;
    std::size_t notices = 0;
    std::istringstream out(talvane.output());
    for (std::string line; std::getline(out, line);) {
        std::smatch m;
        if (std::regex_match(line, m, notice)) {
            notEchoed += std::stoul(m[1].str());
            ++notices;
        } else {
            ASSERT_GT(line.size(), 9u) << line;
            echoed.push_back(line.substr(9));
        }
    }
    EXPECT_GE(notices, 1u);
    std::cout << echoed.size() << " lines echoed, " << notEchoed << " not echoed (told in " << notices
              << " notices)\n";
    std::vector<std::string> logged;
    for (const std::string& line : test::readLines(onlyLogFile(station.path())))
        if (line.rfind("[UTC ", 0) != 0) logged.push_back(line.substr(9));
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.size() + notEchoed, logged.size());
    // The echo is the log in its order, with gaps only where a notice stands.
    auto at = logged.begin();
    for (const std::string& e : echoed) {
        at = std::find(at, logged.end(), e);
        ASSERT_NE(at, logged.end()) << "echoed out of order or never logged: " << e;
        ++at;
    }
    EXPECT_EQ(echoed.back(), "* END OF LOG *");
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& l) { return l.rfind("Received message from Imvex: op=Identify", 0) == 0; }),
              kRequests + 1);
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

// A reader that never catches up does not hold the end either: the lines still queued get a
// bounded time, and the log file is ended as usual.
TEST(FaultSignals, AnUnreadStandardOutputDoesNotHoldTheEnd) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    PipedTalvane talvane(station.path());
    ASSERT_TRUE(talvane.readUntil("Talvane log will be written every")) << talvane.err();
    const Finished burst = Process(station.path(), {kPeer, "--as", "imvex", "--timeout", "30000", "-e",
                                                    "burst talvane Identify 2000"})
                               .wait(std::chrono::seconds{300});
    EXPECT_EQ(burst.status, 0) << burst.out << burst.err;
    EXPECT_EQ(talvane.stop(SIGTERM), 0) << talvane.err();
    const auto lines = test::readLines(onlyLogFile(station.path()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

struct CancelSignal {
    const char* name;
    int sig;
};
void PrintTo(const CancelSignal& s, std::ostream* os) { *os << s.name; }

class FaultSignalsCancel : public ::testing::TestWithParam<CancelSignal> {};

// SIGHUP (the terminal gone) and SIGINT (Ctrl-C) close Talvane as Cancel does: the lines not
// yet written reach the log file, and the log is not ended.
TEST_P(FaultSignalsCancel, WritesThePendingLinesWithoutEndingTheLog) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless"});
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));
    talvane.signal(GetParam().sig);
    const Finished ended = talvane.wait();
    EXPECT_EQ(ended.status, 0) << ended.err;

    const std::string file = onlyLogFile(station.path());
    ASSERT_NE(file, "") << "the pending lines were not written";
    const auto lines = test::readLines(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    EXPECT_EQ(Occurrences(all, "Talvane log will be written every "), 1u) << all;
    EXPECT_EQ(Occurrences(all, "END OF LOG"), 0u) << all;
}

INSTANTIATE_TEST_SUITE_P(Signals, FaultSignalsCancel,
                         ::testing::Values(CancelSignal{"SIGHUP", SIGHUP}, CancelSignal{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<CancelSignal>& info) { return info.param.name; });

class FaultSignalsDuringDelay : public ::testing::TestWithParam<CancelSignal> {};

// A stop asked for during a long start-up delay ends Talvane there, before its log starts.
TEST_P(FaultSignalsDuringDelay, EndsTalvaneAtOnce) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless", "/DELAY:600"});
    // The lock is taken just before the delay, with the stop signals already in hand.
    ASSERT_TRUE(waitForFile("/dev/shm/" + test::namespaceOf(station.path()) + ".Talvane_SingleInstanceChecker"));
    talvane.signal(GetParam().sig);
    const Finished ended = talvane.wait();  // bounded: a delay waited out fails here
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.out, "") << "nothing was started";
    EXPECT_EQ(onlyLogFile(station.path()), "");

    // The lock went with it: the next copy starts.
    Process next(station.path(), {kTalvane, "--headless"});
    EXPECT_TRUE(waitForOutput(next, "Talvane log will be written every"));
    next.signal(SIGTERM);
    EXPECT_EQ(next.wait().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, FaultSignalsDuringDelay,
                         ::testing::Values(CancelSignal{"SIGTERM", SIGTERM}, CancelSignal{"SIGINT", SIGINT},
                                           CancelSignal{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<CancelSignal>& info) { return info.param.name; });

}  // namespace
}  // namespace talvane
