#pragma once
// The debug area's layout and its text ring: every station log line is mirrored here so that
// an outside tool can read the last few kilobytes of the log while Talvane runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_figures.h"

namespace talvane {

struct DebugAreaLayout {
    static constexpr std::size_t kSize = 14036;
    static constexpr std::size_t kReservedOffset = 0;
    static constexpr std::size_t kWriteOffsetOffset = 4;
    static constexpr std::size_t kRingOffset = 8;
    static constexpr std::size_t kRingSize = 14000;
    static constexpr std::size_t kMinWorkingSetOffset = 14016;
    static constexpr std::size_t kMaxWorkingSetOffset = 14020;
    static constexpr std::size_t kGdiObjectsOffset = 14024;
    static constexpr std::size_t kUserObjectsOffset = 14028;
    static constexpr std::size_t kHeapTotalOffset = 14032;
    // An entry is a 4-byte time, the line and its NUL; it must leave at least one byte of room.
    static constexpr std::size_t kLongestRingLine = kRingSize - 6;
};

// Writer over a mapped area of DebugAreaLayout::kSize bytes (not owned).
class DebugRing {
public:
    explicit DebugRing(std::uint8_t* area) : area_(area) {}

    // Start-up state: reserved word and write offset 0, every ring byte 0xFF.
    void clear();
    // Appends one entry, wrapping to offset 0 (with the tail zeroed) when it does not fit.
    // A line too long for the ring is stored cut to the longest that fits.
    void append(std::uint32_t unixSeconds, std::string_view line);
    void writeFigures(const ProcessFigures& figures);

private:
    std::uint8_t* area_;
};

struct DebugRingEntry {
    std::size_t offset;  // ring offset of the entry
    std::uint32_t unixSeconds;
    std::string text;
};

// Reads the ring's entries oldest first: those behind the write offset (from before the last
// wrap; the one the newest entry cut into is dropped), then those from 0 up to the write
// offset. Unwritten (0xFF) and zeroed stretches end a run of entries.
std::vector<DebugRingEntry> readDebugRing(const std::uint8_t* area);
std::uint32_t readDebugWriteOffset(const std::uint8_t* area);
ProcessFigures readDebugFigures(const std::uint8_t* area);

}  // namespace talvane
