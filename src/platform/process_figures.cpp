// The five figures behind the debug area's text ring, as Linux has them:
//
//   minWorkingSet       current resident set size (VmRSS in /proc/self/status), bytes
//   maxWorkingSet       peak resident set size (VmHWM), bytes
//                       (Linux keeps no working-set size limits, RLIMIT_RSS being ignored:
//                       the nearest useful figures say how much is resident now and at most)
//   gdiObjects          open file descriptors (entries of /proc/self/fd), the process's
//                       count of kernel handles
//   userObjects         threads of the process (Threads: in /proc/self/status)
//   heapAllocatedTotal  bytes handed out by operator new since start; glibc keeps no such
//                       running total, so process_figures_portable.cpp replaces the global
//                       operator new and counts. Builds under a sanitizer that owns the
//                       allocator keep the sanitizer's operator new and report mallinfo2's arena + hblkhd
//                       (in use now, not a running total) as a best effort.
//
// Every figure is truncated to 32 bits, as the area stores them. readProcessFigures() runs
// on every log line, so it reads the status file with one read() into a stack buffer and
// counts descriptors in one directory pass, without allocating.

#include "platform/process_figures.h"

#include "platform/allocation_counting.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Value of a "Key:   123 kB" line of /proc/self/status, or 0 when absent.
std::uint64_t statusField(const char* text, std::size_t length, const char* key) {
    const std::size_t keyLength = std::strlen(key);
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', end - line));
        if (!lineEnd) lineEnd = end;
        if (static_cast<std::size_t>(lineEnd - line) > keyLength && std::memcmp(line, key, keyLength) == 0 &&
            line[keyLength] == ':') {
            std::uint64_t value = 0;
            const char* p = line + keyLength + 1;
            while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
            for (; p < lineEnd && *p >= '0' && *p <= '9'; ++p)
                value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            return value;
        }
        line = lineEnd + 1;
    }
    return 0;
}

// /proc/self/status in one read; its length, 0 when it cannot be read.
std::size_t readStatus(char* buffer, std::size_t size) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, buffer, size);
    close(fd);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::uint32_t openDescriptorCount() {
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    alignas(dirent64) char buffer[8192];
    std::uint32_t count = 0;
    for (;;) {
        const ssize_t n = getdents64(dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            if (entry->d_name[0] != '.') ++count;
            offset += entry->d_reclen;
        }
    }
    close(dir);
    // The directory's own descriptor was listed too.
    return count > 0 ? count - 1 : 0;
}

}  // namespace

namespace talvane {

ProcessFigures readProcessFigures() {
    ProcessFigures figures;
    char status[4096];
    if (const std::size_t length = readStatus(status, sizeof status)) {
        figures.minWorkingSet = static_cast<std::uint32_t>(statusField(status, length, "VmRSS") * 1024);
        figures.maxWorkingSet = static_cast<std::uint32_t>(statusField(status, length, "VmHWM") * 1024);
        figures.userObjects = static_cast<std::uint32_t>(statusField(status, length, "Threads"));
    }
    figures.gdiObjects = openDescriptorCount();
    figures.heapAllocatedTotal = static_cast<std::uint32_t>(heapAllocatedTotal());
    return figures;
}

const ProcessFigureLabels& processFigureLabels() {
    static constexpr ProcessFigureLabels labels{"Working set minimum (resident now)",
                                                "Working set maximum (resident peak)",
                                                "GDI objects (open file descriptors)", "USER objects (threads)",
                                                "Heap allocated since start"};
    return labels;
}

std::uint64_t residentBytesNow() {
    char status[4096];
    const std::size_t length = readStatus(status, sizeof status);
    return statusField(status, length, "VmRSS") * 1024;
}

std::uint64_t heapAllocatedTotal() {
#ifndef TALVANE_SANITIZER_ALLOCATOR
    return allocation_counting::countedTotal();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.arena + info.hblkhd;
#endif
}

namespace allocation_counting {

void* allocateAligned(std::size_t size, std::size_t alignment) {
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void freeAligned(void* p) noexcept { std::free(p); }

}  // namespace allocation_counting

}  // namespace talvane
