/*
 * Linux versions of the self-kill aids: SIGKILL sent to this very process, and a watcher thread
 * that fires it once the waiting thread shows as asleep on the event's shared-memory object.
 */
#include "tools/kill_self.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc_names.h"
#include "platform/named_event.h"
#include "platform/thread_probe.h"

namespace talvane {

void KillSelf() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();  // the signal is on its way
}

bool CanKillSelfAsleepIn() { return true; }

void KillSelfAsleepIn(NamedEvent& event) {
    const pid_t self = ::getpid();
    // The calling thread's id, which the watcher must find among the threads asleep in that object
    // before it kills.
    const pid_t waiter = ::gettid();
    const std::string object = shmFilePath(event.name());
    std::thread([self, waiter, object] {
        for (;;) {
            const std::vector<pid_t> asleep = threadsAsleepIn(self, object);
            if (std::find(asleep.begin(), asleep.end(), waiter) != asleep.end()) {
                std::fprintf(stderr, "talvane-peer: killed asleep in its wait\n");
                KillSelf();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
    // Loops so that a wake or a signal taken in the wait puts the thread straight back to sleep
    // until the watcher kills it.
    for (;;) event.wait();
}

}  // namespace talvane
