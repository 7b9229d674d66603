#pragma once
// This process seen from itself: its id, and ending it at once as a crash would, for the test
// aids that show the other processes survive a peer that dies at a chosen point.

#include <cstdint>

namespace talvane {

class NamedEvent;

// The process id (Linux pid, Windows process id).
std::int32_t CurrentProcessId();

// Ends this process at once, with no handler, destructor or flush run: SIGKILL on Linux,
// TerminateProcess on Windows. A named mutex it holds is left to the next owner as
// owner-died (EOWNERDEAD, WAIT_ABANDONED).
[[noreturn]] void KillSelf();

// Whether KillSelfAsleepIn can tell that a thread sleeps in the wait itself (Linux: it reads
// /proc; Windows has no such view).
bool CanKillSelfAsleepIn();

// Waits on `event` for ever, taking any signal without looking further, while a second
// thread ends the process (KillSelf) once it sees this thread asleep in the wait; killed
// before the wait, it would prove nothing about the wait. Only where CanKillSelfAsleepIn().
[[noreturn]] void KillSelfAsleepIn(NamedEvent& event);

}  // namespace talvane
