#pragma once
// Test aid for fault injection, apart from the area's own interface: the points of Enqueue,
// and of a compaction inside it, at which a process can be stopped dead, to show that the area
// survives a peer killed there. Only talvane-peer --die-at and the tests set a hook; without
// one (the default) every point is a no-op. The hook serves every area of the process.
//
// The compaction stages come once for every slot moved (CompactedBeforeNextFree once): a slot
// copied to its new place but not yet linked; linked there, its queue's tail still on the old
// place (only a tail slot); moved whole; every slot moved, nextFree not yet lowered.

namespace talvane {

enum class EnqueueStage {
    BeforeLock,
    SlotHalfWritten,
    LinkedBeforeTail,
    QueuedBeforeWake,
    CompactionCopied,
    CompactionLinkedBeforeTail,
    CompactionMoved,
    CompactedBeforeNextFree,
};

namespace message_area_fault_points {

using Hook = void (*)(EnqueueStage stage);

namespace detail {
inline Hook hook = nullptr;
}  // namespace detail

// nullptr: no hook (the points do nothing).
inline void setHook(Hook hook) { detail::hook = hook; }
inline bool armed() { return detail::hook != nullptr; }
// Called by the area at each point.
inline void reach(EnqueueStage stage) {
    if (detail::hook != nullptr) detail::hook(stage);
}

}  // namespace message_area_fault_points

}  // namespace talvane
