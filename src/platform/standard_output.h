#pragma once
// Standard output written straight to the system, past the C library's buffer: a thread that
// writes there may wait on a reader for as long as the reader likes, and nothing else (not
// the buffer's lock, not the flush at exit) may wait with it.

#include <string_view>

namespace talvane {

enum class OutputWrite {
    Written,  // all of it
    Closed,   // the reader is gone (EPIPE): nothing more will be read
    Failed,   // another error; part of the text may be lost, later writes may succeed
};

// Writes all of `text`, waiting as long as the reader makes it wait.
OutputWrite WriteStandardOutput(std::string_view text);

}  // namespace talvane
