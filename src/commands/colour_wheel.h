#pragma once
// The colour filter wheels: found and opened once at start-up (FilterWheelInit, only when
// FilterType is 4), then positioned and read back by the Filter requests (mechanisms.h) and
// by the operator's position field. Every library call leaves its line in the station log.
// Runs on the main window thread only.

#include <array>
#include <cstdint>
#include <string>

#include "platform/thread_check.h"
#include "vendor/filter_wheel_library.h"

namespace talvane {

class StationLog;
class StationEvents;

struct WheelRecord {
    std::string fileName;   // as the library lists it, at most 259 characters
    std::string modelName;  // at most 29 characters
    FliDevice device = fli::kInvalidDevice;
    std::int32_t hwRev = 0;
    std::int32_t fwRev = 0;
    std::int32_t nFilters = 0;
    std::int32_t currentPosition = 0;  // last known: set by every good read and every set
};

class ColourWheel {
public:
    static constexpr int kMaxWheels = 3;
    // Results of the two operations besides the library's own.
    static constexpr int kNoSuchWheel = 999;
    static constexpr int kNoSuchPosition = 998;

    static constexpr const char* kDebugFileName = "FliDebug.txt";
    static constexpr long kDebugLevel = 7;
    static constexpr std::size_t kLibVersionBytes = 80;
    static constexpr std::size_t kMaxFileNameLength = 259;
    static constexpr std::size_t kMaxModelNameLength = 29;

    ColourWheel(FilterWheelLibrary& library, StationLog& log);

    // Lists, opens and reads every wheel (at most 3); returns FLIFreeList's result.
    int FilterWheelInit();
    // 999 for a wheel not in use; otherwise the first failing library result or 0. A good read
    // makes `position` the wheel's current position; a failed one leaves both `position` and
    // the current position as they were. `remaining` is written only after a good read.
    int FilterWheelPositionGet(int wheel, int& position, int& remaining);
    // 999 for a wheel not in use, 998 for a position the wheel lacks (nothing recorded);
    // otherwise the position becomes the current one whatever the library answers, and the
    // result is the first failing library result or 0.
    int FilterWheelSetPosition(int wheel, int position, int& remaining);

    // Where each wheel's last known position is shown; null for nowhere.
    void setEvents(StationEvents* events) { events_ = events; }

    int wheelCount() const { return nWheels_; }
    // The last known position of a wheel in use, 0 for any other wheel number.
    int lastKnownPosition(int wheel) const;
    // The record of a wheel in use; nullptr for any other wheel number.
    const WheelRecord* record(int wheel) const;

private:
    bool inUse(int wheel) const { return wheel >= 0 && wheel < nWheels_; }
    int readSteps(WheelRecord& w, int& remaining);

    FilterWheelLibrary& library_;
    StationLog& log_;
    std::array<WheelRecord, kMaxWheels> wheels_{};
    int nWheels_ = 0;
    StationEvents* events_ = nullptr;
    ThreadAffinity thread_;
};

}  // namespace talvane
