/*
 * Each call makes a new Win32WindowThread, owned by the caller.
 */
#include "platform/system_window_thread.h"

#include "platform/win32_window_thread.h"

namespace talvane {

std::unique_ptr<RunnableWindowThread> MakeSystemWindowThread() {
    return std::make_unique<Win32WindowThread>();
}

}  // namespace talvane
