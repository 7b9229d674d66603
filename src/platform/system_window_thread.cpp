/*
 * Each call makes a new headless window thread, owned by the caller.
 */
#include "platform/system_window_thread.h"

#include "platform/headless_window_thread.h"

namespace talvane {

std::unique_ptr<RunnableWindowThread> MakeSystemWindowThread() {
    return std::make_unique<HeadlessWindowThread>();
}

}  // namespace talvane
