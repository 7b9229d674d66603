// Through the C runtime's descriptor 1, as printf would reach it (a text-mode descriptor
// writes CR LF); a pipe whose reader has gone fails with EPIPE.

#include "platform/standard_output.h"

#include <io.h>

#include <cerrno>
#include <climits>

namespace talvane {

OutputWrite WriteStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const unsigned size = static_cast<unsigned>(text.size() > INT_MAX ? INT_MAX : text.size());
        const int n = ::_write(1, text.data(), size);
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else {
            return n < 0 && errno == EPIPE ? OutputWrite::Closed : OutputWrite::Failed;
        }
    }
    return OutputWrite::Written;
}

}  // namespace talvane
