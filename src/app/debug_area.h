#pragma once
// The debug area "TalvaneDebug": named shared memory that outside tools read while Talvane
// runs (see log/debug_ring.h for its layout).

#include <cstdint>

#include "platform/shared_memory.h"

namespace talvane {

constexpr const char* kDebugAreaName = "TalvaneDebug";

class DebugArea {
public:
    enum class Result { Ok, CreateFailed, MapFailed };

    // Creates the area (or uses the one that exists), maps it and clears it.
    Result create();
    std::uint8_t* data() { return memory_.data(); }
    // After a failed create(): errno of the failing step.
    int error() const { return memory_.error(); }

private:
    NamedSharedMemory memory_;
};

}  // namespace talvane
