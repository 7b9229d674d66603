#pragma once
// Messages as people read and type them: process and operation names back to numbers, and a
// decoded description of a record (used by talvane-peer and for diagnostics).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "messaging/message.h"

namespace talvane {

// The operation numbers that process p performs, first and last; an empty range (first >
// last) for a value that is no process with a queue.
std::pair<std::int32_t, std::int32_t> OpRangeOf(std::int32_t process);

// A process by name (case, blanks and underscores ignored) or number 0 to 6.
std::optional<std::int32_t> ProcessFromText(std::string_view text);

// An operation by number, by "Process.Name", or by name: display names repeat across the
// ranges, so the ranges of `preferred` processes are searched first, in order, then all.
std::optional<std::int32_t> OpFromText(std::string_view text, std::span<const std::int32_t> preferred = {});

// True when `op` is displayed under `name` (case, blanks and underscores ignored).
bool OpShowsAs(std::int32_t op, std::string_view name);

// One header line ("from=Talvane(2) to=Dirvo(0) op=35 (Identify) serial=..."), then the
// parameters as the operation defines them (Identify, State and DigitalIn replies, the end
// of a pulse-driven move, Position requests and answers), else the first paramCount int32
// words. Lines end with '\n'.
std::string DescribeMessage(const CMessage& message);

}  // namespace talvane
