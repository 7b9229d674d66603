/*
 * Names the simulated library's operations and decides which calls fail on purpose. kOpNames is
 * indexed by the SimDaqOp value, so its order must follow the enum, and the two name functions map
 * both ways through it. SimCallFaults keeps each configured fault with a use counter, and check
 * walks them in their given order for every call.
 */
#include "sim/sim_call_faults.h"

#include <array>
#include <cctype>

namespace talvane {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(SimDaqOp::Count)> kOpNames = {
    "enumBoards", "initBoard", "terminateBoard", "getVersion", "getDriverVersion",
    "enumSubsystems", "getDASS", "getSSCaps", "enumSSCaps",
    "setDataFlow", "setChannelType", "setEncoding", "setRange", "getRange", "setFilterCutoff",
    "getFilterCutoff", "config",
    "getSingleValue", "putSingleValue",
    "setCTMode", "setClockSource", "setClockFrequency", "setExternalClockDivider", "setPulseType",
    "setCascadeMode", "setGateType", "setPulseWidth", "getClockFrequency", "getPulseWidth", "startCT",
    "stopCT",
};

// Each char goes through unsigned char because std::tolower is undefined for negative values other
// than EOF.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool matches(const std::optional<int>& wanted, const std::optional<int>& actual) {
    // An unset filter matches any call; a set one needs the call to carry that value, so a fault
    // on channel 3 never takes a call that has no channel.
    return !wanted || (actual && *actual == *wanted);
}

}  // namespace

std::string_view simDaqOpName(SimDaqOp op) {
    const auto i = static_cast<std::size_t>(op);
    return i < kOpNames.size() ? kOpNames[i] : std::string_view{};
}

std::optional<SimDaqOp> simDaqOpFromName(std::string_view name) {
    for (std::size_t i = 0; i < kOpNames.size(); ++i) {
        if (equalsIgnoringCase(kOpNames[i], name)) return static_cast<SimDaqOp>(i);
    }
    return std::nullopt;
}

SimCallFaults::SimCallFaults(std::vector<SimCallFault> faults) {
    for (auto& f : faults) entries_.push_back({std::move(f), 0});
}

std::optional<DaqStatus> SimCallFaults::check(SimDaqOp op, const SimCallTarget& target) {
    for (auto& e : entries_) {
        const SimCallFault& f = e.fault;
        if (f.operation != op) continue;
        // A fault with times 2 takes two matching calls and is then skipped, leaving the third to
        // a later entry or to the real call.
        if (f.times > 0 && e.used >= f.times) continue;
        if (!matches(f.subsystemType, target.subsystemType) || !matches(f.element, target.element) ||
            !matches(f.channel, target.channel))
            continue;
        ++e.used;
        return f.status;
    }
    return std::nullopt;
}

}  // namespace talvane
