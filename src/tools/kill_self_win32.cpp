#include "tools/kill_self.h"

#include <cstdio>
#include <cstdlib>

#include "platform/named_event.h"
#include "platform/win32_support.h"

namespace talvane {

void KillSelf() {
    // Exit code 137, as a shell reports a process killed by SIGKILL on Linux.
    TerminateProcess(GetCurrentProcess(), 137);
    std::abort();  // TerminateProcess of oneself does not return
}

bool CanKillSelfAsleepIn() { return false; }

void KillSelfAsleepIn(NamedEvent&) {
    std::fputs("KillSelfAsleepIn: not available on Windows\n", stderr);
    std::abort();
}

}  // namespace talvane
