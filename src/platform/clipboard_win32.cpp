// The clipboards of the Windows build: the memory clipboard of the tests and headless runs
// (the same as clipboard.cpp) and the system's own clipboard as ANSI text.

#include "platform/clipboard.h"
#include "platform/win32_clipboard.h"

#include <windows.h>

#include <cstring>

namespace talvane {

bool MemoryClipboard::setText(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (busy) return false;
    text_ = bytes;
    return true;
}

std::string MemoryClipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

bool Win32Clipboard::setText(const std::string& bytes) {
    if (!::OpenClipboard(static_cast<HWND>(owner_))) return false;
    ::EmptyClipboard();
    // The text format ends at a NUL: one is added when the bytes do not end in one.
    const bool terminated = !bytes.empty() && bytes.back() == '\0';
    const std::size_t size = bytes.size() + (terminated ? 0 : 1);
    bool handedOver = false;
    if (HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size)) {
        if (void* p = ::GlobalLock(block)) {
            std::memcpy(p, bytes.data(), bytes.size());
            if (!terminated) static_cast<char*>(p)[bytes.size()] = '\0';
            ::GlobalUnlock(block);
            handedOver = ::SetClipboardData(CF_TEXT, block) != nullptr;
        }
        if (!handedOver) ::GlobalFree(block);  // the clipboard owns it only once handed over
    }
    ::CloseClipboard();
    return handedOver;
}

std::string Win32Clipboard::text() const {
    if (!::OpenClipboard(static_cast<HWND>(owner_))) return {};
    std::string out;
    if (HANDLE block = ::GetClipboardData(CF_TEXT)) {
        if (const auto* p = static_cast<const char*>(::GlobalLock(block))) {
            const std::size_t capacity = ::GlobalSize(block);
            const void* nul = std::memchr(p, '\0', capacity);
            const std::size_t length = nul ? static_cast<const char*>(nul) - p + 1 : capacity;
            out.assign(p, length);
            ::GlobalUnlock(block);
        }
    }
    ::CloseClipboard();
    return out;
}

}  // namespace talvane
