#pragma once
// Widgets live on the GUI thread only. Core code may call the window's view or the operator
// prompt from its worker threads, as the Windows calls allowed; these helpers carry such a
// call over to the GUI thread and wait for it, as a message sent to a window waits.

#include <functional>

namespace talvane {

bool onGuiThread();
// Runs fn on the GUI thread and returns when it has run: inline on the GUI thread itself,
// else queued there with the caller blocked. Needs a running event loop on the GUI thread.
void runOnGuiThread(const std::function<void()>& fn);

}  // namespace talvane
