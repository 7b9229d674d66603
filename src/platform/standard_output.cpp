/*
 * Writes to descriptor 1 with write(2) in a loop until every byte is taken, trying again when a
 * signal interrupts the call.
 */
#include "platform/standard_output.h"

#include <unistd.h>

#include <cerrno>

namespace talvane {

OutputWrite WriteStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns zero bytes also counts as Failed.
            return n < 0 && errno == EPIPE ? OutputWrite::Closed : OutputWrite::Failed;
        }
    }
    return OutputWrite::Written;
}

}  // namespace talvane
