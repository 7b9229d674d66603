#pragma once
// Failing library calls on purpose: a call of a named operation, optionally only on one
// subsystem (type and element) or one channel, returns a chosen status instead of working,
// every time or a given number of times.

#include <optional>
#include <string_view>
#include <vector>

#include "vendor/daq_library.h"
#include "sim/sim_board_models.h"

namespace talvane {

// One per DaqLibrary operation; the names are the operations' own (simDaqOpName).
enum class SimDaqOp {
    EnumBoards, InitBoard, TerminateBoard, GetVersion, GetDriverVersion,
    EnumSubsystems, GetDASS, GetSSCaps, EnumSSCaps,
    SetDataFlow, SetChannelType, SetEncoding, SetRange, GetRange, SetFilterCutoff, GetFilterCutoff, Config,
    GetSingleValue, PutSingleValue,
    SetCTMode, SetClockSource, SetClockFrequency, SetExternalClockDivider, SetPulseType, SetCascadeMode,
    SetGateType, SetPulseWidth, GetClockFrequency, GetPulseWidth, StartCT, StopCT,
    Count
};

std::string_view simDaqOpName(SimDaqOp op);
// Case-insensitive; nullopt for a name that is no operation.
std::optional<SimDaqOp> simDaqOpFromName(std::string_view name);

struct SimCallFault {
    SimDaqOp operation = SimDaqOp::GetSingleValue;
    DaqStatus status = simdaq::kDeviceError;
    std::optional<int> subsystemType;  // ol::kAnalogInput ... ol::kCounterTimer
    std::optional<int> element;        // with subsystemType
    std::optional<int> channel;        // the channel argument of calls that take one
    int times = 0;                     // 0: every matching call
};

// The target of one call, as far as it has one.
struct SimCallTarget {
    std::optional<int> subsystemType;
    std::optional<int> element;
    std::optional<int> channel;
};

class SimCallFaults {
public:
    explicit SimCallFaults(std::vector<SimCallFault> faults = {});
    // Status to return instead of doing the call, or nullopt to do it. The first matching
    // fault counts the call.
    std::optional<DaqStatus> check(SimDaqOp op, const SimCallTarget& target);

private:
    struct Entry {
        SimCallFault fault;
        int used = 0;
    };
    std::vector<Entry> entries_;
};

}  // namespace talvane
