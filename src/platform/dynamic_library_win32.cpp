/*
 * Loads a library through LoadLibraryW and looks up its exports, turning Windows error codes into
 * readable reasons. open converts the UTF-8 path to UTF-16 and loads it with this thread's error
 * dialogs suppressed. The resulting Win32Library cannot be copied and frees the module when it is
 * destroyed.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

namespace talvane {

namespace {

// "error 126: The specified module could not be found" (the system's words, their full stop left off).
std::string win32Reason(DWORD code) {
    std::string text = "error " + std::to_string(code);
    char* message = nullptr;
    // The system allocates the buffer itself and stores its address in message, which is why it is
    // released with LocalFree below.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        // The system's text ends in a full stop and a line break; trailing line breaks, blanks and
        // full stops are stripped before the text is appended.
        std::string words(message, length);
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) words.pop_back();
        if (!words.empty()) text += ": " + words;
    }
    if (message != nullptr) ::LocalFree(message);
    return text;
}

std::wstring wide(const std::string& utf8) {
    // Passing -1 makes the count include the terminating NUL, which the resize below drops; an
    // empty input gives an empty result.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), length);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

std::string narrow(const std::wstring& text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length - 1));
    return utf8;
}

class Win32Library : public DynamicLibrary {
public:
    explicit Win32Library(HMODULE module) : module_(module) {}
    Win32Library(const Win32Library&) = delete;
    Win32Library& operator=(const Win32Library&) = delete;
    ~Win32Library() override { ::FreeLibrary(module_); }

    void* symbol(const char* name, std::string& error) const override {
        const FARPROC address = ::GetProcAddress(module_, name);
        if (address == nullptr) error = std::string(name) + ": " + win32Reason(::GetLastError());
        return reinterpret_cast<void*>(address);
    }

    std::string file() const override {
        // Long enough for any path the system takes (32767 characters).
        std::wstring path(32768, L'\0');
        const DWORD length = ::GetModuleFileNameW(module_, path.data(), static_cast<DWORD>(path.size()));
        // A length equal to the buffer size means the path was cut short, so it is treated as a
        // failure.
        if (length == 0 || length >= path.size()) return {};
        return narrow(path.substr(0, length));
    }

private:
    HMODULE module_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error) {
    const std::wstring name = wide(path);
    // A library that cannot be loaded must not stop the station with a system dialog.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    const HMODULE module = name.empty() ? nullptr : ::LoadLibraryW(name.c_str());
    // The code is read before the error mode is restored, so that no later call can replace the
    // code of the failed load.
    const DWORD code = ::GetLastError();
    ::SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) {
        // An empty name means the path was empty or did not convert; LoadLibraryW was never
        // called, so ERROR_INVALID_NAME is reported instead.
        error = path + ": " + win32Reason(name.empty() ? ERROR_INVALID_NAME : code);
        return nullptr;
    }
    return std::make_unique<Win32Library>(module);
}

}  // namespace talvane
