// Another process of the same user cuts the debug area's object short (ftruncate): Talvane
// writes every log line into it, and talvane-debugview --follow reads it, so either would die
// of SIGBUS at the next line. Both must live on: Talvane logs the fault once (in its list and
// file, not in the area) and writes the area again, its ring started afresh, once the object
// is whole; talvane-debugview says so and follows the new lines.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log/debug_ring.h"
#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Occurrences;
using test::waitForOutput;

std::string debugObject(const std::string& station) { return "/" + test::namespaceOf(station) + ".TalvaneDebug"; }

void resizeDebugArea(const std::string& station, off_t size) {
    const int fd = ::shm_open(debugObject(station).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The texts of the ring's entries, through a mapping of our own.
std::vector<std::string> ringTexts(const std::string& station) {
    std::vector<std::string> texts;
    const int fd = ::shm_open(debugObject(station).c_str(), O_RDONLY, 0);
    if (fd < 0) return texts;
    void* p = ::mmap(nullptr, DebugAreaLayout::kSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return texts;
    for (const DebugRingEntry& e : readDebugRing(static_cast<const std::uint8_t*>(p))) texts.push_back(e.text);
    ::munmap(p, DebugAreaLayout::kSize);
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& what) {
    for (const std::string& t : texts)
        if (t.find(what) != std::string::npos) return true;
    return false;
}

// Bounded wait (a hang guard) for `text` on a process's standard error.
bool waitForError(const test::Process& p, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
        if (p.stderrSoFar().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

class CutDebugArea : public test::TalvaneWithPeer {
protected:
    Finished identify() {
        return peer({"send talvane Identify", "wait op=talvane.Identify serial=last", "expect from=talvane error=0"},
                    {"--as", "imvex"});
    }
};

TEST_F(CutDebugArea, TalvaneLogsTheCutOnceAndWritesTheAreaAgainOnceItIsWhole) {
    for (const off_t size : {off_t{0}, off_t{4096}}) {
        SCOPED_TRACE(size);
        resizeDebugArea(station.path(), size);
        for (int i = 0; i < 2; ++i) {
            const Finished f = identify();
            ASSERT_EQ(f.status, 0) << f.out << f.err << talvane->stdoutSoFar();
        }
        ASSERT_TRUE(waitForOutput(*talvane, "Debug area fault: the shared object is " + std::to_string(size) +
                                                " bytes, smaller than the 14036-byte mapping"))
            << talvane->stdoutSoFar();

        resizeDebugArea(station.path(), static_cast<off_t>(DebugAreaLayout::kSize));
        const Finished after = identify();
        ASSERT_EQ(after.status, 0) << after.out << after.err;
        // Started afresh: what the ring held before the cut is gone, the new lines are there.
        const std::vector<std::string> ring = ringTexts(station.path());
        EXPECT_FALSE(contains(ring, "Talvane log will be written every"));
        EXPECT_TRUE(contains(ring, "Received message from Imvex: op=Identify")) << ring.size();
        EXPECT_FALSE(contains(ring, "Debug area fault")) << "the fault goes to the list and file only";
    }
    const Finished run = stopTalvane();
    EXPECT_EQ(run.status, 0) << "Talvane ended by SIGTERM, not by a fault";
    EXPECT_EQ(Occurrences(run.out, "Debug area fault: the shared object is 0 bytes"), 1u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Debug area fault: the shared object is 4096 bytes"), 1u) << run.out;
}

TEST_F(CutDebugArea, DebugviewFollowsThroughACut) {
    test::Process view(station.path(), {test::kDebugView, "--follow", "--interval", "10"});
    ASSERT_TRUE(waitForOutput(view, "Talvane log will be written every")) << view.stderrSoFar();

    resizeDebugArea(station.path(), 0);
    ASSERT_TRUE(waitForError(view, "talvane-debugview: the debug area was cut short by another process"))
        << view.stderrSoFar();
    resizeDebugArea(station.path(), static_cast<off_t>(DebugAreaLayout::kSize));
    ASSERT_TRUE(waitForError(view, "talvane-debugview: the debug area is whole again")) << view.stderrSoFar();
    ASSERT_EQ(identify().status, 0);
    ASSERT_TRUE(waitForOutput(view, "Received message from Imvex: op=Identify")) << view.stdoutSoFar();

    view.signal(SIGTERM);
    const Finished ended = view.wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
}

}  // namespace
}  // namespace talvane
