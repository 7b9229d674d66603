// Puts arbitrary bytes into the shared message area, as a broken or hostile peer could, then
// runs every queue operation on it: nothing may be read or written outside the mapping (ASan;
// a compaction moves slots within the mapping itself), a dequeued message is a whole
// 200-byte image that was in a slot, an empty result says so, and a queued message is stored
// whole at the tail of its queue.
//
// Input: a set-up byte (messages queued first, and whether the input overwrites the start of
// the mapping), the overwrite, patches (offset, length, bytes), then operations.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/shared_memory.h"
#include "support/ipc_namespace.h"

namespace {

using talvane::CMessage;
using talvane::CMessageArea;
using talvane::fuzz::FuzzInput;

// A small store (19 slots) so that compaction and a full store come quickly.
constexpr std::int32_t kAreaSize = 4096;
constexpr int kMaxOperations = 64;

struct Area {
    Area() {
        talvane::NamedSharedMemory::unlink(CMessageArea::kAreaName);
        FUZZ_CHECK(area.Create(kAreaSize, CMessageArea::kAreaName) == 0);
        raw = talvane::NamedSharedMemory::openExisting(CMessageArea::kAreaName, true);
        FUZZ_CHECK(raw.valid() && raw.size() == area.mappingSize());
        area.setFaultReporter([](const std::string&) {});
    }
    CMessageArea area;
    talvane::NamedSharedMemory raw;  // the same object, as a peer writes it
};

Area& sharedArea() {
    static Area a;
    return a;
}

std::int32_t rawWord(const std::uint8_t* base, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, base + at, 4);
    return v;
}

// The queue or process numbers worth trying: the five queues, All, None and a few outside.
std::int32_t processFrom(std::uint8_t b) { return static_cast<std::int32_t>(b % 9) - 1; }

CMessage messageFrom(FuzzInput& in) {
    CMessage m;
    CMessage::Image image{};
    in.fill(image.data(), image.size());
    m.loadImage(image.data());
    m.setTo(processFrom(in.byte()));
    m.setFrom(processFrom(in.byte()));
    return m;
}

// A message that Dequeue reports taken must be a slot image of the area as it was before.
void checkTakenFromSlot(const CMessage& out, const std::vector<std::uint8_t>& before) {
    const std::int32_t nextFree = rawWord(before.data(), CMessageArea::kNextFreeOffset);
    for (std::int64_t slot = 0; slot + CMessageArea::kSlotSize <= nextFree; slot += CMessageArea::kSlotSize) {
        const std::size_t image = static_cast<std::size_t>(CMessageArea::kHeaderSize + slot + 4);
        if (image + CMessage::kImageSize > before.size()) break;
        if (std::memcmp(before.data() + image, out.image().data(), CMessage::kImageSize) == 0) return;
    }
    FUZZ_CHECK(!"a dequeued message that was in no slot");
}

void checkNone(const CMessage& out) {
    FUZZ_CHECK(out.to() == 6 && out.from() == 6 && out.serial() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talvane::test::usePrivateIpcNamespace("tvfuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Area& a = sharedArea();
    CMessageArea& area = a.area;
    std::uint8_t* const base = a.raw.data();
    const std::size_t mapped = a.raw.size();
    FuzzInput in(data, size);

    // A sound area with some messages queued, so that patches land on real queues.
    area.Reset();
    const std::uint8_t setup = in.byte();
    for (int i = 0; i < (setup & 0x1F); ++i) {
        CMessage m;
        m.setTo(i % 5);
        m.setFrom((i + 1 + (setup >> 5)) % 5);
        m.setOp(i);
        area.Enqueue(m, true);
    }
    if ((setup & 0x80) != 0) in.fill(base, std::min<std::size_t>(in.u16(), mapped));
    for (int patches = in.byte() % 8; patches > 0; --patches) {
        const std::size_t at = in.u16() % mapped;
        const std::size_t length = std::min<std::size_t>(in.byte() % 16 + 1, mapped - at);
        in.fill(base + at, length);
    }

    std::vector<std::uint8_t> before;
    CMessage out;
    for (int n = 0; n < kMaxOperations && !in.empty(); ++n) {
        const std::uint8_t what = in.byte();
        const std::int32_t queue = processFrom(in.byte());
        before.assign(base, base + mapped);
        bool taken = false;
        switch (what % 7) {
            case 0: {
                std::int32_t ops[3] = {};
                const std::size_t count = in.byte() % 4;
                for (std::size_t i = 0; i < count; ++i) ops[i] = in.byte() % 84;
                const std::int32_t from = processFrom(in.byte());
                const std::int32_t serial = in.flag() ? 0 : in.i32();
                taken = area.Dequeue(queue, from, serial, std::span<const std::int32_t>(ops, count), out);
                break;
            }
            case 1: {
                const std::int32_t from = processFrom(in.byte());
                const std::int32_t op = in.byte() % 84;
                taken = area.DequeueFrom(queue, from, 0, op, out);
                break;
            }
            case 2: taken = area.DequeueFirst(queue, out); break;
            case 3: {
                const std::int32_t serial = in.flag() ? 111 + in.byte() % 32 : in.i32();
                taken = area.DequeueBySerial(queue, serial, out);
                break;
            }
            case 4: {
                static const char kinds[] = "HQSX";
                (void)area.Status(kinds[in.byte() % 4], queue);
                continue;
            }
            case 5: {
                CMessage m = messageFrom(in);
                const bool assignSerial = in.flag();
                const int result = area.Enqueue(m, assignSerial);
                FUZZ_CHECK(result >= 0 && result <= 2);
                if (result == 0) {
                    // Stored whole, at the tail of its queue, as the last slot in use.
                    const std::int32_t tail = rawWord(base, CMessageArea::tailOffset(m.to()));
                    const std::int32_t nextFree = rawWord(base, CMessageArea::kNextFreeOffset);
                    FUZZ_CHECK(tail >= 0 && tail + CMessageArea::kSlotSize == nextFree);
                    const std::size_t image = static_cast<std::size_t>(CMessageArea::kHeaderSize + tail + 4);
                    FUZZ_CHECK(image + CMessage::kImageSize <= mapped);
                    FUZZ_CHECK(std::memcmp(base + image, m.image().data(), CMessage::kImageSize) == 0);
                }
                continue;
            }
            default: {
                if (area.MakeRoom() == 1) {
                    const std::int32_t nextFree = rawWord(base, CMessageArea::kNextFreeOffset);
                    const std::int32_t maxMsg = rawWord(base, CMessageArea::kMaxMsgOffset);
                    FUZZ_CHECK(static_cast<std::int64_t>(nextFree) + CMessageArea::kSlotSize < maxMsg);
                }
                continue;
            }
        }
        if (taken) {
            checkTakenFromSlot(out, before);
        } else {
            checkNone(out);
        }
    }
    return 0;
}
