// talvane-peer against itself: one run creates the area as the coordinator, a second plays
// Talvane and answers, a third plays Imvex and waits for the answer; all separate processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/message_area.h"
#include "platform/shared_memory.h"

// POSIX leaves environ undeclared, so it is declared here for spawn to pass the test's environment
// on to the peer.
extern char** environ;

namespace talvane {
namespace {

// The peer binary's path comes from the build tree named by TALVANE_BIN_DIR; SetUp skips every
// test when the file is absent.
const std::string kPeer = std::string(TALVANE_BIN_DIR) + "/src/talvane-peer";

// A normal exit gives its code, and death by a signal gives 128 plus the signal number, as a shell
// reports it, so a crash never reads as 0, 1 or 2.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Starts the peer without a shell and without waiting, so it runs alongside another peer; args[0]
// is the program name, and its standard output goes to /dev/null. The result is -1 when
// posix_spawn fails, since that call returns an error number instead.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, kPeer.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the peer with a shell command line, returning its exit code and standard output.
int run(const std::string& args, std::string* out = nullptr) {
    // Goes through a shell so that quoted words such as 'send talvane Identify' stay one argument;
    // standard error is thrown away.
    FILE* p = ::popen((kPeer + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return -1;
    char buf[512];
    std::string text;
    while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
    if (out != nullptr) *out = text;
    return exitCode(::pclose(p));
}

class MessageAreaPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kPeer)) GTEST_SKIP() << "talvane-peer not built";
    }
    void TearDown() override { NamedSharedMemory::unlink(CMessageArea::kAreaName); }
};

TEST_F(MessageAreaPeerTest, IdentifyRoundTripBetweenThreePeers) {
    ASSERT_EQ(run("--create --as dirvo -e status"), 0);

    // Talvane runs in the background: it waits for a message, checks that it is Imvex's Identify
    // and answers it with nine parameters.
    const pid_t talvane = spawn({kPeer, "--as", "talvane", "-e", "wait 10000", "-e", "expect from=imvex op=Identify",
                                 "-e", "reply count=9 i32@0=163 text@64=Shut"});
    ASSERT_GT(talvane, 0);

    std::string out;
    // Imvex waits for the answer carrying its own send's serial; 111 is the first serial after the
    // area is created.
    const int imvex = run("--as imvex -e 'send talvane Identify' -e 'wait 10000 op=talvane.Identify serial=last' "
                          "-e 'expect from=talvane count=9 i32@0=163'", &out);
    int status = 0;
    ASSERT_EQ(::waitpid(talvane, &status, 0), talvane);
    EXPECT_EQ(exitCode(status), 0);
    EXPECT_EQ(imvex, 0) << out;
    EXPECT_NE(out.find("received from=Talvane(2) to=Imvex(1) op=35 (Identify) serial=111"), std::string::npos) << out;
}

TEST_F(MessageAreaPeerTest, ExitCodes) {
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--no-such-option"), 2);
    EXPECT_EQ(run("-e 'send talvane i32@0'"), 2);
    EXPECT_EQ(run("-e 'launch rockets'"), 2);
    EXPECT_EQ(run("-e status"), 1) << "no area to attach to";
    ASSERT_EQ(run("--create -e 'wait 50'"), 1) << "time-out";
}

}  // namespace
}  // namespace talvane
