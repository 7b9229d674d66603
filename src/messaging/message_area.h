#pragma once
// The shared message area through which the five processes of the suite exchange CMessage
// records: a header and a store of 204-byte slots in named shared memory, one queue per
// process kept as a singly linked list, guarded by one named recursive mutex, with one named
// auto-reset event per process to wake the receiver. The same class serves every process, so
// the header and slot formats are shared byte for byte with the peers.
//
// Linux objects (TALVANE_IPC_NAMESPACE prefixes every name, see platform/ipc_names.h):
//   /NSSharedMemoryArea    header + slot store, little-endian
//   /NSSharedMemoryMutex   NamedMutex (process-shared, recursive, robust)
//   /NSEventDirvo ... /NSEventSifra   NamedEvent (auto-reset)
//   /NStalvane-window-h    the coordinator's window h (coordinatorWindow in the header): a
//                          message for Dirvo posts WM_USER + 2 there, wParam the sender
//                          (platform/window_posts.h)
//
// Header (68 bytes; offsets into the slot store, -1 for none):
//    0 nextMessageSerial   4+8p head[p]   8+8p tail[p]   44 startMsgs (68)   48 nextFree
//   52 maxMsg   56 coordinatorWindow   60..65 attached flags (Dirvo, Imvex, Talvane, -,
//   Sifra, Parlo)
// Slot (at 68 + offset): 0 link to the next slot of the queue (-1 last), 4 the 200-byte image.
//
// Peers write the area, so nothing read from it is trusted: every offset, link, head, tail,
// nextFree and maxMsg is checked (inside the mapping, slot-aligned, below nextFree, walks
// bounded by the number of slots, no slot on two queues) before it is used. A queue found
// unsound is treated as empty, and a header found unsound makes every queue empty and refuses
// every Enqueue; the fault is reported once, until the area is found sound again. So is an
// object that another process cut short (ftruncate) below the mapping, whenever the cut comes:
// the mapping is guarded against the SIGBUS of the missing pages, checked at every entry, and
// whatever an operation read or wrote after a cut is dropped. A process
// killed inside Enqueue, Dequeue or a compaction (the mutex is robust) leaves no torn or lost
// message: a slot is written whole before it is linked, a compaction moves one slot at a time
// (copy, relink, tail) so that every message stays reachable exactly once, and the tail a dead
// process did not move is mended from the links by whoever recovers the mutex.
//
// Debug trace: with TALVANE_TRACE_MSGAREA=1 in the environment (read at construction) the
// "Qs before/Queued/Qs after" lines of every Enqueue go to standard error; off otherwise.
// setTraceSink() redirects them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "messaging/message.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/window_thread.h"
#include "suite/suite_names.h"

namespace talvane {

class StationLog;

class CMessageArea {
public:
    static constexpr const char* kAreaName = suite::kMessageAreaName;
    static constexpr const char* kMutexName = suite::kMessageAreaMutexName;
    static constexpr std::array<const char*, 5> kEventNames = suite::kEventNames;
    // The environment variable that turns the debug trace on ("1").
    static constexpr const char* kTraceVariable = "TALVANE_TRACE_MSGAREA";
    static constexpr unsigned kCoordinatorNotice = WM_USER + 2;

    static constexpr std::int32_t kQueueCount = 5;
    static constexpr std::int32_t kHeaderSize = 68;
    static constexpr std::int32_t kSlotSize = 4 + static_cast<std::int32_t>(CMessage::kImageSize);
    static constexpr std::int32_t kNoSlot = -1;
    static constexpr std::int32_t kResetSerial = 111;

    // Header field offsets.
    static constexpr std::size_t kNextSerialOffset = 0;
    static constexpr std::size_t headOffset(std::int32_t p) { return 4 + 8 * static_cast<std::size_t>(p); }
    static constexpr std::size_t tailOffset(std::int32_t p) { return 8 + 8 * static_cast<std::size_t>(p); }
    static constexpr std::size_t kStartMsgsOffset = 44;
    static constexpr std::size_t kNextFreeOffset = 48;
    static constexpr std::size_t kMaxMsgOffset = 52;
    static constexpr std::size_t kCoordinatorWindowOffset = 56;
    static constexpr std::size_t kCreatorFlagOffset = 60;
    // Attached flag of processes 1 to 4 (Parlo and Sifra swapped, as every peer has it).
    static constexpr std::size_t attachedFlagOffset(std::int32_t p) {
        return p == 3 ? 65 : p == 4 ? 64 : kCreatorFlagOffset + static_cast<std::size_t>(p);
    }

    // Receives fault reports (one line each) and trace lines.
    using TextSink = std::function<void(const std::string&)>;

    // Creates or opens the five events and the mutex; the mapping is not touched.
    CMessageArea();
    ~CMessageArea();
    CMessageArea(const CMessageArea&) = delete;
    CMessageArea& operator=(const CMessageArea&) = delete;

    // The creating process only (the coordinator, or a harness playing it): 0 success,
    // 1 the mapping could not be created, 2 it could not be mapped. Sets the creator's
    // attached flag and clears the next four. Call Reset() afterwards.
    int Create(std::int32_t size, const std::string& name);
    // 0 success, 1 no mapping of that name, 2 it could not be mapped (or is smaller than the
    // header). Sets the attached flag of `process` (1 to 4).
    int Attach(const std::string& name, std::int32_t process);
    bool IsAttached() const { return attached_.load(); }
    // Empties every queue: serial 111, heads and tails -1, nextFree 0, maxMsg = size - 68.
    void Reset();

    // 0 queued; 1 `to`/`from` outside 0..4, no room (or an unsound area); 2 `to` == `from`.
    // With assignSerial the serial given out is written into `message`.
    int Enqueue(CMessage& message, bool assignSerial);
    // Takes the first message of queue `queue` that matches the filters into `out`: fromFilter
    // 6 any sender, serialFilter 0 any serial, ops {0} (or empty) any operation. On none, out's
    // to and from become 6 and its serial 0.
    bool Dequeue(std::int32_t queue, std::int32_t fromFilter, std::int32_t serialFilter,
                 std::span<const std::int32_t> ops, CMessage& out);
    bool DequeueFrom(std::int32_t queue, std::int32_t fromFilter, std::int32_t serialFilter, std::int32_t op,
                     CMessage& out);
    bool DequeueFirst(std::int32_t queue, CMessage& out);
    bool DequeueBySerial(std::int32_t queue, std::int32_t serial, CMessage& out);
    // 1 when a new slot fits (compacting the store if needed), 0 when it is full of live
    // messages. Enqueue's helper.
    int MakeRoom();
    // One-line dump: 'H' header counters, 'Q' heads and tails, 'S' the slots of `queue`.
    std::string Status(char kind, std::int32_t queue);
    static std::int32_t BuildStamp() { return talvane::BuildStamp(); }

    // The named event of process 0..4 (the listener waits on Talvane's).
    NamedEvent& event(ProcessId process);
    // True when the mutex and the five events could all be created or opened.
    bool objectsReady() const;
    const NamedMutex& mutex() const { return mutex_; }

    std::int32_t coordinatorWindow();
    // The coordinator's side: announces the window that 1282 posts go to.
    void setCoordinatorWindow(std::int32_t handle);
    std::size_t mappingSize() const { return size_; }
    const std::string& mappingName() const { return name_; }

    // Where faults (unsound area, recovered mutex) are reported: the station log, or any sink.
    void setLog(StationLog* log);
    void setFaultReporter(TextSink reporter) { reporter_ = std::move(reporter); }
    void setTraceSink(TextSink sink) { trace_ = std::move(sink); }

private:
    struct Health {
        bool headerOk = false;
        std::int32_t nextFree = 0;
        std::int32_t maxMsg = 0;
        std::array<bool, kQueueCount> queueOk{};
        bool allOk() const;
    };
    // Takes the mutex; false (reported) when it cannot be had or the object was cut short.
    bool enter(NamedMutexLock& lock);
    bool mappingWhole();
    bool reportCut();
    bool cutMeanwhile();
    std::string statusLocked(char kind, std::int32_t queue);
    // With fixTails (after a process died holding the mutex), a queue whose links are sound
    // gets its tail from them instead of being reported.
    Health inspect(bool fixTails = false);
    std::string checkQueue(std::int32_t p, std::int32_t nextFree, bool fixTail);
    int makeRoomLocked(const Health& health);
    void announceCompacted(const std::array<std::vector<std::int32_t>, kQueueCount>& queues);
    bool slotOk(std::int32_t offset, std::int32_t nextFree) const;
    std::int32_t rd(std::size_t at) const;
    void wr(std::size_t at, std::int32_t v);
    std::int32_t slotField(std::int32_t slot, std::size_t field) const;
    void report(const std::string& text);
    void traceQueues(const char* when);
    void wake(std::int32_t to, std::int32_t from, std::int32_t window);

    std::uint8_t* base_ = nullptr;  // start of the header in the shared view
    std::size_t size_ = 0;
    std::string name_;
    NamedSharedMemory mapping_;
    std::array<NamedEvent, kQueueCount> events_;
    NamedMutex mutex_;
    std::atomic<bool> attached_{false};
    std::atomic<bool> faultReported_{false};
    std::atomic<bool> shrinkReported_{false};
    std::vector<std::uint8_t> slotSeen_;  // inspect()'s scratch: which slots are on a queue
    TextSink reporter_;
    TextSink trace_;
};

}  // namespace talvane
