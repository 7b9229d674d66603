#pragma once
// Runs the real programs as child processes in a station directory, each with its own IPC
// namespace below the test's, and collects their output.

#include <mqueue.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_posts.h"
#include "support/temp_dir.h"

namespace talvane::test {

inline const std::string kTalvane = std::string(TALVANE_BIN_DIR) + "/src/talvane";
inline const std::string kDebugView = std::string(TALVANE_BIN_DIR) + "/src/talvane-debugview";
inline const std::string kPeer = std::string(TALVANE_BIN_DIR) + "/src/talvane-peer";

inline std::string namespaceOf(const std::string& dir) {
    return std::string(getenv("TALVANE_IPC_NAMESPACE")) + "." + std::filesystem::path(dir).filename().string();
}

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

class Process {
public:
    // Each station directory gets its own namespace below the test's, so tests never see
    // each other's named objects; processes started in one directory share theirs.
    Process(const std::string& dir, std::vector<std::string> args) : dir_(dir), ns_(namespaceOf(dir)) {
        const std::string& ns = ns_;
        out_ = dir + "/stdout." + std::to_string(counter_);
        err_ = dir + "/stderr." + std::to_string(counter_++);
        // Else the child's freopen writes the test's unflushed output a second time.
        std::fflush(nullptr);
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
        // A peer killed while it played the coordinator leaves its window queue, and the
        // system allows only so many (256 by default): a run that leaves them makes a later
        // run's coordinator windowless.
        if (pid_ > 0) ::mq_unlink(WindowQueueName(pid_, ns_ + ".").c_str());
    }
    void signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    // Bounded: a hung child must fail the test, not the whole run.
    Finished wait(std::chrono::seconds limit = std::chrono::seconds{10}) {
        int status = 0;
        for (auto i = limit.count() * 100; i > 0; --i) {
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
    std::string stderrSoFar() const { return test::readFile(err_); }

private:
    static inline int counter_ = 0;
    std::string dir_, ns_, out_, err_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Waits until the headless Talvane has echoed a line containing `text`. The echo has a
// thread of its own, so a line shows some time after it was logged; the 30 s only guard
// against a hang.
inline bool waitForOutput(const Process& p, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (std::chrono::steady_clock::now() < deadline) {
        if (p.stdoutSoFar().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

}  // namespace talvane::test
