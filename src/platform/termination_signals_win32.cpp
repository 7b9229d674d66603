// Ctrl-C and Ctrl-Break at the console close as SIGINT does on Linux; closing the console
// window, logging off and shutting down close as SIGHUP does. The console calls the handler on
// a thread of its own; it hands the request to whichever thread waits. A close sent to the
// program's window (`taskkill /pid N` without /f) ends it as SIGTERM does.

#include "platform/termination_signals.h"

#include "platform/win32_support.h"

#include <atomic>

namespace talvane {

namespace {

// Auto-reset: one wait takes one request.
HANDLE g_requested = nullptr;     // Close
HANDLE g_endRequested = nullptr;  // End
std::atomic<bool> g_hangup{false};  // the pending Close came from the console's end, not Ctrl-C

// Windows ends the process as soon as the handler returns from a close, log-off or shutdown
// (and at the latest 5 s after a close): holding the handler lets the program write its
// pending lines and leave by itself first.
constexpr DWORD kSessionEndGraceMs = 4500;

BOOL WINAPI onConsoleControl(DWORD type) { return win32::ConsoleControl(type); }

}  // namespace

void BlockTerminationSignals() {
    if (g_requested != nullptr) return;
    g_requested = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_endRequested = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g_requested != nullptr) SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

std::optional<TerminationSignal> WaitTerminationSignal(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    if (g_requested == nullptr) {
        Sleep(static_cast<DWORD>(ms));
        return std::nullopt;
    }
    if (g_endRequested == nullptr) {
        if (WaitForSingleObject(g_requested, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
        return TerminationSignal{TerminationRequest::Close, g_hangup.exchange(false) ? "Hangup" : "Interrupt"};
    }
    const HANDLE requests[] = {g_endRequested, g_requested};
    switch (WaitForMultipleObjects(2, requests, FALSE, static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0: return TerminationSignal{TerminationRequest::End, "Terminated"};
    case WAIT_OBJECT_0 + 1:
        return TerminationSignal{TerminationRequest::Close, g_hangup.exchange(false) ? "Hangup" : "Interrupt"};
    default: return std::nullopt;
    }
}

// Nothing on Windows watches a descriptor: -1.
TerminationSignalWatch::TerminationSignalWatch() = default;
TerminationSignalWatch::~TerminationSignalWatch() = default;

namespace win32 {

BOOL ConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (g_requested == nullptr) return FALSE;
        SetEvent(g_requested);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (g_requested == nullptr) return FALSE;
        g_hangup = true;
        SetEvent(g_requested);
        Sleep(kSessionEndGraceMs);
        return TRUE;
    default: return FALSE;  // the default ends the process
    }
}

// Heard only where the requests are taken. The window's front end leaves it aside: there a
// close sent to the program reaches the dialog too, as its close box (Cancel).
void RequestEnd() {
    if (g_endRequested != nullptr) SetEvent(g_endRequested);
}

}  // namespace win32

// Windows raises no signal for a failed write.
void IgnoreWriteFailureSignals() {}

}  // namespace talvane
