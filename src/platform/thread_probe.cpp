/*
 * Lists the threads of a process that sleep in a futex wait on a word inside a given file's
 * mappings. The address ranges come from the process's maps file, and each thread's syscall file
 * under its task directory tells whether its current call is such a wait.
 */
#include "platform/thread_probe.h"

#include <linux/futex.h>
#include <sys/syscall.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>


namespace talvane {

namespace {

using Range = std::pair<std::uintptr_t, std::uintptr_t>;

// Address ranges where `pid` maps the file `path` ("(deleted)" after it, once unlinked).
std::vector<Range> mappingsOf(pid_t pid, const std::string& path) {
    std::vector<Range> ranges;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        // Matching starts at the line's first slash, because the fields before the path hold none.
        if (slash == std::string::npos || line.compare(slash, path.size(), path) != 0) continue;
        const std::string rest = line.substr(slash + path.size());
        if (!rest.empty() && rest != " (deleted)") continue;  // another name that begins alike
        char* end = nullptr;
        // The range is "begin-end" in hex, with end one past the last byte, hence the < test in
        // waitsInside.
        const auto begin = std::strtoull(line.c_str(), &end, 16);
        if (end == nullptr || *end != '-') continue;
        const auto last = std::strtoull(end + 1, nullptr, 16);
        ranges.emplace_back(static_cast<std::uintptr_t>(begin), static_cast<std::uintptr_t>(last));
    }
    return ranges;
}

// Whether the thread's /proc syscall line ("NR arg0 arg1 ...", or "running") is a futex wait
// on an address in one of `ranges`.
bool waitsInside(const std::string& line, const std::vector<Range>& ranges) {
    std::istringstream in(line);
    long number = -1;
    std::string address, operation;
    // A "running" line or a call other than futex stops here; the next two fields are the futex
    // address and operation.
    if (!(in >> number >> address >> operation) || number != SYS_futex) return false;
    const auto word = static_cast<std::uintptr_t>(std::strtoull(address.c_str(), nullptr, 16));
    // The mask drops the private and clock flags from the operation.
    const int op = static_cast<int>(std::strtoll(operation.c_str(), nullptr, 16)) & FUTEX_CMD_MASK;
    if (op != FUTEX_WAIT && op != FUTEX_WAIT_BITSET) return false;
    for (const Range& r : ranges)
        if (word >= r.first && word < r.second) return true;
    return false;
}

}  // namespace

std::vector<pid_t> threadsAsleepIn(pid_t pid, const std::string& objectPath) {
    std::vector<pid_t> asleep;
    const std::vector<Range> ranges = mappingsOf(pid, objectPath);
    // With no mapping, or no such process, nothing can wait there, so no task is read.
    if (ranges.empty()) return asleep;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // With ec, a task directory that cannot be opened gives an empty walk instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream syscall(task.path() / "syscall");
        std::string line;
        // Task directories are named by thread id; a thread that has gone reads no line and is
        // skipped.
        if (std::getline(syscall, line) && waitsInside(line, ranges))
            asleep.push_back(static_cast<pid_t>(std::atoi(task.path().filename().c_str())));
    }
    return asleep;
}

}  // namespace talvane
