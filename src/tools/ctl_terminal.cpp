/*
 * Gives standard error's terminal width from the window-size query, falling back to 80, or nothing
 * when it is no terminal.
 */
#include "tools/ctl_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace talvane::ctl {

std::optional<int> StandardErrorTerminalColumns() {
    if (::isatty(STDERR_FILENO) == 0) return std::nullopt;
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return static_cast<int>(size.ws_col);
    return 80;
}

}  // namespace talvane::ctl
