#pragma once
// Which threads of a process sleep in a futex wait on a word of a named shared-memory object
// (a named event): from /proc/PID/maps, where the process maps the object, and
// /proc/PID/task/TID/syscall, the call each blocked thread is in. Test aids and the soak use
// it to kill a process exactly while it waits, not just before.

#include <sys/types.h>

#include <string>
#include <vector>

namespace talvane {

// Threads of `pid` blocked in FUTEX_WAIT or FUTEX_WAIT_BITSET on an address inside their
// mapping of the object whose file is `objectPath` (shmFilePath(name) in the caller's own
// namespace). Empty when there is none, or /proc cannot be read.
std::vector<pid_t> threadsAsleepIn(pid_t pid, const std::string& objectPath);

}  // namespace talvane
