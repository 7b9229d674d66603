/*
 * Opens a raw pseudo-terminal pair and runs the loop that serves the simulator on it. On each pass
 * the loop takes the server's mutex to collect due bytes from the simulator and learn the next due
 * time. It then writes those bytes to the master without the lock and polls the master and an
 * eventfd until the next due time, at most 200 ms. Bytes read from the master go to the simulator
 * under the same mutex. Other threads change the simulator through withSimulator, which reapplies
 * the stall switch and signals the eventfd so the loop recomputes its timeout at once.
 */
#include "sim/skyscan_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace talvane {

namespace {

// At most this many bytes are read per pass; a larger burst stays in the master and poll reports
// it readable on the next pass.
constexpr std::size_t kReadChunk = 256;
constexpr int kIdlePollMs = 200;  // nothing due: still look at the clock now and then
// Cap on bytes waiting for the master while the host reads nothing; past it, run() drops the
// oldest.
constexpr std::size_t kMaxUnsent = 65536;

// Monotonic nanoseconds; the simulator's clock is this minus originNs_, so wall-clock changes
// never move it.
std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Marks the descriptor -1 after closing, so a second call (the destructor after a failed open or a
// move) does nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

RawPty::RawPty(RawPty&& other) noexcept { *this = std::move(other); }

// Closes this object's descriptors before taking the other's, and leaves the other with -1 so its
// destructor closes nothing twice.
RawPty& RawPty::operator=(RawPty&& other) noexcept {
    if (this != &other) {
        closeFd(master);
        closeFd(slaveHeld);
        master = std::exchange(other.master, -1);
        slaveHeld = std::exchange(other.slaveHeld, -1);
        slavePath = std::move(other.slavePath);
        error = std::move(other.error);
    }
    return *this;
}

RawPty::~RawPty() {
    closeFd(master);
    closeFd(slaveHeld);
}

RawPty openRawPty() {
    RawPty pty;
    // Records which call failed with errno's text, closes whatever was opened so far and returns
    // the object, whose ok() is then false.
    const auto fail = [&](const char* step) {
        pty.error = std::string(step) + ": " + std::strerror(errno);
        closeFd(pty.master);
        closeFd(pty.slaveHeld);
        return std::move(pty);
    };
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0) return fail("posix_openpt");
    if (grantpt(pty.master) != 0) return fail("grantpt");
    if (unlockpt(pty.master) != 0) return fail("unlockpt");
    char name[128];
    // ptsname_r fails rather than truncating when the slave's name does not fit the buffer.
    if (ptsname_r(pty.master, name, sizeof name) != 0) return fail("ptsname_r");
    pty.slavePath = name;
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    pty.slaveHeld = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slaveHeld < 0) return fail("open slave");
    // Raw from the start, so that nothing is echoed or translated before the host sets its
    // own line settings.
    termios tio{};
    if (tcgetattr(pty.slaveHeld, &tio) != 0) return fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(pty.slaveHeld, TCSANOW, &tio) != 0) return fail("tcsetattr");
    // A non-blocking master lets flush() stop when the host is not reading, instead of blocking
    // the loop that must also read the host's bytes.
    const int flags = fcntl(pty.master, F_GETFL);
    if (flags < 0 || fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
    return pty;
}

// Members are built in declaration order, so pty_ exists before applyStall() needs its slave;
// applyStall() puts an initial stall fault into effect.
SkyScanServer::SkyScanServer(SkyScanSimOptions options)
    : pty_(openRawPty()), sim_(std::move(options)), originNs_(steadyNs()) {
    // If eventfd fails, wakeFd_ stays -1: wake() does nothing and poll ignores the negative entry,
    // so changes are seen at the next timeout.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    applyStall();
}

// The thread is joined before the eventfd it polls is closed.
SkyScanServer::~SkyScanServer() {
    stop();
    closeFd(wakeFd_);
}

// Milliseconds since construction; 2.5 s after the server was built this gives 2500.
std::int64_t SkyScanServer::nowMs() const { return (steadyNs() - originNs_) / 1000000; }

// Adds 1 to the eventfd counter, which makes the poll in run() return.
void SkyScanServer::wake() {
    const std::uint64_t one = 1;
    if (wakeFd_ < 0) return;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

// Does nothing while a thread runs or when the pty failed; stop_ is reset so that start() after
// stop() serves again.
void SkyScanServer::start() {
    if (thread_.joinable() || !ok()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

// The wake makes the loop see the flag without waiting out its poll timeout.
void SkyScanServer::stop() {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
}

// The lock covers fn and applyStall so the loop never sees the simulator half changed; wake()
// follows the unlock so the woken loop can take the lock at once.
void SkyScanServer::withSimulator(const std::function<void(SkyScanSimulator&, std::int64_t)>& fn) {
    {
        std::lock_guard lock(mutex_);
        fn(sim_, nowMs());
        applyStall();  // in effect when the caller goes on
    }
    wake();
}

std::string SkyScanServer::control(const std::string& command) {
    std::string complaint;
    withSimulator([&](SkyScanSimulator& sim, std::int64_t now) { complaint = sim.control(command, now); });
    return complaint;
}

// The slave side held here is the host's device: output stopped on it (as XOFF would) blocks
// every write of the host, whatever it writes, while the head's replies still come in.
void SkyScanServer::applyStall() {
    // Compares with what was last applied, so tcflow runs only on a change; if tcflow fails,
    // stallApplied_ is kept and the next call tries again.
    const bool wanted = sim_.faults().stalled;
    if (wanted == stallApplied_ || pty_.slaveHeld < 0) return;
    if (tcflow(pty_.slaveHeld, wanted ? TCOOFF : TCOON) == 0) stallApplied_ = wanted;
}

// Writes what is waiting; false when the master cannot take more now.
bool SkyScanServer::flush() {
    // A partial write erases the written prefix and tries the rest; a return of 0 or an error
    // other than EINTR (EAGAIN when the master is full) leaves the rest waiting.
    while (!unsent_.empty()) {
        const ssize_t n = ::write(pty_.master, unsent_.data(), unsent_.size());
        if (n > 0) {
            unsent_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

void SkyScanServer::run() {
    if (!ok()) return;
    char buffer[kReadChunk];
    while (!stop_) {
        int timeoutMs = kIdlePollMs;
        {
            std::lock_guard lock(mutex_);
            const std::int64_t now = nowMs();
            // Appended behind bytes the master has not yet taken, keeping the line's order.
            unsent_ += sim_.takeDue(now);
            // Nobody reading the device: keep the newest bytes only.
            if (unsent_.size() > kMaxUnsent) unsent_.erase(0, unsent_.size() - kMaxUnsent);
            // The timeout is the time to the next due item clamped to 0..200 ms: due 350 ms ahead
            // gives 200; already past gives 0.
            if (const auto next = sim_.nextDue())
                timeoutMs = static_cast<int>(std::clamp<std::int64_t>(*next - now, 0, kIdlePollMs));
        }
        const bool drained = flush();
        // POLLOUT is asked only while bytes remain, so the loop wakes when the master can take
        // them again.
        pollfd fds[2] = {{pty_.master, static_cast<short>(POLLIN | (drained ? 0 : POLLOUT)), 0},
                         {wakeFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeoutMs);
        // A poll error other than EINTR ends the loop; a timeout or an interruption starts a new
        // pass.
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter, so the next poll blocks again.
            [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::read(pty_.master, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                // Received bytes are stamped with the time of the read, under the lock.
                sim_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), nowMs());
            }
        }
    }
}

}  // namespace talvane
