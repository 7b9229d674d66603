#include "log/debug_ring.h"

#include <algorithm>
#include <cstring>

namespace talvane {

namespace {

using L = DebugAreaLayout;

std::uint32_t load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Parses entries in ring[from, to); stops at the first byte that cannot start an entry.
void parseStretch(const std::uint8_t* ring, std::size_t from, std::size_t to, std::vector<DebugRingEntry>& out) {
    std::size_t p = from;
    while (p + 5 <= to) {
        const std::uint8_t* entry = ring + p;
        // 0x00 is the zeroed tail before a wrap, 0xFF the never-written state.
        if (std::all_of(entry, entry + 4, [](std::uint8_t b) { return b == 0x00; }) ||
            std::all_of(entry, entry + 4, [](std::uint8_t b) { return b == 0xFF; }))
            break;
        const auto* text = reinterpret_cast<const char*>(entry + 4);
        const std::size_t maxLen = to - p - 4;
        const std::size_t len = strnlen(text, maxLen);
        if (len == maxLen) break;  // no terminator inside the stretch: torn or foreign bytes
        out.push_back({p, load32(entry), std::string(text, len)});
        p += len + 5;
    }
}

}  // namespace

void DebugRing::clear() {
    store32(area_ + L::kReservedOffset, 0);
    store32(area_ + L::kWriteOffsetOffset, 0);
    std::memset(area_ + L::kRingOffset, 0xFF, L::kRingSize);
}

void DebugRing::append(std::uint32_t unixSeconds, std::string_view line) {
    if (line.size() > L::kLongestRingLine) line = line.substr(0, L::kLongestRingLine);
    std::uint8_t* ring = area_ + L::kRingOffset;
    std::size_t p = load32(area_ + L::kWriteOffsetOffset);
    // Any process may write the area: an offset beyond the ring starts it afresh.
    if (p > L::kRingSize) p = L::kRingSize;
    const std::size_t room = L::kRingSize - p;
    if (room <= line.size() + 5) {
        std::memset(ring + p, 0, room);
        p = 0;
    }
    store32(ring + p, unixSeconds);
    std::memcpy(ring + p + 4, line.data(), line.size());
    ring[p + 4 + line.size()] = 0;
    store32(area_ + L::kWriteOffsetOffset, static_cast<std::uint32_t>(p + line.size() + 5));
}

void DebugRing::writeFigures(const ProcessFigures& figures) {
    store32(area_ + L::kMinWorkingSetOffset, figures.minWorkingSet);
    store32(area_ + L::kMaxWorkingSetOffset, figures.maxWorkingSet);
    store32(area_ + L::kGdiObjectsOffset, figures.gdiObjects);
    store32(area_ + L::kUserObjectsOffset, figures.userObjects);
    store32(area_ + L::kHeapTotalOffset, figures.heapAllocatedTotal);
}

std::uint32_t readDebugWriteOffset(const std::uint8_t* area) { return load32(area + L::kWriteOffsetOffset); }

std::vector<DebugRingEntry> readDebugRing(const std::uint8_t* area) {
    const std::uint8_t* ring = area + L::kRingOffset;
    const std::size_t p = std::min<std::size_t>(readDebugWriteOffset(area), L::kRingSize);
    std::vector<DebugRingEntry> entries;
    // Entries from before the last wrap lie behind the write offset, the first of them
    // possibly cut by the newest entries: resume after the first terminator found there.
    if (p < L::kRingSize && ring[p] != 0xFF && ring[p] != 0x00) {
        const auto* from = static_cast<const std::uint8_t*>(std::memchr(ring + p, 0, L::kRingSize - p));
        if (from) parseStretch(ring, static_cast<std::size_t>(from - ring) + 1, L::kRingSize, entries);
    }
    parseStretch(ring, 0, p, entries);
    return entries;
}

ProcessFigures readDebugFigures(const std::uint8_t* area) {
    ProcessFigures f;
    f.minWorkingSet = load32(area + L::kMinWorkingSetOffset);
    f.maxWorkingSet = load32(area + L::kMaxWorkingSetOffset);
    f.gdiObjects = load32(area + L::kGdiObjectsOffset);
    f.userObjects = load32(area + L::kUserObjectsOffset);
    f.heapAllocatedTotal = load32(area + L::kHeapTotalOffset);
    return f;
}

}  // namespace talvane
