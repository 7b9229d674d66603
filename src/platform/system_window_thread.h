#pragma once
// The window thread that `talvane --headless` runs on: the headless loop on Linux, a real
// hidden window and its message loop on Windows. Made on, and run by, the calling thread.

#include <memory>

#include "platform/window_thread.h"

namespace talvane {

std::unique_ptr<RunnableWindowThread> MakeSystemWindowThread();

}  // namespace talvane
