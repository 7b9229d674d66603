#pragma once
// A freshly created and reset message area for tests that play the coordinator, with the
// events drained (they outlive a test within one test process) and the faults recorded.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace talvane::test {

class MessageAreaFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t kAreaSize = 65536;

    MessageAreaFixture() {
        NamedSharedMemory::unlink(CMessageArea::kAreaName);
        if (area.Create(kAreaSize, CMessageArea::kAreaName) != 0) ADD_FAILURE() << "Create failed";
        area.Reset();
        area.setFaultReporter([this](const std::string& text) { faults.push_back(text); });
        for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p)
            area.event(static_cast<ProcessId>(p)).wait(std::chrono::milliseconds(0));
    }
    ~MessageAreaFixture() override { NamedSharedMemory::unlink(CMessageArea::kAreaName); }

    static CMessage message(ProcessId from, ProcessId to, std::int32_t op = 2) {
        CMessage m;
        m.setFrom(from);
        m.setTo(to);
        m.setOp(op);
        return m;
    }
    // Queues a message with a new serial and returns the serial (0 when refused).
    std::int32_t send(ProcessId from, ProcessId to, std::int32_t op = 2) {
        CMessage m = message(from, to, op);
        return area.Enqueue(m, true) == 0 ? m.serial() : 0;
    }
    // Serials left in a queue, oldest first (the queue is emptied).
    std::vector<std::int32_t> drain(ProcessId queue) {
        std::vector<std::int32_t> serials;
        CMessage m;
        while (area.DequeueFirst(toInt(queue), m)) serials.push_back(m.serial());
        return serials;
    }
    // The area as a peer sees it, for writing into it behind the area object's back.
    static NamedSharedMemory rawArea() { return NamedSharedMemory::openExisting(CMessageArea::kAreaName, true); }
    static void poke(NamedSharedMemory& raw, std::size_t at, std::int32_t v) { std::memcpy(raw.data() + at, &v, 4); }
    static std::int32_t peek(const NamedSharedMemory& raw, std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, raw.data() + at, 4);
        return v;
    }

    // A child process takes the area's mutex, writes into the area what `work` writes, and
    // dies holding the mutex.
    static void dieHoldingTheMutex(const std::function<void(NamedSharedMemory&)>& work = {}) {
#ifdef _WIN32
        // No fork: a thread that ends holding the mutex abandons it, as a dead process does.
        bool held = false;
        std::thread([&] {
            NamedMutex mutex = NamedMutex::open(CMessageArea::kMutexName);
            held = NamedMutex::held(mutex.lock());
            NamedSharedMemory raw = rawArea();
            if (work) work(raw);
        }).join();
        ASSERT_TRUE(held);
#else
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            // Its own mapping, kept until exit: the kernel reads the robust list from it.
            NamedMutex mutex = NamedMutex::open(CMessageArea::kMutexName);
            const bool held = NamedMutex::held(mutex.lock());
            NamedSharedMemory raw = rawArea();
            if (work) work(raw);
            ::_exit(held ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    }

    CMessageArea area;
    std::vector<std::string> faults;
};

}  // namespace talvane::test
