#pragma once
// Support of the Windows platform tests: a private IPC namespace per test process, and the
// partner process (talvane_win32_partner.exe, beside the test program) of the cross-process
// tests.

#include "platform/win32_support.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace talvane::test {

// Call before any named object is made. The partner inherits the variable and so the names.
inline void usePrivateIpcNamespaceWin32(const std::string& stem) {
    const std::string ns = stem + std::to_string(::GetCurrentProcessId());
    _putenv_s("TALVANE_IPC_NAMESPACE", ns.c_str());
    ::SetEnvironmentVariableA("TALVANE_IPC_NAMESPACE", ns.c_str());
}

inline std::string programDirectory() {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    const auto slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

// A manual-reset event by the suite's naming (NS + name), raw Win32: the partner signals it
// when it holds what the test asked for.
class ReadySignal {
public:
    explicit ReadySignal(const std::string& name)
        : name_(name), handle_(::CreateEventA(nullptr, TRUE, FALSE, win32::objectName(name).c_str())) {}
    ~ReadySignal() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;
    const std::string& name() const { return name_; }
    bool waitFor(DWORD ms) const { return ::WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    void set() const { ::SetEvent(handle_); }

private:
    std::string name_;
    HANDLE handle_;
};

class Partner {
public:
    static constexpr DWORD kGenerousMs = 30000;

    explicit Partner(const std::vector<std::string>& args) {
        std::string command = "\"" + programDirectory() + "\\talvane_win32_partner.exe\"";
        for (const auto& a : args) command += " \"" + a + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        if (::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            ::CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    ~Partner() {
        if (process_ != nullptr) {
            if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 99);
            ::CloseHandle(process_);
        }
    }
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;

    bool started() const { return process_ != nullptr; }
    // The exit code, or -1 when it did not end within the time-out.
    int exitCode(DWORD ms = kGenerousMs) const {
        if (process_ == nullptr || ::WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    // Kills it as the task manager would, and waits until it is gone.
    bool kill() const {
        return process_ != nullptr && ::TerminateProcess(process_, 9) &&
               ::WaitForSingleObject(process_, kGenerousMs) == WAIT_OBJECT_0;
    }

private:
    HANDLE process_ = nullptr;
};

}  // namespace talvane::test
