// Runs the real programs as an operator would: headless Talvane in a station directory, the
// debug viewer beside it, a second copy, and the two ways of ending it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace talvane {
namespace {

const std::string kTalvane = std::string(TALVANE_BIN_DIR) + "/src/talvane";
const std::string kDebugView = std::string(TALVANE_BIN_DIR) + "/src/talvane-debugview";

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

class Process {
public:
    // Each station gets its own namespace below the test's, so tests never see each other's
    // debug area.
    Process(const std::string& dir, std::vector<std::string> args) : dir_(dir) {
        const std::string ns = std::string(getenv("TALVANE_IPC_NAMESPACE")) + "." +
                               std::filesystem::path(dir).filename().string();
        out_ = dir + "/stdout." + std::to_string(counter_);
        err_ = dir + "/stderr." + std::to_string(counter_++);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            freopen(out_.c_str(), "w", stdout);
            freopen(err_.c_str(), "w", stderr);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("QT_QPA_PLATFORM");
            setenv("TALVANE_IPC_NAMESPACE", ns.c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig) { kill(pid_, sig); }
    Finished wait() {
        int status = 0;
        // Bounded: a hung child must fail the test, not the whole run.
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), test::readFile(out_),
                        test::readFile(err_)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        return {};
    }
    std::string stdoutSoFar() const { return test::readFile(out_); }

private:
    static inline int counter_ = 0;
    std::string dir_, out_, err_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Waits (bounded) until the headless Talvane has echoed a line containing `text`.
bool waitForOutput(const Process& p, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (p.stdoutSoFar().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

std::string onlyLogFile(const std::string& dir) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Talvane_", 0) == 0 && name.size() == std::string("Talvane_YYYYMMDDhhmmss.txt").size())
            found = e.path().string();
    }
    return found;
}

TEST(TalvaneProcess, HeadlessStartUpDebugViewSecondCopyAndSigterm) {
    test::TempDir station;
    Process talvane(station.path(), {kTalvane, "--headless", "/DELAY:0"});
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));

    Process viewer(station.path(), {kDebugView});
    const Finished view = viewer.wait();
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_NE(view.out.find("  Starting Talvane v1.63  12/8/14\n"), std::string::npos) << view.out;
    EXPECT_NE(view.out.find("USER objects (threads): "), std::string::npos);

    Process second(station.path(), {kTalvane, "--headless"});
    const Finished refused = second.wait();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "[error] Another copy of Talvane is already running\\n\\nThis copy will exit when you click OK\n");
    EXPECT_EQ(refused.out, "");

    // The second copy left the first one's debug area alone.
    const Finished again = Process(station.path(), {kDebugView}).wait();
    EXPECT_EQ(again.out, view.out.substr(0, view.out.find("Working set")) +
                             again.out.substr(again.out.find("Working set")));

    talvane.signal(SIGTERM);
    const Finished ended = talvane.wait();
    EXPECT_EQ(ended.status, 0);
    const auto lines = test::readLines(onlyLogFile(station.path()));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
}

TEST(TalvaneProcess, SigintClosesWithoutEndingTheLog) {
    test::TempDir station;
    Process talvane(station.path(), {kTalvane, "--headless"});
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));
    talvane.signal(SIGINT);
    EXPECT_EQ(talvane.wait().status, 0);
    // Nothing was flushed: the log was neither ended nor due for its periodic write.
    EXPECT_EQ(onlyLogFile(station.path()), "");
}

TEST(TalvaneProcess, EveryProgramAnswersHelp) {
    test::TempDir dir;
    for (const auto& program : {kTalvane, kDebugView}) {
        const Finished f = Process(dir.path(), {program, "--help"}).wait();
        EXPECT_EQ(f.status, 0) << program;
        EXPECT_EQ(f.out.rfind("Usage: ", 0), 0u) << program;
    }
    EXPECT_EQ(Process(dir.path(), {kTalvane, "--bogus"}).wait().status, 2);
}

TEST(TalvaneProcess, DebugViewWithoutTalvaneSaysSo) {
    test::TempDir dir;
    const Finished f = Process(dir.path(), {kDebugView}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("no debug area"), std::string::npos);
}

}  // namespace
}  // namespace talvane
