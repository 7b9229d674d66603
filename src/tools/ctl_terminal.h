#pragma once
// Whether talvane-ctl's progress goes to a terminal: there it updates one line in place; to a
// pipe or a file it adds a line a second, which a log keeps.

#include <optional>

namespace talvane::ctl {

// The width of the terminal that standard error writes to (80 when it does not say);
// nothing when standard error is no terminal.
std::optional<int> StandardErrorTerminalColumns();

}  // namespace talvane::ctl
