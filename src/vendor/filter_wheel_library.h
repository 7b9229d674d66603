#pragma once
// The colour filter wheel's USB library, as the station code uses it: only the calls the
// wheel operations make, named as the library publishes them. Every call returns a status,
// 0 for success and otherwise the library's error code (the real library gives negative
// errno values), which callers log as a number and never translate.
// Backends: the simulated wheel (sim/sim_filter_wheel.h, the default) and the real library
// (hw/fli_filter_wheel.h).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace talvane {

using FliStatus = int;
using FliDevice = long;  // the library's device handle

namespace fli {
constexpr FliStatus kSuccess = 0;
constexpr FliDevice kInvalidDevice = -1;
// Domain of a filter wheel on USB: interface 0x02 | device type 0x200.
constexpr long kDomainUsbFilterWheel = 0x202;
constexpr long kDomainInterfaceMask = 0x000F;
constexpr long kDomainDeviceMask = 0x0F00;
}  // namespace fli

class FilterWheelLibrary {
public:
    virtual ~FilterWheelLibrary() = default;

    // Library debug output goes to `host` (a file name) at `level`.
    virtual FliStatus FLISetDebugLevel(const std::string& host, long level) = 0;
    // The version text, NUL-terminated within `length` bytes.
    virtual FliStatus FLIGetLibVersion(char* version, std::size_t length) = 0;
    // The devices of `domain`, each entry "file name;model name", in the library's order (the
    // empty entry that ends the library's own list is not included). The list stays the
    // library's until FLIFreeList.
    virtual FliStatus FLIList(long domain, std::vector<std::string>& names) = 0;
    // Frees the list the last FLIList gave; `names` is emptied.
    virtual FliStatus FLIFreeList(std::vector<std::string>& names) = 0;
    virtual FliStatus FLIOpen(FliDevice& device, const std::string& fileName, long domain) = 0;
    virtual FliStatus FLIGetHWRevision(FliDevice device, long& revision) = 0;
    virtual FliStatus FLIGetFWRevision(FliDevice device, long& revision) = 0;
    virtual FliStatus FLIGetFilterCount(FliDevice device, long& count) = 0;
    virtual FliStatus FLIGetFilterPos(FliDevice device, long& position) = 0;
    // Commands a move; the wheel may still be turning when the call returns.
    virtual FliStatus FLISetFilterPos(FliDevice device, long position) = 0;
    // Motor steps still to go; 0 when the wheel stands still.
    virtual FliStatus FLIGetStepsRemaining(FliDevice device, long& steps) = 0;
};

}  // namespace talvane
