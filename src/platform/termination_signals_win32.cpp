// Ctrl-C and Ctrl-Break at the console close as SIGINT does on Linux. The console calls the
// handler on a thread of its own; it hands the request to whichever thread waits.

#include "platform/termination_signals.h"

#include "platform/win32_support.h"

namespace talvane {

namespace {

HANDLE g_requested = nullptr;  // auto-reset: one wait takes one request

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;  // the default ends the process
    SetEvent(g_requested);
    return TRUE;
}

}  // namespace

void BlockTerminationSignals() {
    if (g_requested != nullptr) return;
    g_requested = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g_requested != nullptr) SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

std::optional<TerminationSignal> WaitTerminationSignal(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    if (g_requested == nullptr) {
        Sleep(static_cast<DWORD>(ms));
        return std::nullopt;
    }
    if (WaitForSingleObject(g_requested, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
    return TerminationSignal{TerminationRequest::Close, "Interrupt"};
}

// Windows raises no signal for a failed write.
void IgnoreWriteFailureSignals() {}

}  // namespace talvane
