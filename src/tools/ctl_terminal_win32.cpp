// A console, not merely a character device (NUL is one too): only a console has a mode.

#include <windows.h>

#include "tools/ctl_terminal.h"

namespace talvane::ctl {

std::optional<int> StandardErrorTerminalColumns() {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || err == nullptr || !GetConsoleMode(err, &mode)) return std::nullopt;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(err, &info) && info.dwSize.X > 0) return static_cast<int>(info.dwSize.X);
    return 80;
}

}  // namespace talvane::ctl
