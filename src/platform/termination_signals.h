#pragma once
// The requests from outside to end the program (Linux: SIGTERM, SIGINT, SIGHUP; Windows: the
// console's Ctrl-C), taken synchronously by whichever thread waits for them, and the signals
// of failed writes, which must never end the program.

#include <chrono>
#include <optional>
#include <string>

namespace talvane {

enum class TerminationRequest {
    End,    // SIGTERM: end as the window's OK does
    Close,  // SIGINT, SIGHUP, Ctrl-C: close as Cancel does
};

struct TerminationSignal {
    TerminationRequest request;
    std::string name;  // as strsignal gives it, e.g. "Interrupt"
};

// Must run before any thread starts, so that every thread leaves the termination requests to
// the one that waits for them.
void BlockTerminationSignals();

// The next termination request, waiting at most `timeout`; nothing when none came.
std::optional<TerminationSignal> WaitTerminationSignal(std::chrono::nanoseconds timeout);

// A descriptor that an event loop can watch: it reads as ready while a termination request
// waits to be taken by WaitTerminationSignal (Linux: a signalfd over the blocked requests,
// so no signal handler runs at all). Windows has none: descriptor() is -1 there.
class TerminationSignalWatch {
public:
    TerminationSignalWatch();
    ~TerminationSignalWatch();
    TerminationSignalWatch(const TerminationSignalWatch&) = delete;
    TerminationSignalWatch& operator=(const TerminationSignalWatch&) = delete;

    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// Past a file size limit, or to a closed pipe, a write fails with an error instead of
// ending the program.
void IgnoreWriteFailureSignals();

}  // namespace talvane
