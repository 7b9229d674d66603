#pragma once
// Test aid: ending this process at once, as a crash would, to show that the other processes
// survive a peer that dies at a chosen point (talvane-peer --die-at, the tests). Not part of
// the station's own code.

namespace talvane {

class NamedEvent;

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
