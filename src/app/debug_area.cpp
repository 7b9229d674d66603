/*
 * Sets up the debug area: it creates or opens the named mapping, reports which step failed, then
 * guards the mapping and clears its ring.
 */
#include "app/debug_area.h"

#include "log/debug_ring.h"

namespace talvane {

DebugArea::Result DebugArea::create() {
    memory_ = NamedSharedMemory::createOrOpen(kDebugAreaName, DebugAreaLayout::kSize);
    if (!memory_.valid())
        return memory_.failure() == NamedSharedMemory::Failure::Map ? Result::MapFailed : Result::CreateFailed;
    memory_.guard();
    DebugRing(memory_.data()).clear();
    return Result::Ok;
}

}  // namespace talvane
