// Named auto-reset events as Windows named events "NS<name>" (auto-reset, created not
// signalled). SetEvent on a signalled event changes nothing; a wait that returns signalled
// resets it, and a set with no waiter stays until the next wait. The event's name lives while
// a handle to it is open, so unlink() has nothing to remove.

#include "platform/named_event.h"

#include "platform/win32_support.h"

#include <algorithm>

namespace talvane {

void NamedEvent::HandleCloser::operator()(void* handle) const { ::CloseHandle(handle); }

NamedEvent NamedEvent::open(const std::string& name) {
    NamedEvent e;
    e.name_ = name;
    const HANDLE h = ::CreateEventA(nullptr, FALSE, FALSE, win32::objectName(name).c_str());
    if (h == nullptr) {
        e.error_ = win32::lastErrno();
        return e;
    }
    e.created_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
    e.handle_.reset(h);
    return e;
}

bool NamedEvent::unlink(const std::string&) { return true; }

bool NamedEvent::set() { return valid() && ::SetEvent(handle_.get()) != 0; }

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
    if (!valid()) return false;
    // INFINITE is 0xFFFFFFFF: longer time-outs stop just short of it.
    const auto ms = timeout.count() <= 0 ? 0 : std::min<std::int64_t>(timeout.count(), INFINITE - 1);
    return ::WaitForSingleObject(handle_.get(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

bool NamedEvent::wait() { return valid() && ::WaitForSingleObject(handle_.get(), INFINITE) == WAIT_OBJECT_0; }

}  // namespace talvane
