// Another process of the same user cuts the message area's object short (ftruncate) while
// requests wait for Talvane: Talvane must not die of SIGBUS on the missing pages. It reports
// the fault once, leaves the area alone while it is short, and answers again once the object
// is whole (after the coordinator's reset when the cut took the header with it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Occurrences;
using test::waitForOutput;

constexpr off_t kWholeSize = 65536;  // the size talvane-peer --create gives the area

void resizeArea(const std::string& station, off_t size) {
    const std::string object = "/" + test::namespaceOf(station) + ".SharedMemoryArea";
    const int fd = ::shm_open(object.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0) << object;
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Bounded wait until the process is stopped (state T), so that nothing queued meanwhile is
// taken before the cut.
bool waitUntilStopped(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = all.rfind(')');
        if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

struct Cut {
    const char* what;
    off_t size;
    int queued;          // Identify requests queued for Talvane before the cut
    bool resetNeeded;    // the cut took the header or the queue's links with it
};
void PrintTo(const Cut& c, std::ostream* os) { *os << c.what; }

class ShrunkenArea : public test::TalvaneWithPeer, public ::testing::WithParamInterface<Cut> {};

TEST_P(ShrunkenArea, TalvaneSurvivesReportsOnceAndAnswersWhenTheAreaIsWhole) {
    const Cut& c = GetParam();
    talvane->signal(SIGSTOP);
    ASSERT_TRUE(waitUntilStopped(talvane->pid()));
    std::vector<std::string> sends(static_cast<std::size_t>(c.queued), "send talvane Identify");
    ASSERT_EQ(peer(sends, {"--as", "imvex"}).status, 0);
    resizeArea(station.path(), c.size);
    talvane->signal(SIGCONT);  // it was woken by the sends, and now takes the wake-up
    ASSERT_TRUE(waitForOutput(*talvane, "Message area fault: the shared object is " + std::to_string(c.size) +
                                            " bytes"))
        << talvane->stdoutSoFar();

    resizeArea(station.path(), kWholeSize);
    if (c.resetNeeded) {
        ASSERT_EQ(peer({"reset"}).status, 0);
    }
    const Finished after = peer({"send talvane Identify", "wait op=talvane.Identify serial=last",
                                 "expect from=talvane error=0"},
                                {"--as", "imvex"});
    EXPECT_EQ(after.status, 0) << after.out << after.err;

    const Finished run = stopTalvane();
    EXPECT_EQ(run.status, 0) << "Talvane ended by SIGTERM, not by a fault";
    EXPECT_EQ(Occurrences(run.out, "Message area fault: the shared object is"), 1u) << run.out;
    // Requests kept whole by the cut are answered once the area is whole again.
    EXPECT_EQ(Occurrences(run.out, "Received message from Imvex: op=Identify"),
              c.resetNeeded ? 1u : static_cast<std::size_t>(c.queued) + 1)
        << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShrunkenArea,
    ::testing::Values(Cut{"to nothing", 0, 1, true},
                      // 21 requests: the last slot and its link lie beyond the first page.
                      Cut{"to one page through the queue", 4096, 21, true},
                      Cut{"to one page behind the queue", 4096, 1, false}),
    [](const ::testing::TestParamInfo<Cut>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace talvane
