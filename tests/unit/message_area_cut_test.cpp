// Another process may cut the message area's object short (ftruncate) in the middle of an
// operation, not only between two: the entry check cannot see that cut. The operation must not
// die of SIGBUS, must drop what it read after the cut, and must leave in the object nothing of
// what it wrote after it (a half-written slot is never linked); the cut is said once. The cuts
// are made from the callbacks an operation makes while it holds the mutex, so they land at a
// known step. (Linux only: a Windows file mapping cannot be cut short while it is mapped.)

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "platform/ipc_names.h"

#include "message_area_fixture.h"

namespace talvane {
namespace {

using test::MessageAreaFixture;
using A = CMessageArea;

constexpr std::int32_t kPage = 4096;

void resizeAreaObject(off_t size) {
    const int fd = ::shm_open(shmObjectName(A::kAreaName).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

using MessageAreaCutTest = MessageAreaFixture;

TEST_F(MessageAreaCutTest, ACutWhileEnqueueWritesTheSlotLinksNothing) {
    // 20 messages: the next slot starts beyond the first page, which the cut keeps.
    std::vector<std::int32_t> queued;
    for (int i = 0; i < 20; ++i) queued.push_back(send(ProcessId::Dirvo, ProcessId::Talvane));
    NamedSharedMemory raw = rawArea();
    const std::int32_t nextFree = peek(raw, A::kNextFreeOffset);
    const std::int32_t tail = peek(raw, A::tailOffset(2));
    ASSERT_GT(A::kHeaderSize + nextFree, kPage);

    bool cut = false;
    area.setTraceSink([&cut](const std::string&) {
        if (!std::exchange(cut, true)) resizeAreaObject(kPage);
    });
    CMessage m = message(ProcessId::Imvex, ProcessId::Talvane);
    EXPECT_EQ(area.Enqueue(m, true), 1);
    ASSERT_TRUE(cut);
    area.setTraceSink({});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].rfind("Message area fault: the shared object is 4096 bytes", 0), 0u) << faults[0];

    resizeAreaObject(kAreaSize);
    EXPECT_EQ(peek(raw, A::kNextFreeOffset), nextFree);
    EXPECT_EQ(peek(raw, A::tailOffset(2)), tail);
    EXPECT_EQ(drain(ProcessId::Talvane), queued);
    EXPECT_EQ(faults.size(), 1u) << faults.back();
}

TEST_F(MessageAreaCutTest, ACutWhileDequeueWalksTheQueueHandsOutNothing) {
    send(ProcessId::Dirvo, ProcessId::Talvane);
    send(ProcessId::Imvex, ProcessId::Talvane);
    NamedSharedMemory raw = rawArea();
    poke(raw, A::kHeaderSize + 4 + 12, 6);  // the first is from None: dropped, and the walk goes on
    area.setFaultReporter([this](const std::string& text) {
        faults.push_back(text);
        if (faults.size() == 1) resizeAreaObject(0);
    });
    CMessage out;
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.from(), 6);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].rfind("Dropped message with no sender", 0), 0u) << faults[0];
    EXPECT_EQ(faults[1].rfind("Message area fault: the shared object is 0 bytes", 0), 0u) << faults[1];

    // Still short: refused at entry, not said again; whole and reset: in use again.
    EXPECT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), 0);
    EXPECT_EQ(faults.size(), 2u);
    resizeAreaObject(kAreaSize);
    area.Reset();
    EXPECT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), A::kResetSerial);
    EXPECT_EQ(drain(ProcessId::Talvane), (std::vector<std::int32_t>{A::kResetSerial}));
}

}  // namespace
}  // namespace talvane
#endif
