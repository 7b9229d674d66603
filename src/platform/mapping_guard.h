#pragma once
// A guard for a mapping of a named object that another process of the user may cut short
// (ftruncate) at any moment. Touching a page of the mapping beyond the object's new end raises
// SIGBUS, which would kill the process wherever it happens: in the middle of a queue walk, a
// message copy, a log line. Checking the object's size before each access cannot close that
// race (the cut may come right after the check) and costs a system call every time.
//
// So a process-wide SIGBUS handler (installed at the first watch()) takes a fault on a watched
// range instead: it maps zero-filled private pages over the whole range and marks the range
// cut. The access that faulted then goes on, and so does every later one, reading zeros and
// writing where nobody else looks, until the owner sees cut() and stops trusting what it read.
// Nothing the process does after the fault reaches the object, so no half-done work becomes
// visible to the other processes. Nothing is undone either: no jump out of the middle of the
// caller's code, so locks, destructors and half-built values stay as they are. The common path
// has no system call: an access is a plain memory access, and cut() an atomic load.
//
// Faults on memory no guard watches, and faults that are no cut (a hardware memory error), go
// to the handler that was there before, so that a real SIGBUS ends the process as it would
// have. Once the object is whole again, its owner maps it back over the range (MAP_FIXED) and
// calls clearCut() first (platform/shared_memory.h does both).
//
// On Windows a mapped file cannot be cut short while it is mapped: the guard watches nothing
// and a range is never cut.

#include <cstddef>
#include <cstdint>

namespace talvane {

class MappingGuard {
public:
    MappingGuard() = default;  // watches nothing
    ~MappingGuard() { release(); }
    MappingGuard(MappingGuard&& other) noexcept;
    MappingGuard& operator=(MappingGuard&& other) noexcept;
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    // Starts watching [data, data + size), a mapping made read-only or read/write. False when
    // nothing is watched: more ranges than the guard keeps, or the handler cannot be installed
    // (on Windows: always, as nothing needs it).
    bool watch(void* data, std::size_t size, bool writable);
    // Stops watching (before the range is unmapped).
    void release() noexcept;
    bool active() const { return slot_ >= 0; }

    // True once an access faulted on the range: it holds private zero pages since.
    bool cut() const;
    // Before the owner maps the object back over the range.
    void clearCut();
    // When the object could not be mapped back: zero pages again, and cut.
    void markCut();
    // Reads the range's last byte, so that a cut made since the last access shows now rather
    // than in the middle of the caller's work: the object is cut below the mapping exactly when
    // its last page is gone. True when the range is not cut.
    bool probe() const;

    // Faults taken by every guard of the process since it started.
    static std::uint64_t faultsTaken();

private:
    int slot_ = -1;
};

}  // namespace talvane
