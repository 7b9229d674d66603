#include "messaging/message_area.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/station_log.h"
#include "messaging/message_area_fault_points.h"
#include "platform/window_posts.h"
#include "platform/printf_format.h"

namespace talvane {

namespace fault_points = message_area_fault_points;

namespace {

constexpr std::int32_t kAnyOp = 0;
constexpr std::int32_t kAnySender = toInt(ProcessId::None);
constexpr std::int32_t kAnySerial = 0;

// Field offsets inside a slot: the link, then the message image.
constexpr std::size_t kLinkField = 0;
constexpr std::size_t kImageField = 4;
constexpr std::size_t kFromField = kImageField + 12;
constexpr std::size_t kSerialField = kImageField + 16;
constexpr std::size_t kOpField = kImageField + 20;

bool validProcess(std::int32_t p) { return p >= 0 && p < CMessageArea::kQueueCount; }

std::string format(const char* fmt, ...) TALVANE_PRINTF_FORMAT(1, 2);
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

CMessageArea::TextSink traceFromEnvironment() {
    const char* v = std::getenv(CMessageArea::kTraceVariable);
    if (v == nullptr || std::strcmp(v, "1") != 0) return {};
    // The lines start with a line feed, as on the original debug output; stderr gets one line each.
    return [](const std::string& line) {
        const std::size_t skip = !line.empty() && line.front() == '\n' ? 1 : 0;
        std::fprintf(stderr, "[msgarea] %s\n", line.c_str() + skip);
    };
}

}  // namespace

bool CMessageArea::Health::allOk() const {
    return headerOk && std::all_of(queueOk.begin(), queueOk.end(), [](bool ok) { return ok; });
}

CMessageArea::CMessageArea() : mutex_(NamedMutex::open(kMutexName)), trace_(traceFromEnvironment()) {
    for (std::size_t p = 0; p < events_.size(); ++p) events_[p] = NamedEvent::open(kEventNames[p]);
}

CMessageArea::~CMessageArea() = default;

// ---- set-up --------------------------------------------------------------------------------

int CMessageArea::Create(std::int32_t size, const std::string& name) {
    if (size <= 0) return 1;
    // Whole pages, as the mapping's allocation granularity.
    const auto page = static_cast<std::int64_t>(MappingPageSize());
    const std::int64_t rounded = (static_cast<std::int64_t>(size) + page - 1) / page * page;
    if (rounded > INT32_MAX) return 1;
    NamedSharedMemory m = NamedSharedMemory::createOrOpen(name, static_cast<std::size_t>(rounded));
    if (!m.valid()) return m.failure() == NamedSharedMemory::Failure::Map ? 2 : 1;
    mapping_ = std::move(m);
    mapping_.guard();
    base_ = mapping_.data();
    size_ = mapping_.size();
    name_ = name;
    attached_ = true;
    NamedMutexLock lock(mutex_);
    if (enter(lock)) {
        base_[kCreatorFlagOffset] = 1;
        std::memset(base_ + kCreatorFlagOffset + 1, 0, 4);
    }
    return 0;
}

int CMessageArea::Attach(const std::string& name, std::int32_t process) {
    NamedSharedMemory m = NamedSharedMemory::openExisting(name, true);
    if (!m.valid()) return m.failure() == NamedSharedMemory::Failure::Map ? 2 : 1;
    if (m.size() < static_cast<std::size_t>(kHeaderSize)) return 2;
    // The whole object is mapped and its real size bounds every access; the header's
    // maxMsg + startMsgs is only checked against it, never trusted.
    mapping_ = std::move(m);
    mapping_.guard();
    base_ = mapping_.data();
    size_ = mapping_.size();
    name_ = name;
    attached_ = true;
    if (process >= 1 && process <= 4) {
        NamedMutexLock lock(mutex_);
        if (enter(lock)) base_[attachedFlagOffset(process)] = 1;
    }
    return 0;
}

bool CMessageArea::objectsReady() const {
    return mutex_.valid() && std::all_of(events_.begin(), events_.end(), [](const NamedEvent& e) { return e.valid(); });
}

NamedEvent& CMessageArea::event(ProcessId process) {
    static NamedEvent none;  // processes without a queue have no event
    const std::int32_t p = toInt(process);
    return validProcess(p) ? events_[static_cast<std::size_t>(p)] : none;
}

void CMessageArea::setLog(StationLog* log) {
    if (log == nullptr) {
        reporter_ = {};
        return;
    }
    reporter_ = [log](const std::string& text) { log->LogLine("%s", text.c_str()); };
}

void CMessageArea::Reset() {
    if (!IsAttached()) return;
    NamedMutexLock lock(mutex_);
    if (!enter(lock)) return;
    for (std::int32_t p = 0; p < kQueueCount; ++p) {
        wr(headOffset(p), kNoSlot);
        wr(tailOffset(p), kNoSlot);
    }
    wr(kNextSerialOffset, kResetSerial);
    wr(kStartMsgsOffset, kHeaderSize);
    wr(kNextFreeOffset, 0);
    wr(kMaxMsgOffset, static_cast<std::int32_t>(size_) - kHeaderSize);
}

std::int32_t CMessageArea::coordinatorWindow() {
    if (!IsAttached()) return 0;
    NamedMutexLock lock(mutex_);
    if (!enter(lock)) return 0;
    const std::int32_t window = rd(kCoordinatorWindowOffset);
    return cutMeanwhile() ? 0 : window;
}

void CMessageArea::setCoordinatorWindow(std::int32_t handle) {
    if (!IsAttached()) return;
    NamedMutexLock lock(mutex_);
    if (!enter(lock)) return;
    wr(kCoordinatorWindowOffset, handle);
}

// ---- checks --------------------------------------------------------------------------------

std::int32_t CMessageArea::rd(std::size_t at) const {
    std::int32_t v = 0;
    std::memcpy(&v, base_ + at, sizeof v);
    return v;
}

void CMessageArea::wr(std::size_t at, std::int32_t v) { std::memcpy(base_ + at, &v, sizeof v); }

// A field of the slot at `slot`, which slotOk() has accepted.
std::int32_t CMessageArea::slotField(std::int32_t slot, std::size_t field) const {
    return rd(static_cast<std::size_t>(kHeaderSize + slot) + field);
}

// `nextFree` has been checked against the mapping, so a slot below it is inside the mapping.
bool CMessageArea::slotOk(std::int32_t offset, std::int32_t nextFree) const {
    return offset >= 0 && offset % kSlotSize == 0 && offset <= nextFree - kSlotSize;
}

void CMessageArea::report(const std::string& text) {
    // After a cut the checks read the guard's zero pages, not the area: the cut is what is
    // reported (reportCut), not what they make of the zeros.
    if (mapping_.cut()) return;
    if (reporter_) reporter_(text);
}

bool CMessageArea::enter(NamedMutexLock& lock) {
    // First: every later step may touch any page of the mapping.
    const bool whole = !lock.owns() || mappingWhole();
    if (lock.ownerDied()) {
        if (reporter_)
            reporter_("Message area mutex recovered: a process ended while holding it; the area is checked before use");
        // Enqueue and Dequeue link or unlink a slot before they move the tail, so a process
        // killed between the two leaves sound links and a stale tail: the links hold.
        if (IsAttached() && whole) inspect(true);
    }
    if (!lock.owns()) {
        if (!faultReported_.exchange(true) && reporter_)
            reporter_("Message area fault: its mutex cannot be taken; area not used");
        return false;
    }
    return whole;
}

// Another process of the user may cut the object short (ftruncate) at any moment, even in the
// middle of an access (it need not take the mutex), and touching a page of the mapping beyond
// its new end raises SIGBUS. The mapping is guarded (platform/mapping_guard.h): a fault leaves
// the guard's private zero pages in the area's place, so nothing done after it reaches the
// object, and every operation looks at cut() before it trusts what it read. At entry the
// mapping's last byte is read (no system call), so that a cut made while nobody was inside is
// found before anything is done; after a cut the object's size is asked for at each entry
// until it is whole again, and then it is mapped back in. Said once for each time it is found
// short.
bool CMessageArea::mappingWhole() {
    if (!mapping_.valid()) return true;  // nothing mapped, nothing to cut
    const bool wasCut = mapping_.cut();
    // Said even when the operation that ran into the cut left early and the object was
    // mended since.
    if (wasCut) reportCut();
    if (!mapping_.whole()) return reportCut();
    // Faults found in the zeros were no faults of the area: its own are said afresh.
    if (wasCut) faultReported_ = false;
    shrinkReported_ = false;
    return true;
}

// The cut, said once until the area is found whole again; always false.
bool CMessageArea::reportCut() {
    if (shrinkReported_.exchange(true) || !reporter_) return false;
    const std::int64_t now = mapping_.objectSize();
    // A cut during an access may be mended before it is said.
    if (now >= static_cast<std::int64_t>(size_)) {
        reporter_("Message area fault: the shared object was cut short during an access and is whole again; "
                  "what the access read or wrote after the cut is dropped");
    } else {
        reporter_(format("Message area fault: the shared object is %lld bytes, smaller than the %zu-byte mapping; "
                         "every queue treated as empty until it is whole again",
                         static_cast<long long>(now), size_));
    }
    return false;
}

// After the accesses of an operation: true (reported) when one of them ran into a cut, so
// that what they read is dropped and what they wrote went nowhere.
bool CMessageArea::cutMeanwhile() { return mapping_.cut() && !reportCut(); }

std::string CMessageArea::checkQueue(std::int32_t p, std::int32_t nextFree, bool fixTail) {
    const std::int32_t head = rd(headOffset(p));
    const std::int32_t tail = rd(tailOffset(p));
    if (!fixTail && (head == kNoSlot || tail == kNoSlot))
        return head == tail ? std::string() : format("head %d and tail %d disagree", head, tail);
    const std::int32_t slots = nextFree / kSlotSize;
    std::int32_t last = kNoSlot;
    std::int32_t cur = head;
    for (std::int32_t steps = 0; cur != kNoSlot; ++steps) {
        if (steps >= slots) return "its links loop";
        if (!slotOk(cur, nextFree))
            return format("%s %d is no slot in use (nextFree %d)", steps == 0 ? "head" : "link", cur, nextFree);
        std::uint8_t& seen = slotSeen_[static_cast<std::size_t>(cur / kSlotSize)];
        if (seen != 0) return format("slot %d is reached twice (a loop, or a slot of another queue)", cur);
        seen = 1;
        last = cur;
        cur = slotField(cur, kLinkField);
    }
    if (last == tail) return {};
    if (!fixTail) return format("tail %d is not its last slot %d", tail, last);
    wr(tailOffset(p), last);
    return {};
}

CMessageArea::Health CMessageArea::inspect(bool fixTails) {
    Health h;
    std::string faults;
    const std::int32_t start = rd(kStartMsgsOffset);
    const std::int32_t nextFree = rd(kNextFreeOffset);
    const std::int32_t maxMsg = rd(kMaxMsgOffset);
    const auto storeLimit = static_cast<std::int64_t>(size_) - kHeaderSize;
    if (start != kHeaderSize || maxMsg < 0 || maxMsg > storeLimit || nextFree < 0 || nextFree > maxMsg ||
        nextFree % kSlotSize != 0) {
        faults = format("Message area fault: header startMsgs=%d nextFree=%d maxMsg=%d does not fit the "
                        "%lld-byte mapping; every queue treated as empty",
                        start, nextFree, maxMsg, static_cast<long long>(size_));
    } else {
        h.headerOk = true;
        h.nextFree = nextFree;
        h.maxMsg = maxMsg;
        slotSeen_.assign(static_cast<std::size_t>(nextFree / kSlotSize), 0);
        for (std::int32_t p = 0; p < kQueueCount; ++p) {
            const std::string fault = checkQueue(p, nextFree, fixTails);
            h.queueOk[static_cast<std::size_t>(p)] = fault.empty();
            if (fault.empty()) continue;
            if (!faults.empty()) faults += "; ";
            faults += "Message area fault: queue of " + ProcessName(p) + ": " + fault + "; treated as empty";
        }
    }
    if (faults.empty()) {
        faultReported_ = false;
    } else if (!faultReported_.exchange(true)) {
        report(faults);
    }
    return h;
}

// ---- queue operations ----------------------------------------------------------------------

void CMessageArea::traceQueues(const char* when) {
    if (!trace_) return;
    trace_(format("\nQs %s: Dir=%d:%d  Imv=%d:%d Tal=%d:%d Par=%d:%d Sif=%d:%d", when, rd(headOffset(0)),
                  rd(tailOffset(0)), rd(headOffset(1)), rd(tailOffset(1)), rd(headOffset(2)), rd(tailOffset(2)),
                  rd(headOffset(3)), rd(tailOffset(3)), rd(headOffset(4)), rd(tailOffset(4))));
}

int CMessageArea::Enqueue(CMessage& message, bool assignSerial) {
    const std::int32_t to = message.to();
    const std::int32_t from = message.from();
    if (!validProcess(to) || !validProcess(from)) return 1;
    if (to == from) return 2;
    if (!IsAttached()) return 1;
    fault_points::reach(EnqueueStage::BeforeLock);

    std::int32_t window = 0;
    {
        NamedMutexLock lock(mutex_);
        if (!enter(lock)) return 1;
        const Health h = inspect();
        traceQueues("before");
        if (!h.headerOk || !h.queueOk[static_cast<std::size_t>(to)]) return 1;
        if (makeRoomLocked(h) == 0) return 1;

        // Read again: MakeRoom may have compacted the store.
        const std::int32_t n = rd(kNextFreeOffset);
        const std::int32_t maxMsg = rd(kMaxMsgOffset);
        const std::int32_t tail = rd(tailOffset(to));
        if (maxMsg > static_cast<std::int64_t>(size_) - kHeaderSize || !slotOk(n, maxMsg) ||
            (tail != kNoSlot && !slotOk(tail, n)))
            return 1;

        if (assignSerial) {
            const std::int32_t serial = rd(kNextSerialOffset);
            message.setSerial(serial);
            wr(kNextSerialOffset, static_cast<std::int32_t>(static_cast<std::uint32_t>(serial) + 1));
        }
        // The slot is written whole before the queue links to it: a writer that dies half-way
        // (the mutex is robust, the others go on) leaves it above nextFree, on no queue.
        wr(static_cast<std::size_t>(kHeaderSize + n) + kLinkField, kNoSlot);
        std::uint8_t* image = base_ + kHeaderSize + n + kImageField;
        if (fault_points::armed()) {
            std::uint8_t whole[CMessage::kImageSize];
            message.storeImage(whole);
            std::memcpy(image, whole, sizeof whole / 2);
            fault_points::reach(EnqueueStage::SlotHalfWritten);
        }
        message.storeImage(image);
        wr(kNextFreeOffset, n + kSlotSize);
        if (tail == kNoSlot) {
            wr(headOffset(to), n);
        } else {
            wr(static_cast<std::size_t>(kHeaderSize + tail) + kLinkField, n);
        }
        fault_points::reach(EnqueueStage::LinkedBeforeTail);
        wr(tailOffset(to), n);
        window = rd(kCoordinatorWindowOffset);

        if (trace_) {
            trace_(format("\nQueued to=%s  from=%s  serial=%d", ProcessName(to).c_str(), ProcessName(from).c_str(),
                          message.serial()));
        }
        traceQueues("after");
        if (cutMeanwhile()) return 1;
    }
    fault_points::reach(EnqueueStage::QueuedBeforeWake);
    wake(to, from, window);
    return 0;
}

void CMessageArea::wake(std::int32_t to, std::int32_t from, std::int32_t window) {
    events_[static_cast<std::size_t>(to)].set();
    if (to != toInt(ProcessId::Dirvo)) return;
    // WM_USER + 2 to the coordinator's window: a post, so it never blocks, and a missing or
    // full queue drops it.
    PostToWindow(window, {static_cast<std::int32_t>(kCoordinatorNotice), from, 0});
}

int CMessageArea::MakeRoom() {
    if (!IsAttached()) return 0;
    NamedMutexLock lock(mutex_);
    if (!enter(lock)) return 0;
    return makeRoomLocked(inspect());
}

// Compaction in place, crash-safe: a process killed at any instant of it (the mutex is robust)
// must leave every queued message reachable once, in order, with its serial, and the serial
// counter untouched; a reset followed by a re-queue from a private copy would lose them all.
// The live slots are moved down one at a time, lowest first, to the 204-byte steps from 0 up.
// The step a slot goes to lies below it and is on no queue at that moment (the live slots
// below it already sit at the lower steps), so the slot is first copied there whole, then the
// one head or link that points at it is switched to the copy (a single 4-byte store: the
// message is reached at the old place or the new, never both), then its queue's tail, and
// nextFree is lowered last. What a dead compactor can leave is sound as it is (an unlinked copy
// below nextFree is a freed slot, a nextFree too high wastes room until the next compaction)
// except a tail left on the old place, which the recovery of the mutex mends from the links.
int CMessageArea::makeRoomLocked(const Health& h) {
    if (!h.headerOk) return 0;
    if (h.nextFree + kSlotSize < h.maxMsg) return 1;
    // Compaction rewrites every queue: only a sound area is rewritten.
    if (!h.allOk()) return 0;

    struct Live {
        std::int32_t at;
        std::int32_t queue;
        std::size_t index;  // place in its queue
    };
    // Each queue's slots, oldest first; inspect() has just walked these links under the mutex.
    std::array<std::vector<std::int32_t>, kQueueCount> queues;
    std::vector<Live> live;
    const std::int32_t slots = h.nextFree / kSlotSize;
    for (std::int32_t p = 0; p < kQueueCount; ++p) {
        auto& q = queues[static_cast<std::size_t>(p)];
        for (std::int32_t cur = rd(headOffset(p)); cur != kNoSlot; cur = slotField(cur, kLinkField)) {
            if (static_cast<std::int32_t>(live.size()) >= slots || !slotOk(cur, h.nextFree)) return 0;
            live.push_back({cur, p, q.size()});
            q.push_back(cur);
        }
    }
    std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.at < b.at; });

    std::int32_t to = 0;
    bool moved = false;
    for (const Live& slot : live) {
        if (slot.at != to) {
            auto& q = queues[static_cast<std::size_t>(slot.queue)];
            std::memcpy(base_ + kHeaderSize + to, base_ + kHeaderSize + slot.at, static_cast<std::size_t>(kSlotSize));
            fault_points::reach(EnqueueStage::CompactionCopied);
            const std::size_t pointer = slot.index == 0
                                            ? headOffset(slot.queue)
                                            : static_cast<std::size_t>(kHeaderSize + q[slot.index - 1]) + kLinkField;
            wr(pointer, to);
            if (rd(tailOffset(slot.queue)) == slot.at) {
                fault_points::reach(EnqueueStage::CompactionLinkedBeforeTail);
                wr(tailOffset(slot.queue), to);
            }
            q[slot.index] = to;
            moved = true;
            fault_points::reach(EnqueueStage::CompactionMoved);
        }
        to += kSlotSize;
    }
    if (moved) fault_points::reach(EnqueueStage::CompactedBeforeNextFree);
    wr(kNextFreeOffset, to);
    announceCompacted(queues);
    return to + kSlotSize < h.maxMsg ? 1 : 0;
}

// As the suite's own compaction re-queues every message through Enqueue, each one is traced
// and its receiver woken again (Dirvo also gets a new WM_USER + 2 for each of its messages).
void CMessageArea::announceCompacted(const std::array<std::vector<std::int32_t>, kQueueCount>& queues) {
    const std::int32_t window = rd(kCoordinatorWindowOffset);
    for (std::int32_t p = 0; p < kQueueCount; ++p) {
        for (const std::int32_t at : queues[static_cast<std::size_t>(p)]) {
            const std::int32_t from = slotField(at, kFromField);
            if (trace_) {
                traceQueues("before");
                trace_(format("\nQueued to=%s  from=%s  serial=%d", ProcessName(p).c_str(), ProcessName(from).c_str(),
                              slotField(at, kSerialField)));
                traceQueues("after");
            }
            wake(p, from, window);
        }
    }
}

bool CMessageArea::Dequeue(std::int32_t queue, std::int32_t fromFilter, std::int32_t serialFilter,
                           std::span<const std::int32_t> ops, CMessage& out) {
    const auto none = [&out] {
        out.setFrom(ProcessId::None);
        out.setTo(ProcessId::None);
        out.setSerial(0);
        return false;
    };
    if (!IsAttached() || !validProcess(queue)) return none();
    NamedMutexLock lock(mutex_);
    if (!enter(lock)) return none();
    const Health h = inspect();
    if (!h.headerOk || !h.queueOk[static_cast<std::size_t>(queue)]) return none();

    const bool anyOp = ops.empty() || (ops.size() == 1 && ops[0] == kAnyOp);
    const std::int32_t slots = h.nextFree / kSlotSize;
    std::int32_t nextFree = h.nextFree;
    // A message without a sender cannot be answered and must not be acted on: it is taken out,
    // reported, and the search goes on, so the messages behind it are not stranded.
    for (;;) {
        std::int32_t cur = rd(headOffset(queue));
        std::int32_t prev = kNoSlot;
        if (serialFilter != kAnySerial || fromFilter != kAnySender || !anyOp) {
            for (std::int32_t steps = 0; cur != kNoSlot; ++steps) {
                if (steps >= slots || !slotOk(cur, nextFree)) return none();
                const bool match =
                    (serialFilter == kAnySerial || slotField(cur, kSerialField) == serialFilter) &&
                    (fromFilter == kAnySender || slotField(cur, kFromField) == fromFilter) &&
                    (anyOp || std::find(ops.begin(), ops.end(), slotField(cur, kOpField)) != ops.end());
                if (match) break;
                prev = cur;
                cur = slotField(cur, kLinkField);
            }
        }
        if (cur == kNoSlot || !slotOk(cur, nextFree)) return none();

        out.loadImage(base_ + kHeaderSize + cur + kImageField);
        const std::int32_t next = slotField(cur, kLinkField);
        if (prev == kNoSlot) {
            wr(headOffset(queue), next);
        } else {
            wr(static_cast<std::size_t>(kHeaderSize + prev) + kLinkField, next);
        }
        if (rd(tailOffset(queue)) == cur) wr(tailOffset(queue), prev);
        if (cur + kSlotSize == nextFree) {
            nextFree = cur;
            wr(kNextFreeOffset, cur);
        }
        if (cutMeanwhile()) return none();
        if (out.from() != kAnySender) return true;
        report(format("Dropped message with no sender: op=%s serial=%d", OpName(out.op()), out.serial()));
    }
}

bool CMessageArea::DequeueFrom(std::int32_t queue, std::int32_t fromFilter, std::int32_t serialFilter,
                               std::int32_t op, CMessage& out) {
    const std::int32_t ops[1] = {op};
    return Dequeue(queue, fromFilter, serialFilter, ops, out);
}

bool CMessageArea::DequeueFirst(std::int32_t queue, CMessage& out) {
    return DequeueFrom(queue, kAnySender, kAnySerial, kAnyOp, out);
}

bool CMessageArea::DequeueBySerial(std::int32_t queue, std::int32_t serial, CMessage& out) {
    return DequeueFrom(queue, kAnySender, serial, kAnyOp, out);
}

std::string CMessageArea::Status(char kind, std::int32_t queue) {
    if (!IsAttached()) return {};
    NamedMutexLock lock(mutex_);
    if (!enter(lock)) return {};
    std::string text = statusLocked(kind, queue);
    return cutMeanwhile() ? std::string() : text;
}

std::string CMessageArea::statusLocked(char kind, std::int32_t queue) {
    switch (kind) {
        case 'H':
            return format("nextMessageSerial=%d  startMsgs=%d  nextFree=%d  maxMsg=%d", rd(kNextSerialOffset),
                          rd(kStartMsgsOffset), rd(kNextFreeOffset), rd(kMaxMsgOffset));
        case 'Q':
            return format("Dirvo=%d:%d  Imvex=%d:%d  Talvane=%d:%d  Parlo=%d:%d  Sifra=%d:%d", rd(headOffset(0)),
                          rd(tailOffset(0)), rd(headOffset(1)), rd(tailOffset(1)), rd(headOffset(2)),
                          rd(tailOffset(2)), rd(headOffset(3)), rd(tailOffset(3)), rd(headOffset(4)),
                          rd(tailOffset(4)));
        case 'S': {
            if (!validProcess(queue)) return {};
            const Health h = inspect();
            if (!h.headerOk || !h.queueOk[static_cast<std::size_t>(queue)]) return {};
            std::string text;
            const std::int32_t slots = h.nextFree / kSlotSize;
            std::int32_t cur = rd(headOffset(queue));
            for (std::int32_t steps = 0; cur != kNoSlot && steps < slots && slotOk(cur, h.nextFree); ++steps) {
                text += format("  %d:%s%d", cur, ProcessName(slotField(cur, kFromField)).substr(0, 2).c_str(),
                               slotField(cur, kSerialField));
                cur = slotField(cur, kLinkField);
            }
            return text;
        }
        default:
            return {};
    }
}

}  // namespace talvane
