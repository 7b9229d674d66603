#pragma once
// The debug area "TalvaneDebug": named shared memory that outside tools read while Talvane
// runs (see log/debug_ring.h for its layout).

#include <cstdint>

#include "platform/shared_memory.h"
#include "suite/suite_names.h"

namespace talvane {

constexpr const char* kDebugAreaName = suite::kDebugAreaName;

class DebugArea {
public:
    enum class Result { Ok, CreateFailed, MapFailed };

    // Creates the area (or uses the one that exists), maps it, guards the mapping against a
    // cut by another process (platform/mapping_guard.h) and clears it.
    Result create();
    std::uint8_t* data() { return memory_.data(); }
    // After a failed create(): errno of the failing step.
    int error() const { return memory_.error(); }
    // For the station log, which writes it and looks after its cuts.
    NamedSharedMemory* mapping() { return &memory_; }

private:
    NamedSharedMemory memory_;
};

}  // namespace talvane
