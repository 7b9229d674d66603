#pragma once
// Ends the test process with a message when the code under test hangs or runs away with
// memory (a read that never ends), so that such a fault fails its test instead of stalling
// the run or the machine. The limits are generous: they catch faults, they time nothing.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include "platform/process_figures.h"
#endif

namespace talvane::test {

class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds{30},
                      std::size_t maxResidentBytes = std::size_t{1} << 30)
        : what_(std::move(what)), thread_([this, limit, maxResidentBytes] { watch(limit, maxResidentBytes); }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit, std::size_t maxResidentBytes) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done_) {
            if (std::chrono::steady_clock::now() > deadline) fail("still running after its time limit");
            if (residentBytes() > maxResidentBytes) fail("using more memory than its limit");
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }

    [[noreturn]] void fail(const char* why) {
        std::fprintf(stderr, "Watchdog: %s is %s\n", what_.c_str(), why);
        std::fflush(stderr);
        std::_Exit(3);
    }

    static std::size_t residentBytes() {
#ifdef _WIN32
        return static_cast<std::size_t>(residentBytesNow());
#else
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    std::string what_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace talvane::test
