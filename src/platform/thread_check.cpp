/*
 * Reports a broken thread rule on standard error, flushed first, then aborts the process.
 */
#include "platform/thread_check.h"

#include <cstdio>
#include <cstdlib>

namespace talvane {

void ThreadRuleBroken(const char* rule, const char* file, int line) {
    std::fprintf(stderr, "thread rule broken: %s (%s:%d)\n", rule, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace talvane
