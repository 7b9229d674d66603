#include "platform/termination_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace talvane {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void BlockTerminationSignals() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::optional<TerminationSignal> WaitTerminationSignal(std::chrono::nanoseconds timeout) {
    const sigset_t set = terminationSignals();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left < std::chrono::nanoseconds::zero()) left = std::chrono::nanoseconds::zero();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(secs.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - secs).count())};
        const int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig > 0) {
            return TerminationSignal{sig == SIGTERM ? TerminationRequest::End : TerminationRequest::Close,
                                     strsignal(sig)};
        }
        // Another signal's handler interrupted the wait: wait out the rest.
        if (left == std::chrono::nanoseconds::zero() || errno != EINTR) return std::nullopt;
    }
}

// Only readiness is watched here; the request itself is taken by sigtimedwait, so the
// descriptor and the synchronous wait never disagree about which request came.
TerminationSignalWatch::TerminationSignalWatch() {
    const sigset_t set = terminationSignals();
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

TerminationSignalWatch::~TerminationSignalWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void IgnoreWriteFailureSignals() {
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace talvane
